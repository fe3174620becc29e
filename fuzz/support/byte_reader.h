#pragma once
// Reads a target's input from the front: small numbers first, then texts with a length byte,
// then the rest. Past the end everything reads as zero or empty, so every input is usable and
// the seed files stay easy to write by hand.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() {
    const uint16_t low = u8();
    return static_cast<uint16_t>(low | (u8() << 8));
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | (static_cast<uint32_t>(u16()) << 16);
  }
  std::string bytes(size_t n) {
    n = std::min(n, size_ - pos_);
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }
  // A length byte, then that many bytes.
  std::string text() { return bytes(u8()); }
  // A 16-bit length, then that many bytes.
  std::string longText() { return bytes(u16()); }
  std::string rest() { return bytes(size_ - pos_); }
  size_t left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzz_support
