// Request bodies into (name, value) pairs, and the dotted addresses their values carry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "devhost/depl_json_reader.h"
#include "tests/deployment_client/depl_fixture.h"

namespace {

using DevHost::DeplParams;

struct ReaderCase {
  const char* label;
  std::string json;
  DeplParams pairs;
};

TEST(DeplJsonReader, KeepsStringMembersInOrderAndSkipsTheRest) {
  const ReaderCase cases[] = {
      {"not JSON", "MAC=1", {}},
      {"empty text", "", {}},
      {"array", "[{\"MAC\":\"a\"}]", {}},
      {"string", "\"MAC\"", {}},
      {"trailing garbage", "{\"MAC\":\"a\"} x", {}},
      {"duplicates kept",
       "{\"MAC\":\"a\",\"o\":{\"MAC\":\"x\"},\"n\":null,\"l\":[1],\"MAC\":\"b\"}",
       {{"MAC", "a"}, {"MAC", "b"}}},
      {"numbers and booleans as text", "{\"n\":12,\"m\":-3,\"t\":true,\"f\":false}",
       {{"n", "12"}, {"m", "-3"}, {"t", "true"}, {"f", "false"}}},
      {"embedded NUL ends the text", std::string("{\"na\\u0000me\":\"va\\u0000lue\"}"), {{"na", "va"}}},
      {"escapes", "{\"k\":\"a\\\"b\\\\c\"}", {{"k", "a\"b\\c"}}},
      {"number too big", "{\"n\":1e999,\"k\":\"v\"}", {}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(DevHost::readDeplParams(c.json.c_str()), c.pairs);
  }
  EXPECT_TRUE(DevHost::readDeplParams(nullptr).empty());
}

TEST(DeplJsonReader, DeepNestingDoesNotExhaustTheStack) {
  const std::string deep = "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + ",\"k\":\"v\"}";
  EXPECT_EQ(DevHost::readDeplParams(deep.c_str()), (DeplParams{{"k", "v"}}));
  const std::string unclosed = "{\"a\":" + std::string(200000, '{');
  EXPECT_TRUE(DevHost::readDeplParams(unclosed.c_str()).empty());
}

TEST(DottedAddress, ReadsFourDecimalPiecesInNetworkOrder) {
  struct Case {
    const char* text;
    bool ok;
    const char* expect;
  };
  const Case cases[] = {
      {"192.168.1.20", true, "192.168.1.20"}, {"1.2.3.4.5", true, "1.2.3.4"}, {"0.0.0.0", true, "0.0.0.0"},
      {"255.255.255.255", true, "255.255.255.255"}, {"192.168.1", false, nullptr}, {"1.2.3.256", false, nullptr},
      {"1..3.4", false, nullptr}, {"1.2.3.x", false, nullptr}, {"1.2.3.-4", false, nullptr},
      {"1.2.3.0004", false, nullptr}, {"", false, nullptr}, {"1.2.3. 4", false, nullptr},
      {"1.2.3.010", false, nullptr}, {"1.02.3.4", false, nullptr}, {"10.0.0.5.", true, "10.0.0.5"},
      {"10.0.0.5:80", false, nullptr}, {"+1.2.3.4", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t address = 77;
    EXPECT_EQ(DevHost::readDottedAddress(c.text, address), c.ok);
    EXPECT_EQ(address, c.ok ? depl_test::addr(c.expect) : 0u);
  }
  EXPECT_EQ(DevHost::cutAddressSuffix("10.0.0.5:80/x"), "10.0.0.5");
  EXPECT_EQ(DevHost::cutAddressSuffix("10.0.0.5/24:1"), "10.0.0.5");
}

}  // namespace
