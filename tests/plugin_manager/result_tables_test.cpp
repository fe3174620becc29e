// The result-code and device-class tables that every library carries.
#include <gtest/gtest.h>

#include "common/device_classes.h"
#include "common/result_codes.h"

namespace {

TEST(ResultCodes, TextsAreTheSystemsOwnIncludingTheirSpelling) {
  const char* const expected[] = {"Succesfull",
                                  "Invalid Data",
                                  "Not Implemented",
                                  "Not Connectd",
                                  "Internal Error",
                                  "Camera Error",
                                  "Invalid Message",
                                  "Communication Error",
                                  "Too Many Clients",
                                  "Connection Refused",
                                  "Communication Error with  TRB",
                                  "Wrong Username or Password",
                                  "Wrong Username or Password for TRB auth",
                                  "Connecting other Channel",
                                  "Protocol error",
                                  "PTZ waiting for a second move"};
  for (int code = 0; code < 16; ++code) EXPECT_STREQ(resultText(code), expected[code]) << code;
  // Values produced elsewhere (upgrade refusals, upload outcomes) have no text.
  for (int code : {-1, 16, 17, 19, 20, 28, 42, 200}) EXPECT_EQ(resultText(code), nullptr) << code;
}

TEST(DeviceClasses, NamesMapToNumbersExactly) {
  const char* const names[] = {"Unknown", "Codec", "Camera", "NVR/VMS", "Monitor", "I/O Board", "Fixed Dome", "PTZ Dome"};
  for (int number = 0; number < 8; ++number) {
    EXPECT_STREQ(deviceClassName(number), names[number]);
    EXPECT_EQ(deviceClassFromName(names[number]), number);
  }
  for (const char* other : {"ptz dome", "PTZ Dome ", "", "Dome"}) EXPECT_EQ(deviceClassFromName(other), -1) << other;
  EXPECT_EQ(deviceClassFromName(nullptr), -1);
  EXPECT_EQ(deviceClassName(8), nullptr);
}

}  // namespace
