// The firmware upload of the Evolution cameras against the camera simulator: the multipart POSTs
// carry exactly the firmware bytes, progress and the final code reach the host's callback, a
// success reboots the camera, and refusing, stalling or hostile input ends with a clear code.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim/simulator.h"
#include "panodrv/plugin_thread.h"
#include "panodrv/vudi_evo_camera.h"
#include "panodrv/vudi_evo_mini_camera.h"
#include "tests/support/evolution_upload.h"

extern "C" int32_t Quit(void* handle);

namespace {

using namespace std::chrono_literals;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "s3cret";
constexpr int32_t kAborted = 42;  // libcurl's aborted-by-callback code
constexpr int32_t kTimedOut = 28;

// What the host's firmware-upload callback received.
struct UploadCodes {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<int32_t> codes;
  void* context = nullptr;

  static int32_t DH_STDCALL Record(void* context, int32_t code, void* user) {
    auto* self = static_cast<UploadCodes*>(user);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->context = context;
      self->codes.push_back(code);
    }
    self->changed.notify_all();
    return 0;
  }
  // The next code, or -1 after `timeout`.
  int32_t Next(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, timeout, [this] { return !codes.empty(); })) return -1;
    const int32_t code = codes.front();
    codes.pop_front();
    return code;
  }
};

std::string PartHeader(const std::string& name, size_t size) { return name + "\n" + std::to_string(size) + "\n"; }

class EvolutionFirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simulator = test_support::startEvolutionCamera(kUser, kPassword);
    camera = MakeCamera(kPassword);
  }

  std::unique_ptr<CVudiEvoMiniCam> MakeCamera(const char* password) {
    auto made = std::make_unique<CVudiEvoCam>(3, kUser, password, simulator->port(), "127.0.0.1");
    made->SetFwUploadClbk(&UploadCodes::Record, &codes, &codes);
    made->firmwareUpload.timeouts.connectMs = 2000;
    made->firmwareUpload.timeouts.lowSpeedSeconds = 2;
    made->firmwareUpload.timeouts.chunkWaitMs = 3000;
    return made;
  }
  int32_t Send(const std::string& chunk, int32_t total, bool last, bool more) {
    return camera->FirmwareUpgrade(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<int32_t>(chunk.size()),
                                   total, last ? 1 : 0, more ? 1 : 0);
  }
  std::string Param(const std::string& name) { return simulator->camera().param(name).value_or(""); }
  size_t Reboots() {
    return simulator->log().withPath("/admin/reboot.cgi").size();
  }

  UploadCodes codes;
  std::unique_ptr<camsim::Simulator> simulator;
  std::unique_ptr<CVudiEvoMiniCam> camera;
};

TEST_F(EvolutionFirmwareTest, UploadsEveryPartAndReportsTheOutcome) {
  const std::string a = test_support::firmwareBytes(100, 1);
  const std::string b = test_support::firmwareBytes(70000, 2);
  const std::string c = test_support::firmwareBytes(3000, 3);
  struct Chunk {
    std::string bytes;
    bool last;
  };
  struct Case {
    const char* what;
    std::vector<Chunk> chunks;
    int32_t total;
    const char* reply;
    int32_t requests;  // code-0 requests for the next chunk before the final code
    int32_t final;
    std::vector<std::pair<std::string, std::string>> parts;  // file name, data the camera received
  };
  const std::string hb = PartHeader("fw.bin", b.size());
  const std::string hc = PartHeader("app.img", c.size());
  const Case cases[] = {
      {"one part, one chunk", {{PartHeader("fw.bin", a.size()) + a, true}}, 100, "200", 0, 0, {{"fw.bin", a}}},
      {"one part over three chunks",
       {{hb + b.substr(0, 1000), false}, {b.substr(1000, 40000), false}, {b.substr(41000), true}},
       static_cast<int32_t>(b.size()), "200", 2, 0, {{"fw.bin", b}}},
      {"two parts, then rebootnow",
       {{PartHeader("fw.bin", a.size()) + a, false}, {hc + c, false}, {"rebootnow", true}},
       static_cast<int32_t>(a.size() + hc.size() + c.size() + 9), "200", 2, 0, {{"fw.bin", a}, {"app.img", c}}},
      {"second header split over chunks",
       {{PartHeader("fw.bin", a.size()) + a + "app.", false}, {hc.substr(4) + c, true}},
       static_cast<int32_t>(a.size() + hc.size() + c.size()), "200", 1, 0, {{"fw.bin", a}, {"app.img", c}}},
      {"login refused", {{PartHeader("fw.bin", a.size()) + a, true}}, 100, "401", 0, 11, {{"fw.bin", a}}},
      {"server error", {{PartHeader("fw.bin", a.size()) + a, true}}, 100, "500", 0, 201, {{"fw.bin", a}}},
      {"2xx other than 200", {{PartHeader("fw.bin", a.size()) + a, true}}, 100, "202", 0, 202, {{"fw.bin", a}}},
      {"last chunk short of the part", {{PartHeader("fw.bin", 200) + a, true}}, 200, "200", 0, 202, {}},
      {"unreadable second header",
       {{PartHeader("fw.bin", a.size()) + a, false}, {"app.img\nlots\n" + c, true}}, 5000, "200", 1, 202,
       {{"fw.bin", a}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    simulator->log().clear();
    simulator->camera().setParam("update.count", "0");
    simulator->camera().setParam("update.reply", t.reply);
    ASSERT_EQ(Send(t.chunks[0].bytes, t.total, t.chunks[0].last, false), 0);
    int32_t requests = 0;
    int32_t final = -1;
    for (size_t i = 1; i < t.chunks.size(); ++i) {
      const int32_t code = codes.Next();
      ASSERT_EQ(code, 0);
      ++requests;
      ASSERT_EQ(Send(t.chunks[i].bytes, 0, t.chunks[i].last, true), 0);
    }
    final = codes.Next();
    EXPECT_EQ(requests, t.requests);
    EXPECT_EQ(final, t.final);
    EXPECT_EQ(codes.Next(300ms), -1) << "one final code only";
    EXPECT_EQ(codes.context, &codes);
    camera->firmwareUpload.Stop();  // joins the thread, so the reboot request has been sent
    EXPECT_EQ(Reboots(), t.final == 0 ? 1u : 0u);
    ASSERT_EQ(Param("update.count"), std::to_string(t.parts.size()));
    for (size_t i = 0; i < t.parts.size(); ++i) {
      EXPECT_EQ(Param("update." + std::to_string(i) + ".file"), "/tmp/" + t.parts[i].first);
      EXPECT_TRUE(Param("update." + std::to_string(i) + ".data") == t.parts[i].second) << "part " << i;
    }
  }
}

TEST_F(EvolutionFirmwareTest, PostCarriesTheLoginAndTheCameraFormHeaders) {
  const std::string a = test_support::firmwareBytes(100, 4);
  const std::string head = PartHeader("fw.bin", a.size());
  ASSERT_EQ(Send(head + a, 100, true, false), 0);
  ASSERT_EQ(codes.Next(), 0);
  camera->firmwareUpload.Stop();
  const auto posts = simulator->log().withPath("/alta/update.cgi");
  ASSERT_EQ(posts.size(), 1u);
  const camsim::LoggedRequest& post = posts[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("Authorization").value_or(""), "Basic YWRtaW46czNjcmV0");
  EXPECT_EQ(post.header("Content-Type").value_or(""),
            "multipart/form-data; boundary------------------------------a89fd86d624d");
  EXPECT_EQ(post.header("Accept").value_or(""), "text/plain");
  const std::string expectedBody = panodrv::FirmwareMultipartHead("fw.bin") + a + panodrv::FirmwareMultipartTrailer();
  EXPECT_EQ(panodrv::FirmwareMultipartTrailer().size(), 150u);
  EXPECT_TRUE(post.body == expectedBody);
  EXPECT_EQ(post.header("Content-Length").value_or(""), std::to_string(expectedBody.size()));
}

// A host that ends the camera as soon as it hears of the success (the final chunk's request does)
// still has the camera rebooted: the camera has the whole firmware.
TEST_F(EvolutionFirmwareTest, StopOnTheSuccessReportStillReboots) {
  struct StopOnReport {
    panodrv::EvoFirmwareUpload* upload;
    static int32_t DH_STDCALL Record(void*, int32_t code, void* user) {
      if (code == 0) static_cast<StopOnReport*>(user)->upload->Stop();
      return 0;
    }
  } stopper{&camera->firmwareUpload};
  camera->SetFwUploadClbk(&StopOnReport::Record, &stopper, &stopper);
  const std::string a = test_support::firmwareBytes(100, 7);
  ASSERT_EQ(Send(PartHeader("fw.bin", a.size()) + a, 100, true, false), 0);
  EXPECT_TRUE(
      simulator->log().waitFor([](const camsim::LoggedRequest& r) { return r.path == "/admin/reboot.cgi"; }, 5s));
}

// A host may quit the camera from inside its firmware-upload callback, whatever the report: the
// upload then touches nothing of the camera, reports nothing more, and reboots the camera only
// after a reported success, never one that got part of the firmware.
struct QuitOnReport {
  CNetworkCamera* camera = nullptr;
  int32_t quitAt = 1;  // the report, counted from 1, inside which Quit is called
  std::mutex mutex;
  std::vector<int32_t> codes;
  bool quitReturned = false;
  int32_t lateReports = 0;

  static int32_t DH_STDCALL Record(void*, int32_t code, void* user) {
    auto* self = static_cast<QuitOnReport*>(user);
    std::unique_lock<std::mutex> lock(self->mutex);
    if (self->quitReturned) {
      ++self->lateReports;
      return 0;
    }
    self->codes.push_back(code);
    if (static_cast<int32_t>(self->codes.size()) != self->quitAt) return 0;
    lock.unlock();
    Quit(self->camera);
    lock.lock();
    self->quitReturned = true;
    return 0;
  }
  bool WaitQuit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (quitReturned) return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
  }
};

TEST_F(EvolutionFirmwareTest, QuitFromTheUploadCallbackEndsTheUploadSafely) {
  const std::string a = test_support::firmwareBytes(5000, 8);
  const std::string c = test_support::firmwareBytes(300, 9);
  const std::string ha = PartHeader("fw.bin", a.size());
  const std::string hc = PartHeader("app.img", c.size());
  const int32_t twoParts = static_cast<int32_t>(a.size() + hc.size() + c.size());
  struct Case {
    const char* what;
    std::string chunk;
    int32_t total;
    bool last;
    const char* reply;
    std::vector<int32_t> codes;  // reported before Quit returned, the last one inside it
    bool reboot;
  };
  const Case cases[] = {
      {"asked for more data", ha + a.substr(0, 1000), 5000, false, "200", {0}, false},
      {"asked for the next part", ha + a, twoParts, false, "200", {0}, false},
      {"asked for the rest of a part header", ha + a + "app.", twoParts, false, "200", {0}, false},
      {"final success", ha + a, 5000, true, "200", {0}, true},
      {"final failure", ha + a, 5000, true, "401", {11}, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    simulator->log().clear();
    simulator->camera().setParam("update.count", "0");
    simulator->camera().setParam("update.reply", t.reply);
    QuitOnReport host;
    CVudiEvoMiniCam* cam = MakeCamera(kPassword).release();
    host.camera = cam;
    cam->SetFwUploadClbk(&QuitOnReport::Record, &host, &host);
    ASSERT_EQ(cam->FirmwareUpgrade(reinterpret_cast<const uint8_t*>(t.chunk.data()),
                                   static_cast<int32_t>(t.chunk.size()), t.total, t.last ? 1 : 0, 0),
              0);
    ASSERT_TRUE(host.WaitQuit(10s));
    // The upload thread goes on alone to its end (a success still sends the reboot).
    const auto before = std::chrono::steady_clock::now();
    panodrv::EvoFirmwareUpload::JoinParked();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // The camera logs a request a moment after it has arrived.
    if (t.reboot) {
      EXPECT_TRUE(
          simulator->log().waitFor([](const camsim::LoggedRequest& r) { return r.path == "/admin/reboot.cgi"; }, 5s));
    } else {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(Reboots(), t.reboot ? 1u : 0u);
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.codes, t.codes);
    EXPECT_EQ(host.lateReports, 0);
  }
}

TEST_F(EvolutionFirmwareTest, HostileChunksAreRefusedWithoutStartingAnUpload) {
  struct Case {
    const char* what;
    std::string chunk;
    int32_t length;  // -2: the chunk's own size
    bool nullData;
    int32_t total;
    bool more;
    int32_t result;
  };
  const Case cases[] = {
      {"no second line feed", "fw.bin\n100", -2, false, 100, false, 202},
      {"no line feed at all", "fw.bin", -2, false, 100, false, 202},
      {"size not a number", "fw.bin\n-5\nxxxxx", -2, false, 100, false, 202},
      {"size too large", "fw.bin\n99999999999\nxx", -2, false, 100, false, 202},
      {"empty name", "\n5\nxxxxx", -2, false, 100, false, 202},
      {"name that breaks the form", "fw\".bin\n5\nxxxxx", -2, false, 100, false, 202},
      {"negative length", "fw.bin\n5\nxxxxx", -1, false, 100, false, 1},
      {"null data with a length", "", 10, true, 100, false, 1},
      {"nothing to upload", "fw.bin\n5\nxxxxx", -2, false, 0, false, 1},
      {"negative total", "fw.bin\n5\nxxxxx", -2, false, -7, false, 1},
      {"later chunk without an upload", "xxxxx", -2, false, 0, true, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    const int32_t length = t.length == -2 ? static_cast<int32_t>(t.chunk.size()) : t.length;
    const auto* data = t.nullData ? nullptr : reinterpret_cast<const uint8_t*>(t.chunk.data());
    EXPECT_EQ(camera->FirmwareUpgrade(data, length, t.total, 1, t.more ? 1 : 0), t.result);
  }
  // No upload thread to be had: a result code, and no upload.
  panodrv::FailNextThreadStarts(1);
  EXPECT_EQ(Send(PartHeader("fw.bin", 5) + "xxxxx", 5, true, false), 4);
  EXPECT_EQ(codes.Next(300ms), -1);
  EXPECT_TRUE(simulator->log().withPath("/alta/update.cgi").empty());
}

TEST_F(EvolutionFirmwareTest, StallsAbortsAndSilentHostsEndTheUpload) {
  const std::string a = test_support::firmwareBytes(5000, 5);
  const std::string head = PartHeader("fw.bin", a.size());

  // The camera takes the body and never answers: libcurl's low-speed limit ends it.
  simulator->camera().setParam("update.reply", "stall");
  ASSERT_EQ(Send(head + a, 5000, true, false), 0);
  EXPECT_EQ(codes.Next(15s), kTimedOut);
  camera->firmwareUpload.Stop();

  // The host aborts while the transfer waits for its next chunk.
  simulator->camera().setParam("update.reply", "200");
  ASSERT_EQ(Send(head + a.substr(0, 1000), 5000, false, false), 0);
  ASSERT_EQ(codes.Next(), 0);
  ASSERT_EQ(camera->FirmwareUpgrade(nullptr, 0, 0, 1, 1), 0);
  EXPECT_EQ(codes.Next(), kAborted);
  camera->firmwareUpload.Stop();

  // The host never sends the next chunk.
  ASSERT_EQ(Send(head + a.substr(0, 1000), 5000, false, false), 0);
  ASSERT_EQ(codes.Next(), 0);
  EXPECT_EQ(codes.Next(10s), kTimedOut);
  camera->firmwareUpload.Stop();
  EXPECT_EQ(Reboots(), 0u);
}

TEST_F(EvolutionFirmwareTest, DestroyingTheCameraEndsARunningUpload) {
  const std::string a = test_support::firmwareBytes(5000, 6);
  const std::string head = PartHeader("fw.bin", a.size());
  struct Case {
    const char* what;
    const char* reply;
    bool partial;  // the upload waits for the host's next chunk
  };
  const Case cases[] = {{"camera stalls", "stall", false}, {"host is slow", "200", true}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    camera = MakeCamera(kPassword);
    camera->firmwareUpload.timeouts.lowSpeedSeconds = 60;
    camera->firmwareUpload.timeouts.chunkWaitMs = 60000;
    simulator->camera().setParam("update.reply", t.reply);
    ASSERT_EQ(Send(head + (t.partial ? a.substr(0, 100) : a), 5000, !t.partial, false), 0);
    if (t.partial) ASSERT_EQ(codes.Next(), 0);
    else ASSERT_TRUE(simulator->log().waitFor([](const camsim::LoggedRequest& r) { return r.path == "/alta/update.cgi"; }, 5s));
    const auto before = std::chrono::steady_clock::now();
    camera.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(codes.Next(0ms), kAborted);
  }
}

}  // namespace
