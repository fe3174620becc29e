// One "Web based" stream driven directly, with its limits shortened where the plugin's own would
// make a test wait.
#include "web_stream.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result_codes.h"
#include "loopback_http_server.h"

namespace {

using namespace std::chrono_literals;
using webproto_test::LoopbackHttpServer;
using webproto_test::multipartHead;
using webproto_test::part;
using webproto_test::picture;

struct Seen {
  std::atomic<int> frames{0};
  std::mutex mutex;
  std::vector<int32_t> losses;
  std::chrono::steady_clock::time_point lostAt;

  static int32_t DH_STDCALL OnFrame(const uint8_t*, int32_t, int32_t, int32_t, void* user, int32_t) {
    ++static_cast<Seen*>(user)->frames;
    return 1;
  }
  static int32_t DH_STDCALL OnLoss(int32_t reason, void* user) {
    auto* self = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->losses.push_back(reason);
    self->lostAt = std::chrono::steady_clock::now();
    return 1;
  }
  std::vector<int32_t> Losses() {
    std::lock_guard<std::mutex> lock(mutex);
    return losses;
  }
};

class WebStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  std::shared_ptr<webproto::WebStream> Open(uint16_t port, std::chrono::milliseconds stallLimit) {
    webproto::StreamConfig config;
    config.url = "http://127.0.0.1/mjpg/video.cgi";
    config.port = port;
    config.frame = &Seen::OnFrame;
    config.frameUser = &seen;
    config.stallLimit = stallLimit;
    auto stream = std::make_shared<webproto::WebStream>(std::move(config));
    stream->setDisconnectCallback(&Seen::OnLoss, &seen);
    return stream;
  }

  Seen seen;
};

// Bytes that never complete a picture do not keep a stream alive: with no picture for the stall
// limit the stream is lost, and the host hears of it.
TEST_F(WebStreamTest, ATrickleThatNeverCompletesAPictureIsALostStream) {
  LoopbackHttpServer camera([](LoopbackHttpServer::Connection& c) {
    if (!c.send(multipartHead("boundary=f") + "--f\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8")) return;
    while (c.send("x")) std::this_thread::sleep_for(100ms);
  });
  auto stream = Open(camera.port(), 1000ms);
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_EQ(stream->connect(), 0);
  const auto deadline = opened + 4s;
  while (seen.Losses().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(seen.Losses(), std::vector<int32_t>{kResultCommunicationError});
  EXPECT_GE(seen.lostAt - opened, 900ms);
  EXPECT_FALSE(stream->isConnected());
  EXPECT_EQ(seen.frames.load(), 0);
  EXPECT_EQ(stream->disconnect(), 0);
}

// A slow camera is not a lost one: a picture now and then, each within the limit, keeps it.
TEST_F(WebStreamTest, PicturesWithinTheStallLimitKeepTheStream) {
  LoopbackHttpServer camera([](LoopbackHttpServer::Connection& c) {
    if (!c.send(multipartHead("boundary=f"))) return;
    for (int i = 0; c.send(part("f", picture(i, 500))); ++i) std::this_thread::sleep_for(300ms);
  });
  auto stream = Open(camera.port(), 1000ms);
  ASSERT_EQ(stream->connect(), 0);
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(stream->isConnected());
  EXPECT_TRUE(seen.Losses().empty());
  EXPECT_GE(seen.frames.load(), 5);
  EXPECT_EQ(stream->disconnect(), 0);
}

}  // namespace
