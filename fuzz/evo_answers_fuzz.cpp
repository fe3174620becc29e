// The Evolution camera's CGI answers, as any camera may send them and cut anywhere: the identity
// answer (identity texts and a device record that stays one JSON object with the answer's values),
// the input answer and the motion pushes on the kept connection (the alarm states they must set).
//
// Input: the request (0 identity, 1 input, 2 motion), the number of motion reads after the camera
// closed (0 to 2), then the answer and its cuts.
#include <rapidjson/document.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/support/byte_reader.h"
#include "fuzz/support/camera_answers.h"
#include "fuzz/support/check.h"
#include "panodrv/vudi_evo_camera.h"

namespace {

using fuzz_support::HttpCall;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "pw";

// The text between the key and the next line feed, without a carriage return before it; empty
// when either is missing or the value is longer than 511 characters.
std::string value(std::string_view text, std::string_view key) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return {};
  const size_t end = text.find('\n', at + key.size());
  if (end == std::string_view::npos) return {};
  std::string_view v = text.substr(at + key.size(), end - at - key.size());
  if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
  return v.size() > 511 ? std::string() : std::string(v);
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

int32_t alarmState(CNetworkCamera& camera, uint32_t id) {
  std::lock_guard<std::mutex> lock(camera.alarmMutex);
  const auto found = camera.alarmEntries.find(id);
  FUZZ_CHECK(found != camera.alarmEntries.end(), "alarm %u is not announced", id);
  return found->second.state;
}

void identity(const std::vector<std::string>& pieces) {
  CVudiEvoMiniCam camera(1, kUser, kPassword, fuzz_support::cameraPeer().port(), "127.0.0.1");
  const std::string modelBefore = camera.modelName;
  fuzz_support::cameraPeer().arm({pieces, true});
  const int32_t result = camera.Identify();
  fuzz_support::expectRequest(fuzz_support::cameraPeer().finish(),
                              "/admin/getparam.cgi?cameraname&macaddress&softwareversion&hwmodel", kUser, kPassword);
  const HttpCall seen = fuzz_support::HttpAnswerModel(pieces, true).receive(500, 0, true);
  // A camera that closes without a byte has not answered: nothing changes.
  FUZZ_CHECK(result == (seen.result != 0 ? 0 : 7), "identification gave %d for a read of result %d", result,
             seen.result);
  if (result != 0) {
    FUZZ_CHECK(camera.vendorName.empty() && camera.deviceRecord.empty(), "a failed identification changed the camera");
    return;
  }

  std::string model = value(seen.data, "hwmodel=");
  std::string modelId = "1", subModelId = "1";
  if (model.empty()) {
    model = modelBefore;
  } else if (has(model, "EVO")) {
    if (has(model, "EVO-05L")) {
      model = "Evolution Mini", modelId = "2", subModelId = "2";
    } else if (has(model, "05")) {
      model = "Evolution 5", subModelId = "2";
    } else if (has(model, "12")) {
      model = "Evolution 12", subModelId = "3";
    }
  }
  const std::string mac = value(seen.data, "macaddress=");
  const std::string name = value(seen.data, "cameraname=");
  const std::string firmware = value(seen.data, "softwareversion=");
  FUZZ_CHECK(camera.vendorName == "Oncam", "vendor %s", camera.vendorName.c_str());
  FUZZ_CHECK(camera.modelName == model, "model \"%s\", expected \"%s\"", camera.modelName.c_str(), model.c_str());
  FUZZ_CHECK(camera.macAddress == mac, "MAC \"%s\", expected \"%s\"", camera.macAddress.c_str(), mac.c_str());
  FUZZ_CHECK(camera.firmwareVersion == firmware, "firmware \"%s\", expected \"%s\"", camera.firmwareVersion.c_str(),
             firmware.c_str());

  // The host's buffers (100 bytes each, 2048 for the record) get the texts cut and terminated.
  const size_t sizes[5] = {100, 100, 100, 100, 2048};
  std::unique_ptr<char[]> out[5];
  for (int i = 0; i < 5; ++i) out[i].reset(new char[sizes[i]]);
  camera.GetDeviceInformation(out[0].get(), out[1].get(), out[2].get(), out[3].get(), out[4].get());
  const std::string* texts[5] = {&camera.vendorName, &camera.modelName, &camera.firmwareVersion, &camera.macAddress,
                                 &camera.deviceRecord};
  for (int i = 0; i < 5; ++i) {
    FUZZ_CHECK(std::memchr(out[i].get(), 0, sizes[i]) != nullptr, "identity text %d is not terminated", i);
    // A text reaches the host as a C text: up to its first zero byte.
    FUZZ_CHECK(std::string(texts[i]->c_str()).substr(0, sizes[i] - 1) == out[i].get(),
               "identity text %d is not the camera's", i);
  }

  // The record is one JSON object whatever the camera's texts hold.
  rapidjson::Document record;
  record.Parse(camera.deviceRecord.c_str(), camera.deviceRecord.size());
  FUZZ_CHECK(!record.HasParseError() && record.IsObject() && record.MemberCount() == 5,
             "the device record is no JSON object of five members:\n%s", camera.deviceRecord.c_str());
  const struct {
    const char* key;
    const std::string& want;
  } members[] = {{"MAC", mac}, {"ManufacturerId", "3"}, {"ModelId", modelId}, {"SubModelId", subModelId},
                 {"HostName", name}};
  auto member = record.MemberBegin();
  for (const auto& m : members) {
    FUZZ_CHECK(std::string(member->name.GetString()) == m.key && member->value.IsString() &&
                   std::string(member->value.GetString(), member->value.GetStringLength()) == m.want,
               "record member %s is not \"%s\":\n%s", m.key, m.want.c_str(), camera.deviceRecord.c_str());
    ++member;
  }
}

void input(const std::vector<std::string>& pieces) {
  CVudiEvoCam camera(1, kUser, kPassword, fuzz_support::cameraPeer().port(), "127.0.0.1");
  camera.RegisterInputs();
  fuzz_support::cameraPeer().arm({pieces, true});
  const int32_t result = camera.PollInputs();
  fuzz_support::expectRequest(fuzz_support::cameraPeer().finish(), "/io/input.cgi?timeout=10000", kUser, kPassword);
  const std::string text = fuzz_support::HttpAnswerModel(pieces, true).receive(1024, 0, true).data;
  const bool unavailable = has(text, "IO data unavailable");
  FUZZ_CHECK(result == (unavailable ? 1 : 0), "input poll result %d", result);
  int32_t state = 0;
  const size_t at = text.find("state0:");
  if (!unavailable && at != std::string::npos && at + 7 < text.size()) {
    if (text[at + 7] == 'H') state = 1;
  }
  FUZZ_CHECK(alarmState(camera, 9) == state, "input state %d, expected %d", alarmState(camera, 9), state);
}

void motion(const std::vector<std::string>& pieces, int afterClose) {
  const std::vector<HttpCall> calls = fuzz_support::keptConnectionCalls(pieces, 3072, afterClose);
  int32_t state = 0;
  {
    CVudiEvoMiniCam camera(1, kUser, kPassword, fuzz_support::cameraPeer().port(), "127.0.0.1");
    camera.RegisterMotionAreas();
    fuzz_support::cameraPeer().arm({pieces, true});
    for (const HttpCall& call : calls) {
      const int32_t result = camera.PollMotionData();
      FUZZ_CHECK(result == (call.result != 0 ? 0 : 7), "motion poll result %d for a read of result %d", result,
                 call.result);
      if (call.result != 0 && call.length > 0) {
        const size_t skip = call.headerLength > 0 && call.headerLength <= call.length ? call.headerLength : 0;
        const std::string_view text = std::string_view(call.data).substr(skip);
        if (has(text, "alarm=1")) {
          state = 1;
        } else if (has(text, "alarm=0")) {
          state = 0;
        }
      }
      FUZZ_CHECK(alarmState(camera, 0) == state, "motion state %d, expected %d", alarmState(camera, 0), state);
    }
    const bool closedAtOnce = calls.size() == 1 && calls[0].cameraClosed;
    FUZZ_CHECK((camera.motionSocket != panodrv::kInvalidSocket) == !closedAtOnce, "the kept connection was %s",
               closedAtOnce ? "kept" : "dropped");
  }
  fuzz_support::expectRequest(fuzz_support::cameraPeer().finish(), "/io/motiondata.cgi", kUser, kPassword);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::ByteReader in(data, size);
  const uint8_t which = in.u8() % 3;
  const int afterClose = in.u8() % 3;
  const std::vector<std::string> pieces = fuzz_support::readPieces(in, 8);
  if (which == 0) identity(pieces);
  if (which == 1) input(pieces);
  if (which == 2) motion(pieces, afterClose);
  return 0;
}
