#pragma once
// Result codes shared by every library of the layer. Each library carries its own copy of the
// texts; only the numbers ever cross a library boundary.
#include <cstddef>


enum ResultCode : int {
  kResultSuccess = 0,
  kResultInvalidData = 1,
  kResultNotImplemented = 2,
  kResultNotConnected = 3,
  kResultInternalError = 4,
  kResultCameraError = 5,
  kResultInvalidMessage = 6,
  kResultCommunicationError = 7,
  kResultTooManyClients = 8,
  kResultConnectionRefused = 9,
  kResultTrbCommunicationError = 10,
  kResultWrongLogin = 11,
  kResultWrongTrbLogin = 12,
  kResultConnectingOtherChannel = 13,
  kResultProtocolError = 14,
  kResultPtzWaitingForSecondMove = 15,
};

// Texts exactly as hosts and logs have always shown them, misspellings included.
static constexpr const char* const kResultTexts[] = {
    "Succesfull",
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
    "PTZ waiting for a second move",
};

static constexpr int kResultTextCount = static_cast<int>(sizeof(kResultTexts) / sizeof(kResultTexts[0]));
static_assert(kResultTextCount == 16, "result codes 0 to 15 have a text");

// The text of a result code; null for values outside the table (upgrade refusals, upload
// outcomes and other codes that have no text).
static inline const char* resultText(int code) {
  return code >= 0 && code < kResultTextCount ? kResultTexts[code] : nullptr;
}
