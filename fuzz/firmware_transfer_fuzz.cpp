// The Evolution firmware upload end to end, against the camera simulator: any split of a firmware
// stream of one to three parts into chunks, with the camera accepting or refusing, a trailing
// "rebootnow" or a later part header that does not read. The camera receives exactly the parts
// the part headers announce, the host is asked for each chunk and gets one final code that
// matches what happened, and only a success reboots the camera.
//
// Input: the camera's answer, flags (1: "rebootnow" at the end, 2: the last part's header does
// not read), the part count, each part's name and data, then the cuts of the whole stream.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/simulator.h"
#include "fuzz/support/byte_reader.h"
#include "fuzz/support/check.h"
#include "panodrv/vudi_evo_mini_camera.h"

namespace {

using namespace std::chrono_literals;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "pw";

struct Codes {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<int32_t> codes;
  static int32_t DH_STDCALL Record(void*, int32_t code, void* user) {
    auto* self = static_cast<Codes*>(user);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->codes.push_back(code);
    }
    self->changed.notify_all();
    return 0;
  }
  int32_t Next() {
    std::unique_lock<std::mutex> lock(mutex);
    FUZZ_CHECK(changed.wait_for(lock, 10s, [this] { return !codes.empty(); }), "no code from the upload within 10 s");
    const int32_t code = codes.front();
    codes.pop_front();
    return code;
  }
  size_t Left() {
    std::lock_guard<std::mutex> lock(mutex);
    return codes.size();
  }
};

camsim::Simulator& simulator() {
  static camsim::Simulator* sim = [] {
    camsim::Config config;
    config.personality = "evolution";
    config.user = kUser;
    config.password = kPassword;
    auto* s = new camsim::Simulator(config);  // lives as long as the process
    s->start();
    return s;
  }();
  return *sim;
}

// A name the part header and the form both carry unchanged.
std::string fileName(std::string text) {
  for (char& c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  // A later part header that begins with "rebootnow" in the last chunk is the host's reboot
  // marker, not a part: such names are not firmware parts of this stream.
  if (text.rfind("rebootnow", 0) == 0) text = "f" + text;
  return text.empty() ? "fw.bin" : text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::ByteReader in(data, size);
  static const char* const kReplies[] = {"200", "200", "200", "200", "200", "401", "500", "202"};
  const std::string reply = kReplies[in.u8() % 8];
  const uint8_t flags = in.u8();
  const size_t partCount = 1 + in.u8() % 3;
  std::vector<std::pair<std::string, std::string>> parts;
  std::string stream;
  for (size_t i = 0; i < partCount; ++i) {
    const std::string name = fileName(in.text());
    std::string bytes = in.bytes(in.u16() % 2048);
    // The simulator ends a part's data at its first CR LF and boundary: the data carry no CR.
    for (char& c : bytes) {
      if (c == '\r') c = 'r';
    }
    const bool broken = (flags & 2) && i > 0 && i + 1 == partCount;
    stream += name + "\n" + (broken ? "x" : std::to_string(bytes.size())) + "\n" + bytes;
    if (!broken) parts.emplace_back(name, bytes);
  }
  if (flags & 1) stream += "rebootnow";
  const size_t cutCount = in.u8() % 6;
  std::vector<size_t> cuts;
  for (size_t i = 0; i < cutCount; ++i) cuts.push_back(in.u16() % (stream.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(stream.size());
  std::vector<std::string> chunks;
  // The first chunk holds the first part header whole.
  const size_t firstHeader = stream.find('\n', stream.find('\n') + 1) + 1;
  size_t from = 0;
  for (size_t cut : cuts) {
    if (cut < firstHeader && chunks.empty()) continue;
    if (cut > from || (chunks.empty() && cut == from)) chunks.push_back(stream.substr(from, cut - from));
    from = std::max(from, cut);
  }

  // What the upload still expects after the first part header: every later byte.
  const int32_t total = static_cast<int32_t>(stream.size() - firstHeader);

  camsim::Simulator& sim = simulator();
  sim.camera().setParam("update.count", "0");
  sim.camera().setParam("update.reply", reply);
  sim.log().clear();
  Codes codes;
  {
    CVudiEvoMiniCam camera(1, kUser, kPassword, sim.port(), "127.0.0.1");
    camera.SetFwUploadClbk(&Codes::Record, &codes, &codes);
    camera.firmwareUpload.timeouts.connectMs = 2000;
    camera.firmwareUpload.timeouts.lowSpeedSeconds = 5;
    camera.firmwareUpload.timeouts.chunkWaitMs = 5000;
    auto send = [&](size_t i) {
      return camera.FirmwareUpgrade(reinterpret_cast<const uint8_t*>(chunks[i].data()),
                                    static_cast<int32_t>(chunks[i].size()), total,
                                    i + 1 == chunks.size() ? 1 : 0, i == 0 ? 0 : 1);
    };
    if (total == 0) {  // nothing to upload: no transfer, no report
      FUZZ_CHECK(send(0) == 1 && codes.Left() == 0, "an empty upload was taken");
      return 0;
    }
    FUZZ_CHECK(send(0) == 0, "the first chunk was refused");
    // Every code 0 asks for the next chunk; once all are sent, the next code is the final one.
    int32_t final = -1;
    for (size_t next = 1; final < 0;) {
      const int32_t code = codes.Next();
      if (code != 0 || next == chunks.size()) {
        final = code;
      } else {
        FUZZ_CHECK(send(next++) == 0, "chunk %zu was refused while the upload ran", next - 1);
      }
    }
    camera.firmwareUpload.Stop();  // joins the upload: the reboot request has gone out
    FUZZ_CHECK(codes.Left() == 0, "%zu more codes after the final one", codes.Left());

    const bool accepted = reply == "200";
    const int32_t expected = !accepted ? (reply == "401" ? 11 : reply == "500" ? 201 : 202)
                             : (flags & 2) && partCount > 1 ? 202
                                                            : 0;
    FUZZ_CHECK(final == expected, "final code %d, expected %d (reply %s)", final, expected, reply.c_str());
    const size_t received = accepted ? parts.size() : 1;
    FUZZ_CHECK(sim.camera().param("update.count").value_or("") == std::to_string(received),
               "the camera received %s parts, expected %zu", sim.camera().param("update.count").value_or("").c_str(),
               received);
    for (size_t i = 0; i < received; ++i) {
      const std::string key = "update." + std::to_string(i);
      FUZZ_CHECK(sim.camera().param(key + ".file").value_or("") == "/tmp/" + parts[i].first, "part %zu's name", i);
      FUZZ_CHECK(sim.camera().param(key + ".data").value_or("") == parts[i].second, "part %zu's data", i);
    }
    // The reboot request goes out without waiting for an answer: the simulator may take a moment.
    const auto reboot = [](const camsim::LoggedRequest& r) { return r.path == "/admin/reboot.cgi"; };
    if (final == 0) {
      FUZZ_CHECK(sim.log().waitFor(reboot, 5s), "no reboot after a successful upload");
    } else {
      FUZZ_CHECK(sim.log().withPath("/admin/reboot.cgi").empty(), "a reboot after a failed upload");
    }
  }
  return 0;
}
