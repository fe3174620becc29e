#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "panodrv/replace_token.h"

namespace {

using panodrv::ReplaceToken;

struct Case {
  const char* source;
  const char* token;
  const char* value;
  const char* expected;
};

const Case kCases[] = {
    {"http://<IP><PORT>/io/motiondata.cgi", "<IP>", "192.168.100.200", "http://192.168.100.200<PORT>/io/motiondata.cgi"},
    {"http://<IP><PORT>/x", "<PORT>", "", "http://<IP>/x"},
    {"a<N>b<N>c<N>", "<N>", "12345", "a12345b12345c12345"},
    {"<N><N>", "<N>", "-", "--"},
    {"no token here", "<N>", "v", "no token here"},
    {"<LONGTOKEN>x", "<LONGTOKEN>", "1", "1x"},
    {"", "<N>", "v", ""},
};

TEST(ReplaceToken, ReplacesEveryOccurrenceIntoAnotherBuffer) {
  for (const Case& c : kCases) {
    char out[256];
    std::memset(out, 'z', sizeof out);
    ReplaceToken(c.source, c.token, c.value, out);
    EXPECT_STREQ(out, c.expected) << c.source;
  }
}

// URL templates are filled in place, where the result may grow past the source's end or shrink.
TEST(ReplaceToken, WorksWhenSourceAndDestinationAreOneBuffer) {
  for (const Case& c : kCases) {
    char buffer[256] = {};
    std::strcpy(buffer, c.source);
    ReplaceToken(buffer, c.token, c.value, buffer);
    EXPECT_STREQ(buffer, c.expected) << c.source;
  }
}

TEST(ReplaceToken, FillsAWholeCameraTemplateStepByStep) {
  char url[512] = "http://<IP><PORT>/presets/viewpreset.cgi?camera=<CAMERA>&num=<PRESET>";
  ReplaceToken(url, "<IP>", "10.0.0.7", url);
  ReplaceToken(url, "<PORT>", ":8080", url);
  ReplaceToken(url, "<CAMERA>", "-1", url);
  ReplaceToken(url, "<PRESET>", "3", url);
  EXPECT_STREQ(url, "http://10.0.0.7:8080/presets/viewpreset.cgi?camera=-1&num=3");
}

TEST(ReplaceToken, EmptyTokenOnlyCopies) {
  char out[32];
  ReplaceToken("abc", "", "x", out);
  EXPECT_STREQ(out, "abc");
}

}  // namespace

namespace {

// Templates filled with texts of any length: every pair in turn, each occurrence replaced.
TEST(FillTemplate, FillsEveryPairInTurnWhateverTheValuesHold) {
  const std::string longValue(3000, 'v');
  EXPECT_EQ(panodrv::FillTemplate("http://<IP><PORT>/x?<N>&<N>",
                                  {{"<IP>", "10.0.0.1"}, {"<PORT>", ":81"}, {"<N>", "7"}}),
            "http://10.0.0.1:81/x?7&7");
  EXPECT_EQ(panodrv::FillTemplate("a<V>b<V>", {{"<V>", longValue}}), "a" + longValue + "b" + longValue);
  // A value that holds a later token is filled by the later pair.
  EXPECT_EQ(panodrv::FillTemplate("<A>", {{"<A>", "<B><B>"}, {"<B>", "b"}}), "bb");
  EXPECT_EQ(panodrv::FillTemplate("<A>", {{"", "x"}, {nullptr, "y"}}), "<A>");
}

}  // namespace
