#pragma once
// The reply of one deployment-client command, written into the host's buffers.
#include <cstring>

#include "devhost/plugin_man.h"

namespace DevHost {

inline constexpr char kJsonContentType[] = "application/json";

// The host's reply buffers. Every write checks the size the host gave, so a short buffer gets
// an empty text rather than an overrun.
struct PluginMan::DeplReply {
  char* body;
  int bodySize;
  char* contentType;
  int contentTypeSize;
  int* status;

  static bool fits(const char* text, int size) { return size > 0 && std::strlen(text) < static_cast<size_t>(size); }

  // A body that does not fit is left out, and its content type with it: the reply then reads as
  // one without a body. Whatever an earlier step of the command wrote (the upgrade id) goes too,
  // so a body is always the reply's own.
  void json(int code, const char* text) {
    *status = code;
    if (!fits(text, bodySize) || !fits(kJsonContentType, contentTypeSize)) {
      clear();
      return;
    }
    std::memcpy(body, text, std::strlen(text) + 1);
    std::memcpy(contentType, kJsonContentType, sizeof kJsonContentType);
  }
  // No body and no content type.
  void clear() {
    if (bodySize > 0) body[0] = '\0';
    if (contentTypeSize > 0) contentType[0] = '\0';
  }
  int invalidData() {
    json(400, "{\"error\":\"invalid_data\"}");
    return 1;
  }
  int communicationError() {
    json(500, "{\"error\":\"communication_error\"}");
    return 7;
  }
};

}  // namespace DevHost
