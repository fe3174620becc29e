#include "panodrv/medialib_base64.h"

#include <openssl/evp.h>

#include <limits>
#include <new>

char* base64Encode(const char* orig, unsigned origLength) {
  if (orig == nullptr && origLength != 0) return nullptr;
  // EVP_EncodeBlock takes an int length and writes 4 characters per started 3 bytes plus a zero.
  if (origLength > static_cast<unsigned>(std::numeric_limits<int>::max() / 4 * 3 - 3)) return nullptr;
  const size_t encodedLength = (static_cast<size_t>(origLength) + 2) / 3 * 4;
  char* out = new (std::nothrow) char[encodedLength + 1];
  if (out == nullptr) return nullptr;
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), reinterpret_cast<const unsigned char*>(orig),
                  static_cast<int>(origLength));
  out[encodedLength] = '\0';
  return out;
}

void Medialib_Delete(void* p, bool isArray) {
  if (isArray) {
    delete[] static_cast<char*>(p);
  } else {
    delete static_cast<char*>(p);
  }
}
