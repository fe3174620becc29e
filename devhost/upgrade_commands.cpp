// "UpgradeStart" and "UpgradeChunk": a firmware file goes to a camera in chunks, through a camera
// object that lives in an upgrade session between the requests.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "devhost/deployment_reply.h"
#include "devhost/deployment_settings.h"
#include "devhost/plugin_man.h"
#include "devhost/upgrade_session.h"
#include "devhost/vendor_model_map.h"

namespace DevHost {

namespace {

// The maker's brand as the camera plugins register it, and its one model.
constexpr char kMakerCameraVendor[] = "Quorra";
constexpr char kMakerCameraModel[] = "Camera";
// The maker's listed models take firmware on this port.
constexpr uint16_t kMakerUploadPort = 65535;
// Without a "port" member the camera is reached on the HTTP port its CGI interface uses.
constexpr uint16_t kDefaultCameraPort = 80;
// An upgrade whose last chunk is older than this is given up by the next "UpgradeStart".
constexpr uint64_t kIdleExpiry = 1200000000ULL;  // 120 s in 100 ns units
constexpr size_t kNameSize = 100;

// A decimal member: leading white space, an optional sign, digits up to the first other
// character; no digits reads as 0. False when the value does not fit 32 bits, which no size, id
// or chunk number can mean.
bool readDecimal(const std::string& text, int32_t& value) {
  size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  int64_t magnitude = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
  value = static_cast<int32_t>(signedValue);
  return true;
}

bool sameText(const char* camera, const std::string& wanted) {
  return camera != nullptr ? wanted == camera : wanted.empty();
}

void copyName(char (&out)[kNameSize], const std::string& text) {
  std::snprintf(out, sizeof out, "%s", text.c_str());
}

// A chunk is its bytes and their count: a negative count, or bytes announced but absent, is no
// chunk a camera can be given.
bool validChunk(const char* data, int dataLength) { return dataLength >= 0 && (data != nullptr || dataLength == 0); }

// The reply for a camera result other than 0. Every such result ends the upgrade.
template <class Reply>
int replyCameraFailure(Reply& reply, int32_t result, bool chunk) {
  const char* text = "{\"error\":\"communication_error\"}";
  int status = 500;
  // 201 is how the session reads a refused login; the Evolution cameras report one as 11.
  if (result == 201 || result == kResultWrongLogin) {
    status = 401;
    text = "{\"error\":\"camera-not-authorized\"}";
  } else if (result == 202 || result == 200) {
    text = "{\"error\":\"invalid_file\"}";
  } else if (chunk && result == 28) {
    text = "{\"error\":\"SendTimeout_expired\"}";
  } else if (chunk && result == 42) {
    text = "{\"error\":\"Aborted_by_user\"}";
  }
  reply.json(status, text);
  return 7;
}

// A camera plugin that refuses a chunk outright (a model without firmware upload answers 2, a
// file it cannot read 202) may never report it: its own answer then stands once a report has
// had this long to come.
constexpr std::chrono::milliseconds kRefusalGrace{1000};

// Sends one chunk and waits for its outcome: the camera's report, else a refusal of the call
// itself; false when neither came.
bool sendChunk(UpgradeSession& session, const char* data, int dataLength, int32_t total, int32_t last,
               int32_t number, int32_t& result) {
  const int32_t answer =
      session.camera()->FirmwareUpgrade(reinterpret_cast<const uint8_t*>(data), dataLength, total, last, number);
  const std::chrono::milliseconds limit = upgradeResultWait();
  if (session.awaitResult(answer != 0 ? std::min(limit, kRefusalGrace) : limit, result)) return true;
  if (answer == 0) return false;
  result = answer;
  return true;
}

// A camera plugin that never reports a chunk's outcome would hold the request for ever; after
// upgradeResultWait() the request answers as a send time-out in both commands and ends the
// upgrade, quitting the camera (which stops any transfer still running in the plugin).
template <class Reply>
int replyNoResult(Reply& reply) {
  reply.json(500, "{\"error\":\"SendTimeout_expired\"}");
  return 7;
}

}  // namespace

int PluginMan::deplUpgradeStart(const DeplParams& params, char* data, int dataLength, DeplReply& reply) {
  std::string brandText, model, user, password, address;
  int32_t port = kDefaultCameraPort, fileSize = 0, chunkSize = 0;
  bool numbersFit = true;
  for (const auto& [name, value] : params) {
    if (name == "brand") brandText = value;
    else if (name == "model") model = value;
    else if (name == "username") user = value;
    else if (name == "password") password = value;
    else if (name == "IP") address = value;
    else if (name == "port") numbersFit = readDecimal(value, port) && numbersFit;
    else if (name == "filesize") numbersFit = readDecimal(value, fileSize) && numbersFit;
    else if (name == "chunkSize") numbersFit = readDecimal(value, chunkSize) && numbersFit;
  }
  if (brandText.empty() || model.empty() || user.empty() || address.empty()) return reply.invalidData();
  if (!numbersFit || port < 0 || port > 0xFFFF || fileSize < 0 || chunkSize < 0 || !validChunk(data, dataLength)) {
    return reply.invalidData();
  }

  char brand[kNameSize];
  char internalModel[kNameSize];
  copyName(internalModel, kMakerCameraModel);
  if (brandText == BrisvaleD) {
    copyName(brand, kMakerCameraVendor);
    if (deploymentSettings()->isMakerModelName(model.c_str())) port = kMakerUploadPort;
  } else {
    copyName(brand, brandText);
    std::vector<char> outsideModel(model.c_str(), model.c_str() + model.size() + 1);
    GetInternalModel(outsideModel.data(), brand, internalModel, static_cast<int>(kNameSize));
    if (std::strcmp(brand, "Oncam") == 0) copyName(brand, "Grandeye");
  }

  std::shared_ptr<UpgradeSession> session;
  int32_t id = 0;
  {
    std::vector<std::shared_ptr<UpgradeSession>> expired;  // quit after the mutex is released
    boost::mutex::scoped_lock lock(upgradeMutex_);
    const uint64_t now = upgradeClockNow();
    for (auto it = upgradeSessions_.begin(); it != upgradeSessions_.end();) {
      UpgradeSession& other = *it->second;
      // A session whose chunk is being sent is neither expired nor removed.
      if (!other.sending && other.lastActivity != 0 && now > other.lastActivity &&
          now - other.lastActivity > kIdleExpiry) {
        expired.push_back(std::move(it->second));
        it = upgradeSessions_.erase(it);
        continue;
      }
      INetworkCamera* camera = other.camera();
      if (sameText(camera->GetIPAddr(), address) && sameText(camera->GetDeviceVendor(), brand) &&
          sameText(camera->GetDeviceModel(), model) && sameText(camera->GetPwd(), password) &&
          sameText(camera->GetUser(), user)) {
        reply.json(500, "{\"error\":\"too_many_upgrade_in_progress\"}");
        return 17;
      }
      ++it;
    }

    if (upgradeCounter_ == INT32_MAX) upgradeCounter_ = 0;
    id = ++upgradeCounter_;
    char body[48];
    std::snprintf(body, sizeof body, "{\"upgradeGuid\":\"%d\"}", static_cast<int>(id));
    reply.json(500, body);

    INetworkCamera* camera = NDeviceCreate(static_cast<unsigned>(id) + 10000U, brand, internalModel, user.c_str(),
                                           password.c_str(), static_cast<unsigned short>(port), address.c_str());
    if (camera == nullptr) {
      reply.json(501, "{\"error\":\"unsupported_device\"}");
      return 1;
    }
    try {
      session = std::make_shared<UpgradeSession>(camera, fileSize);
    } catch (...) {
      camera->Quit();
      delete camera;
      throw;
    }
    // The first chunk is being sent: a chunk request for this id meanwhile is refused as
    // concurrent rather than sent alongside it.
    session->sending = true;
    upgradeSessions_.emplace(id, session);
  }

  session->attachResultCallback(this, id);
  int32_t result = 0;
  const bool reported = sendChunk(*session, data, dataLength, fileSize, fileSize == chunkSize ? 1 : 0, 0, result);
  const bool ok = reported && result == 0;
  // Idle time counts from here: an upgrade the client leaves after its first chunk (a file sent in
  // one piece, or an abandoned one) expires like any other instead of holding its camera for ever.
  finishUpgradeSend(id, session, ok ? 2 : 0, upgradeClockNow());
  if (!ok) return reported ? replyCameraFailure(reply, result, false) : replyNoResult(reply);
  *reply.status = 200;
  return 0;
}

int PluginMan::deplUpgradeChunk(const DeplParams& params, char* data, int dataLength, DeplReply& reply) {
  int32_t id = 0, chunkSize = 0, chunkNumber = 0, finalChunk = 0;
  bool numbersFit = true;
  for (const auto& [name, value] : params) {
    if (name == "upgradeGuid") numbersFit = readDecimal(value, id) && numbersFit;
    else if (name == "chunkSize") numbersFit = readDecimal(value, chunkSize) && numbersFit;
    else if (name == "chunkNumber") numbersFit = readDecimal(value, chunkNumber) && numbersFit;
    else if (name == "finalChunk") {
      if (value == "true" || value == "TRUE") finalChunk = 1;
      else if (value == "false" || value == "FALSE") finalChunk = 0;
      else numbersFit = readDecimal(value, finalChunk) && numbersFit;
    }
  }
  if (params.empty() || id == 0 || chunkSize == 0) return reply.invalidData();
  if (!numbersFit || chunkSize < 0 || !validChunk(data, dataLength)) return reply.invalidData();

  std::shared_ptr<UpgradeSession> session;
  {
    boost::mutex::scoped_lock lock(upgradeMutex_);
    const auto found = upgradeSessions_.find(id);
    if (found == upgradeSessions_.end()) {
      reply.json(400, "{\"error\":\"wrong_upgradeGuid\"}");
      return 17;
    }
    session = found->second;
    // Checked before the chunk number: the request that is sending may be about to move the
    // expected number on, and an upgrade is never ended under it.
    if (session->sending) {
      reply.json(500, "{\"error\":\"too_many_upgrade_in_progress\"}");
      return 0;
    }
    if (chunkNumber != session->expectedChunk) {
      upgradeSessions_.erase(found);
      lock.unlock();
      session.reset();  // the camera is quit here, outside the mutex
      reply.json(400, "{\"error\":\"wrong_chunk_number\"}");
      return 19;
    }
    session->sending = true;
  }

  int32_t result = 0;
  const bool reported = sendChunk(*session, data, dataLength, session->fileSize, finalChunk, chunkNumber, result);
  const bool ends = !reported || result != 0 || finalChunk == 1;
  finishUpgradeSend(id, session, ends || chunkNumber == INT32_MAX ? 0 : chunkNumber + 1, upgradeClockNow());
  if (!reported) return replyNoResult(reply);
  if (result != 0) return replyCameraFailure(reply, result, true);
  *reply.status = 200;
  return 0;
}

}  // namespace DevHost
