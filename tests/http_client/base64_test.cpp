#include <gtest/gtest.h>

#include <string>

#include "panodrv/medialib_base64.h"

namespace {

std::string encode(const std::string& text) {
  char* encoded = base64Encode(text.data(), static_cast<unsigned>(text.size()));
  EXPECT_NE(encoded, nullptr);
  std::string out = encoded ? encoded : "";
  Medialib_Delete(encoded, true);
  return out;
}

TEST(Base64Encode, GivesTheStandardAlphabetWithEndMarks) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) EXPECT_EQ(encode(c.in), c.out) << c.in;
}

TEST(Base64Encode, EncodesEmbeddedZeroBytes) { EXPECT_EQ(encode(std::string("a\0b", 3)), "YQBi"); }

}  // namespace
