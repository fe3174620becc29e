// The "Web based" protocol plugin as the camera plugin drives it: loaded library, entry points
// bound by name, a loopback camera serving pictures.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/media_records.h"
#include "common/protocol_abi.h"
#include "common/result_codes.h"
#include "devhost/plugin_man.h"
#include "devhost/protocol_registry.h"
#include "loopback_http_server.h"

namespace {

using namespace std::chrono_literals;
using webproto_test::LoopbackHttpServer;
using webproto_test::multipartHead;
using webproto_test::part;
using webproto_test::picture;

// EVP_EncodeBlock writes four characters for three input bytes, padding the last group, and then a
// terminating zero, so the buffer needs one byte more than the text. For "admin:secret", 12 bytes,
// that is 4 * ((12 + 2) / 3) + 1 = 17.
std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // The returned length leaves out the terminating zero; without this cut the zero would stay in
  // the string and the header comparison would fail.
  out.resize(static_cast<size_t>(n));
  return out;
}

// The plugin's entry points, bound the way the manager binds them.
struct Plugin {
  void* module = nullptr;
  ProtocolFunctionTable table{};
  Plugin() {
    // RTLD_NOW resolves the library's function references here, so an unresolved symbol shows up
    // as a failed load and not in the middle of a test.
    module = dlopen(WEBPROTO_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    // A constructor has no result to return, so a failed load leaves module null and the table
    // unbound. Whoever creates a Plugin has to check module before using a slot.
    if (module == nullptr) return;
    // dlsym answers null for a name the library does not export.
    bindProtocolTable(table, [this](const char* name) { return dlsym(module, name); });
  }
  // Function pointers in the table are dead once the library is unloaded, so nothing may call
  // through it after this.
  ~Plugin() {
    if (module != nullptr) dlclose(module);
  }
  template <class Fn>
  Fn at(ProtocolSlot slot) const {
    // The caller picks both the function type and the slot, and the two have to belong together:
    // the call goes through a plain pointer found by name.
    return protocolSlot<Fn>(table, slot);
  }
  int32_t call(ProtocolSlot slot, ProtocolHandle h) const { return at<PHandleOnlyFn>(slot)(h); }
};

// What reached the camera side.
struct Pictures {
  // Guards the containers and the thread id below, which the plugin's reader fills while the test
  // thread waits or counts.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> data;
  // These run parallel to data, entry i describing picture i, but which ones are filled depends on
  // the callback: isMetadata comes from onFrame, keyFrame and time from onVideo, index and codec
  // from both.
  std::vector<int32_t> index, codec, isMetadata, keyFrame;
  std::vector<uint64_t> time;
  std::vector<void*> user;
  std::vector<int32_t> disconnects;
  // The thread of the latest delivery; earlier ones are overwritten.
  std::thread::id thread;

  // Called last by both picture callbacks. waitFor counts data, so a picture becomes visible to a
  // waiting test only after its index, codec and other details are stored.
  void add(const uint8_t* bytes, int32_t length, void* u) {
    std::lock_guard<std::mutex> lock(mutex);
    // The bytes are copied, so the comparison in a test does not depend on how long the plugin
    // keeps its buffer.
    data.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    user.push_back(u);
    thread = std::this_thread::get_id();
    arrived.notify_all();
  }
  // The count is a total since the object was made, not a number of new pictures. Pictures that
  // came before the call count too, and the answer is false if the limit passes first.
  bool waitFor(size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return data.size() >= count; });
  }
  bool waitForDisconnect(std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mutex);
    // Pictures and disconnects wake the same condition variable, so the predicate is what tells a
    // loss from one more picture.
    return arrived.wait_for(lock, limit, [&] { return !disconnects.empty(); });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return data.size();
  }
};

int32_t DH_STDCALL onFrame(const uint8_t* data, int32_t length, int32_t index, int32_t isMetadata, void* camera,
                           int32_t codec) {
  auto* p = static_cast<Pictures*>(camera);
  {
    // The inner block releases the lock before add() takes it again; std::mutex is not recursive,
    // and holding it across that call would deadlock.
    std::lock_guard<std::mutex> lock(p->mutex);
    p->index.push_back(index);
    p->codec.push_back(codec);
    p->isMetadata.push_back(isMetadata);
  }
  p->add(data, length, camera);
  return 1;
}

// The video callback's counterpart to onFrame: it takes codec and key frame mark from the info
// record and the time as two halves, then hands the bytes to add().
int32_t DH_STDCALL onVideo(const uint8_t* data, int32_t length, int32_t a3, uint32_t timeLow, uint32_t timeHigh,
                           int32_t a6, VideoFrameInfo* info, int32_t index, void* camera) {
  auto* p = static_cast<Pictures*>(camera);
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    p->index.push_back(index);
    p->codec.push_back(info->codec);
    p->keyFrame.push_back(info->keyFrame);
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. With timeHigh 1 and timeLow 5 the result is 4294967301.
    p->time.push_back((static_cast<uint64_t>(timeHigh) << 32) | timeLow);
  }
  p->add(data, length, camera);
  return 1;
}

// Keeps the reasons in a list and not just the last one, so a test can also show that a loss was
// reported exactly once or not at all.
int32_t DH_STDCALL onDisconnect(int32_t reason, void* user) {
  auto* p = static_cast<Pictures*>(user);
  std::lock_guard<std::mutex> lock(p->mutex);
  p->disconnects.push_back(reason);
  p->arrived.notify_all();
  return 1;
}

class WebProtoTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests of this fixture use
  // the entry points without checking the load again.
  void SetUp() override { ASSERT_NE(plugin_.module, nullptr) << dlerror(); }

  // Makes a handle without connecting it. Without a frame callback the test has to set a video
  // callback itself before it connects, or no callback of its own receives the pictures.
  ProtocolHandle create(uint16_t port, const std::string& path, bool snapshots, bool withFrameCallback,
                        int32_t index = 0) {
    const std::string url = "http://127.0.0.1" + path;  // the port travels on its own
    ProtocolHandle h = plugin_.at<PCreateProtocolFn>(kSlotPCreateProtocol)(
        0x0100007f, 0, "admin", "secret", url.c_str(), port, snapshots ? 1 : 0, withFrameCallback ? &onFrame : nullptr,
        index, withFrameCallback ? &pictures_ : nullptr);
    // Registered before the caller can connect, so a stream lost right after opening is still
    // reported.
    plugin_.at<PSetDisconnClbkFn>(kSlotPSetDisconnClbk)(h, &onDisconnect, &pictures_);
    return h;
  }
  int32_t connect(ProtocolHandle h) { return plugin_.call(kSlotPConnect, h); }
  int32_t isConnected(ProtocolHandle h) { return plugin_.call(kSlotPIsConnected, h); }
  int32_t quit(ProtocolHandle h) { return plugin_.call(kSlotPQuit, h); }

  // Members are destroyed in reverse order, so pictures_ goes before the library is unloaded. The
  // callbacks hold a pointer to it, which is why a test has to quit its handle before it returns.
  Plugin plugin_;
  Pictures pictures_;
};

// Serves a multipart stream: the head, the given parts, then keeps the connection until the
// client goes.
LoopbackHttpServer::Handler streamOf(std::string head, std::string body) {
  // Head and body are captured by copy because the handler runs after this function has returned.
  return [head, body](LoopbackHttpServer::Connection& c) {
    // Waiting for the client keeps the end of the body from looking like a lost stream.
    if (c.send(head) && c.send(body)) c.waitClosed();
  };
}

TEST_F(WebProtoTest, StreamsEveryPictureThroughTheFrameCallback) {
  std::vector<std::string> sent;
  std::string body;
  for (int i = 0; i < 6; ++i) {
    sent.push_back(picture(i, 300 + 1000 * i));
    // The sizes run from 300 to 5300 bytes in steps of 1000, and the fifth part is built with the
    // other value of part's last argument, so one stream mixes both forms.
    body += part("myboundary", sent.back(), i != 4);
  }
  LoopbackHttpServer camera(streamOf(multipartHead("boundary=myboundary"), body));
  ProtocolHandle h = create(camera.port(), "/mjpg/video.cgi?camera=1", false, true, 2);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(connect(h), 0);
  EXPECT_EQ(isConnected(h), 1);
  // The camera sends six pictures and then holds the connection, so once six have arrived nothing
  // more is added and the vectors can be read without the lock.
  ASSERT_TRUE(pictures_.waitFor(sent.size()));
  EXPECT_EQ(pictures_.data, sent);
  EXPECT_EQ(pictures_.index, std::vector<int32_t>(sent.size(), 2));
  EXPECT_EQ(pictures_.codec, std::vector<int32_t>(sent.size(), kCodecJpeg));
  EXPECT_EQ(pictures_.isMetadata, std::vector<int32_t>(sent.size(), 0));
  EXPECT_EQ(pictures_.user, std::vector<void*>(sent.size(), &pictures_));
  // Deliveries come from the plugin's reader, not from the thread that called connect.
  EXPECT_NE(pictures_.thread, std::this_thread::get_id());

  const auto requests = camera.requests();
  ASSERT_EQ(requests.size(), 1u);
  // rfind with start position 0 can match only at the beginning, which makes it a "starts with"
  // check. The query string has to survive in the request line.
  EXPECT_EQ(requests[0].rfind("GET /mjpg/video.cgi?camera=1 HTTP/1.1\r\n", 0), 0u) << requests[0];
  // There was just one request, so the login went out with it and did not wait for the camera to
  // ask.
  EXPECT_NE(requests[0].find("Authorization: Basic " + base64("admin:secret") + "\r\n"), std::string::npos);

  EXPECT_EQ(plugin_.call(kSlotPDisconnect, h), 0);
  EXPECT_EQ(isConnected(h), 0);
  EXPECT_TRUE(camera.waitForClientCloses(1, 2s));
  EXPECT_TRUE(pictures_.disconnects.empty()) << "a requested disconnect is no loss";
  EXPECT_EQ(quit(h), 0);
}

TEST_F(WebProtoTest, WithoutAFrameCallbackPicturesGoToTheVideoCallback) {
  // The quotes belong to the header syntax and not to the boundary: the parts are delimited by b
  // b, with the space.
  LoopbackHttpServer camera(streamOf(multipartHead("boundary=\"b b\""), part("b b", picture(1)) + part("b b", picture(2))));
  ProtocolHandle h = create(camera.port(), "/video.cgi", false, false, 1);
  ASSERT_EQ(plugin_.at<PSetVideoClbkFn>(kSlotPSetVideoClbk)(h, &onVideo, &pictures_), 0);
  ASSERT_EQ(connect(h), 0);
  ASSERT_TRUE(pictures_.waitFor(2));
  EXPECT_EQ(pictures_.data, (std::vector<std::string>{picture(1), picture(2)}));
  EXPECT_EQ(pictures_.keyFrame, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(pictures_.codec, (std::vector<int32_t>{kCodecJpeg, kCodecJpeg}));
  EXPECT_EQ(pictures_.index, (std::vector<int32_t>{1, 1}));
  // File time of this century: later than 2020-01-01.
  EXPECT_GT(pictures_.time[0], 132223104000000000ULL);
  EXPECT_EQ(quit(h), 0);
}

// A snapshot camera: each request on the connection gets the next numbered 2000-byte picture.
void serveSnapshots(LoopbackHttpServer::Connection& c) {
  int served = 0;
  // The first request has been read by the time the handler runs, so it answers before it reads.
  // readRequest then waits for the next one, and the loop ends when none comes.
  do {
    // Numbering starts at 0 for each connection, so picture i is the answer to request i, counted
    // from zero.
    const std::string body = picture(served++, 2000);
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body)) {
      return;
    }
  } while (c.readRequest());
}

TEST_F(WebProtoTest, SnapshotStreamRequestsOnePictureAfterAnother) {
  LoopbackHttpServer camera(serveSnapshots);
  ProtocolHandle h = create(camera.port(), "/mjpg/snapshot.cgi?camera=3", true, false);
  plugin_.at<PSetVideoClbkFn>(kSlotPSetVideoClbk)(h, &onVideo, &pictures_);
  ASSERT_EQ(connect(h), 0);
  ASSERT_TRUE(pictures_.waitFor(5));
  // The camera goes on serving as long as it is asked, so the reader has to end before the
  // pictures are read below without the lock.
  EXPECT_EQ(quit(h), 0);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(pictures_.data[i], picture(static_cast<int>(i), 2000));
  const auto requests = camera.requests();
  // More than five is fine: further fetches may have started between the fifth picture and the
  // quit.
  ASSERT_GE(requests.size(), 5u);
  for (const auto& r : requests) EXPECT_EQ(r.rfind("GET /mjpg/snapshot.cgi?camera=3 HTTP/1.1\r\n", 0), 0u) << r;
  EXPECT_EQ(camera.connections(), 1u) << "the connection is kept between snapshots";
}

// Snapshots come at a sensible pace, not back to back: a camera's web server is not flooded, and
// a disconnect during the pause between two fetches takes effect at once.
TEST_F(WebProtoTest, SnapshotsArePacedAtTenASecond) {
  LoopbackHttpServer camera(serveSnapshots);
  ProtocolHandle h = create(camera.port(), "/mjpg/snapshot.cgi?camera=3", true, false);
  plugin_.at<PSetVideoClbkFn>(kSlotPSetVideoClbk)(h, &onVideo, &pictures_);
  ASSERT_EQ(connect(h), 0);
  // At one fetch per 100 ms, starting at 0, about 11 fall into 1050 ms. The upper bound of 12
  // leaves room for one more, while the lower bound of 5 allows for a slow machine.
  std::this_thread::sleep_for(1050ms);
  const size_t fetched = camera.requests().size();
  EXPECT_GE(fetched, 5u);
  EXPECT_LE(fetched, 12u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plugin_.call(kSlotPDisconnect, h), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(quit(h), 0);
}

// PConnect waits for an earlier reader to end before it opens anew; a PSetToDisconnect arriving
// meanwhile is the host's last word and is kept.
struct SlowFirstFrame {
  std::atomic<int> frames{0};
  // Set before the sleep, so the test knows that the reader is inside the callback and not merely
  // about to enter it.
  std::atomic<bool> inside{false};
};

int32_t DH_STDCALL blockOnFirstFrame(const uint8_t*, int32_t, int32_t, int32_t, void* user, int32_t) {
  auto* s = static_cast<SlowFirstFrame*>(user);
  // The old value is tested, so only the first delivery blocks; later ones return at once.
  if (s->frames++ == 0) {
    s->inside = true;
    std::this_thread::sleep_for(800ms);
  }
  return 1;
}

TEST_F(WebProtoTest, SetToDisconnectWhileConnectWaitsForTheOldReaderIsKept) {
  LoopbackHttpServer camera([](LoopbackHttpServer::Connection& c) {
    if (!c.send(multipartHead("boundary=f"))) return;
    for (int i = 0; c.send(part("f", picture(i, 1000))); ++i) std::this_thread::sleep_for(5ms);
  });
  SlowFirstFrame slow;
  const std::string url = "http://127.0.0.1/mjpg/video.cgi";
  ProtocolHandle h = plugin_.at<PCreateProtocolFn>(kSlotPCreateProtocol)(0, 0, "", "", url.c_str(), camera.port(), 0,
                                                                        &blockOnFirstFrame, 0, &slow);
  ASSERT_EQ(connect(h), 0);
  while (!slow.inside.load()) std::this_thread::sleep_for(1ms);
  // The reader is stuck in a delivery: told to stop, it ends only once that returns.
  plugin_.call(kSlotPSetToDisconnect, h);
  // connect blocks until the old reader is done, so it runs on its own thread and leaves this one
  // free to send the second PSetToDisconnect.
  auto reconnect = std::async(std::launch::async, [&] { return connect(h); });
  // Long enough for connect to reach its wait, and well short of the 800 ms the callback sleeps,
  // so the next call lands while connect is still waiting.
  std::this_thread::sleep_for(200ms);
  const auto told = std::chrono::steady_clock::now();
  plugin_.call(kSlotPSetToDisconnect, h);
  ASSERT_EQ(reconnect.wait_for(3s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - told, 2s);
  // Had connect dropped the request made during its wait, it would have opened a stream and
  // answered 0.
  EXPECT_EQ(reconnect.get(), kResultNotConnected);
  EXPECT_EQ(isConnected(h), 0);
  EXPECT_EQ(camera.connections(), 1u) << "no new stream was opened";
  EXPECT_EQ(quit(h), 0);
}

TEST_F(WebProtoTest, ConnectsAgainAfterADisconnectAndAfterALostStream) {
  std::atomic<int> connection{0};
  LoopbackHttpServer camera([&](LoopbackHttpServer::Connection& c) {
    // Connections 0 and 2 stay open until the client leaves, while connection 1 ends right after
    // its picture. The number also picks the picture, so the data shows which connection delivered
    // it.
    const int n = connection++;
    if (!c.send(multipartHead("boundary=f")) || !c.send(part("f", picture(n)))) return;
    if (n != 1) c.waitClosed();  // the second connection is lost after its picture
  });
  ProtocolHandle h = create(camera.port(), "/mjpg/video.cgi", false, true);
  ASSERT_EQ(connect(h), 0);
  // Connecting an open stream succeeds without a second connection; the total of 3 checked at the
  // end would otherwise be 4.
  EXPECT_EQ(connect(h), 0) << "already open";
  ASSERT_TRUE(pictures_.waitFor(1));
  EXPECT_EQ(plugin_.call(kSlotPDisconnect, h), 0);
  ASSERT_EQ(connect(h), 0);
  ASSERT_TRUE(pictures_.waitFor(2));
  // The loss has to be noticed before connecting again. Until then the stream may still count as
  // open, and connect would answer 0 without opening a new one.
  ASSERT_TRUE(pictures_.waitForDisconnect());
  EXPECT_EQ(isConnected(h), 0);
  ASSERT_EQ(connect(h), 0);
  ASSERT_TRUE(pictures_.waitFor(3));
  EXPECT_EQ(pictures_.data, (std::vector<std::string>{picture(0), picture(1), picture(2)}));
  EXPECT_EQ(camera.connections(), 3u);
  EXPECT_EQ(quit(h), 0);
}

TEST_F(WebProtoTest, ConnectAnswersWhyTheStreamDidNotOpen) {
  struct Case {
    const char* what;
    std::string answer;  // empty: close without answering
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"login refused", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n",
       kResultWrongLogin},
      {"server error", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", kResultCameraError},
      {"not a picture stream", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nhi",
       kResultProtocolError},
      {"multipart without boundary", multipartHead(""), kResultProtocolError},
      {"no answer at all", "", kResultCommunicationError},
      {"garbage instead of HTTP", std::string(3000, '\x01') + "\r\n\r\n", kResultProtocolError},
      // The camera breaks the protocol; nothing ran out of memory here.
      {"header line that never ends", "HTTP/1.1 200 OK\r\nX-Endless: " + std::string(300000, 'h'),
       kResultProtocolError},
  };
  // Each case gets its own camera and handle, so no state carries over from one failure to the
  // next.
  for (const Case& c : cases) {
    LoopbackHttpServer camera([&](LoopbackHttpServer::Connection& conn) {
      if (!c.answer.empty()) conn.send(c.answer);
    });
    ProtocolHandle h = create(camera.port(), "/mjpg/video.cgi", false, true);
    EXPECT_EQ(connect(h), c.result) << c.what;
    EXPECT_EQ(isConnected(h), 0) << c.what;
    EXPECT_EQ(quit(h), 0);
  }
  // A snapshot address that answers with a page instead of a picture.
  LoopbackHttpServer page([](LoopbackHttpServer::Connection& conn) {
    conn.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\nnope");
  });
  // In snapshot mode the content type matters too: a complete 200 answer is still refused when it
  // carries a page.
  ProtocolHandle snapshot = create(page.port(), "/mjpg/snapshot.cgi", true, true);
  EXPECT_EQ(connect(snapshot), kResultProtocolError);
  EXPECT_EQ(quit(snapshot), 0);
  // Nobody listening.
  uint16_t closedPort;
  { LoopbackHttpServer gone([](LoopbackHttpServer::Connection&) {}); closedPort = gone.port(); }
  // The server was destroyed at the end of its block, which leaves a port number that was valid a
  // moment ago.
  ProtocolHandle h = create(closedPort, "/mjpg/video.cgi", false, true);
  EXPECT_EQ(connect(h), kResultConnectionRefused);
  EXPECT_EQ(quit(h), 0);
  // A stream that never opened is reported by connect's result alone; the disconnect callback is
  // for streams that were open.
  EXPECT_EQ(pictures_.count(), 0u);
  EXPECT_TRUE(pictures_.disconnects.empty());
}

TEST_F(WebProtoTest, MalformedStreamEndsWithAResultAndKeepsWhatCameBefore) {
  const std::string good = part("f", picture(1));
  struct Case {
    const char* what;
    std::string rest;
    bool close;  // close the connection after sending
    int32_t result;
  };
  // The oversized part announces 104857600 bytes, 100 MiB, and sends none, so it has to be refused
  // on its header. The endless one gives no length and sends 17u << 20 = 17825792 bytes without a
  // delimiter. "camera goes away" delivers 5 of 100 announced bytes, while --f-- is the regular
  // end of a multipart stream and therefore has a different result.
  const std::vector<Case> cases = {
      {"binary garbage", std::string(8000, '\xAB'), false, kResultProtocolError},
      {"oversized part", "--f\r\nContent-Type: image/jpeg\r\nContent-Length: 104857600\r\n\r\n", false,
       kResultProtocolError},
      {"delimiter never comes", "--f\r\nContent-Type: image/jpeg\r\n\r\n" + std::string(17u << 20, 'j'), false,
       kResultProtocolError},
      {"camera goes away", "--f\r\nContent-Length: 100\r\n\r\nshort", true, kResultCommunicationError},
      {"camera ends the stream", "--f--\r\n", false, kResultNotConnected},
  };
  for (const Case& c : cases) {
    // A fresh recorder per case, so the picture and the reason found below belong to this case
    // alone.
    Pictures seen;
    LoopbackHttpServer camera([&](LoopbackHttpServer::Connection& conn) {
      // Unless the case asks for a close, the connection is held open, so the result must come
      // from the content and not from the camera hanging up.
      if (conn.send(multipartHead("boundary=f")) && conn.send(good) && conn.send(c.rest) && !c.close) conn.waitClosed();
    });
    const std::string url = "http://127.0.0.1/mjpg/video.cgi";
    ProtocolHandle h = plugin_.at<PCreateProtocolFn>(kSlotPCreateProtocol)(0, 0, "", "", url.c_str(), camera.port(), 0,
                                                                          &onFrame, 0, &seen);
    plugin_.at<PSetDisconnClbkFn>(kSlotPSetDisconnClbk)(h, &onDisconnect, &seen);
    // The head is valid, so connect succeeds; what is wrong further on can reach the host only
    // through the disconnect callback.
    ASSERT_EQ(connect(h), 0) << c.what;
    ASSERT_TRUE(seen.waitForDisconnect()) << c.what;
    // Comparing the whole list also shows that the loss was reported just once.
    EXPECT_EQ(seen.disconnects, std::vector<int32_t>{c.result}) << c.what;
    EXPECT_EQ(seen.data, std::vector<std::string>{picture(1)}) << c.what;
    EXPECT_EQ(isConnected(h), 0) << c.what;
    EXPECT_EQ(quit(h), 0);
  }
}

TEST_F(WebProtoTest, SetToDisconnectUnblocksTheReaderAtOnce) {
  // The camera answers the head and then sends nothing.
  LoopbackHttpServer silentStream(streamOf(multipartHead("boundary=f"), ""));
  ProtocolHandle h = create(silentStream.port(), "/mjpg/video.cgi", false, true);
  ASSERT_EQ(connect(h), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plugin_.call(kSlotPSetToDisconnect, h), 0);
  EXPECT_EQ(plugin_.call(kSlotPDisconnect, h), 0);
  // No data is on its way that could wake the reader, so finishing within the limit shows that the
  // waiting read itself was interrupted.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(quit(h), 0);

  // The camera takes the request and never answers: connect is waiting when told to stop.
  LoopbackHttpServer mute([](LoopbackHttpServer::Connection& c) { c.waitClosed(); });
  h = create(mute.port(), "/mjpg/video.cgi", false, true);
  // connect blocks until the camera answers, which this one never does, so it needs a thread of
  // its own.
  auto pending = std::async(std::launch::async, [&] { return connect(h); });
  while (mute.requests().empty()) std::this_thread::sleep_for(1ms);
  start = std::chrono::steady_clock::now();
  plugin_.call(kSlotPSetToDisconnect, h);
  // A bounded wait comes first, because get() would hang the test if connect did not give up.
  ASSERT_EQ(pending.wait_for(500ms), std::future_status::ready);
  EXPECT_EQ(pending.get(), kResultNotConnected);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_EQ(quit(h), 0);
}

// A stream told to disconnect is ending: connecting again must open a new one, not report the
// ending one as open.
TEST_F(WebProtoTest, ConnectAfterSetToDisconnectOpensAgain) {
  LoopbackHttpServer camera([](LoopbackHttpServer::Connection& c) {
    if (!c.send(multipartHead("boundary=f"))) return;
    for (int i = 0; c.send(part("f", picture(i, 1000))); ++i) std::this_thread::sleep_for(1ms);
  });
  ProtocolHandle h = create(camera.port(), "/mjpg/video.cgi", false, true);
  // There is no pause between the PSetToDisconnect at the end of a round and the next connect, so
  // connect meets a stream that is still ending.
  for (int round = 1; round <= 3; ++round) {
    ASSERT_EQ(connect(h), 0) << round;
    // Counted after connect has answered, so the three further pictures asked for have to come
    // while the new stream is open.
    const size_t before = pictures_.count();
    EXPECT_TRUE(pictures_.waitFor(before + 3, 2s)) << "round " << round << ": pictures keep coming";
    EXPECT_EQ(isConnected(h), 1) << round;
    EXPECT_EQ(plugin_.call(kSlotPSetToDisconnect, h), 0);
  }
  // One connection for each of the three rounds; a smaller number would mean that an ending stream
  // was taken for an open one.
  EXPECT_EQ(camera.connections(), 3u);
  EXPECT_EQ(quit(h), 0);
}

// A lost stream's disconnect callback runs on the reader's thread; connecting from there cannot
// wait for that thread, and must answer a code instead of taking the process down.
struct ReconnectFromCallback {
  const Plugin* plugin = nullptr;
  ProtocolHandle handle = nullptr;
  // -1 means that the callback has not run yet; the test polls for the change.
  std::atomic<int32_t> result{-1};
};

int32_t DH_STDCALL reconnectOnLoss(int32_t, void* user) {
  auto* r = static_cast<ReconnectFromCallback*>(user);
  r->result = r->plugin->call(kSlotPConnect, r->handle);
  return 1;
}

TEST_F(WebProtoTest, ConnectFromTheReadersOwnCallbackAnswersACode) {
  LoopbackHttpServer camera(
      [](LoopbackHttpServer::Connection& c) { c.send(multipartHead("boundary=f") + part("f", picture(1))); });
  ReconnectFromCallback r;
  r.plugin = &plugin_;
  r.handle = create(camera.port(), "/mjpg/video.cgi", false, true);
  // Replaces the recording callback that create() registered, so this test leaves no entry in
  // pictures_.disconnects.
  plugin_.at<PSetDisconnClbkFn>(kSlotPSetDisconnClbk)(r.handle, &reconnectOnLoss, &r);
  ASSERT_EQ(connect(r.handle), 0);
  // The deadline lets a callback that never comes fail the check below, where an unbounded loop
  // would hang.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (r.result.load() == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(r.result.load(), kResultNotConnected);
  // From another thread it connects again.
  EXPECT_EQ(connect(r.handle), 0);
  // The camera closes this second connection after one picture too, so reconnectOnLoss may run
  // again. The quit comes while r still exists.
  EXPECT_EQ(quit(r.handle), 0);
}

TEST_F(WebProtoTest, QuitEndsTheReaderAndNothingArrivesAfterwards) {
  LoopbackHttpServer camera([](LoopbackHttpServer::Connection& c) {
    if (!c.send(multipartHead("boundary=f"))) return;
    // Without a pause between pictures the reader is kept busy, which makes it likely that quit
    // arrives during a delivery.
    for (int i = 0; c.send(part("f", picture(i, 1000))); ++i) {
    }
  });
  ProtocolHandle h = create(camera.port(), "/mjpg/video.cgi", false, true);
  ASSERT_EQ(connect(h), 0);
  ASSERT_TRUE(pictures_.waitFor(20));
  EXPECT_EQ(quit(h), 0);
  // Read only after quit has returned: from here on a single late delivery would change the count.
  const size_t atQuit = pictures_.count();
  EXPECT_TRUE(camera.waitForClientCloses(1, 2s));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pictures_.count(), atQuit);
  // The handle is gone: calls with it answer a code.
  EXPECT_EQ(connect(h), kResultInvalidData);
  EXPECT_EQ(quit(h), kResultInvalidData);
  // This operation answers yes or no, so a handle that is gone reads as not connected and gives no
  // error code.
  EXPECT_EQ(isConnected(h), 0);
}

// A host may drop the stream from inside its video callback, on the reader's own thread.
struct QuitFromCallback {
  const Plugin* plugin = nullptr;
  ProtocolHandle handle = nullptr;
  std::atomic<int> frames{0};
  // Both results start at -1, which stands for "not called yet".
  std::atomic<int32_t> disconnectResult{-1};
  std::atomic<int32_t> quitResult{-1};
};

int32_t DH_STDCALL quitOnFirstFrame(const uint8_t*, int32_t, int32_t, int32_t, void* user, int32_t) {
  auto* q = static_cast<QuitFromCallback*>(user);
  if (q->frames++ == 0) {
    // Disconnect has to come first, since quit makes the handle invalid. Both run on the reader's
    // own thread, so they must return without waiting for that thread to end.
    q->disconnectResult = q->plugin->call(kSlotPDisconnect, q->handle);
    // Written last: a test that sees this value change knows that both calls have returned.
    q->quitResult = q->plugin->call(kSlotPQuit, q->handle);
  }
  return 1;
}

TEST_F(WebProtoTest, ACallbackMayDisconnectAndQuitItsOwnStream) {
  LoopbackHttpServer camera([](LoopbackHttpServer::Connection& c) {
    if (!c.send(multipartHead("boundary=f"))) return;
    for (int i = 0; c.send(part("f", picture(i, 1000))); ++i) {
    }
  });
  QuitFromCallback q;
  q.plugin = &plugin_;
  const std::string url = "http://127.0.0.1/mjpg/video.cgi";
  q.handle = plugin_.at<PCreateProtocolFn>(kSlotPCreateProtocol)(0, 0, "", "", url.c_str(), camera.port(), 0,
                                                                &quitOnFirstFrame, 0, &q);
  ASSERT_EQ(connect(q.handle), 0);
  // The handle is already invalid and cannot be used to wait for the reader, so the closed
  // connection serves as the sign that it ended.
  ASSERT_TRUE(camera.waitForClientCloses(1, 2s)) << "the reader ended after the callback returned";
  EXPECT_EQ(q.disconnectResult.load(), 0);
  EXPECT_EQ(q.quitResult.load(), 0);
  // The camera keeps sending without a pause, so a count of 1 shows that no delivery followed the
  // quit.
  EXPECT_EQ(q.frames.load(), 1);
  EXPECT_EQ(connect(q.handle), kResultInvalidData);
}

// Never disconnects or quits, so the stream is still running when the library is unloaded; of the
// shared struct it uses only the counter.
int32_t DH_STDCALL countFrame(const uint8_t*, int32_t, int32_t, int32_t, void* user, int32_t) {
  ++static_cast<QuitFromCallback*>(user)->frames;
  return 1;
}

// Unloading the library must wait for every reader, which runs the library's code to its last
// return: one quit from its own callback ends by itself, and one a host left behind still runs.
TEST(WebProtoUnloadTest, NoReaderOutlivesTheLibrary) {
  LoopbackHttpServer camera([](LoopbackHttpServer::Connection& c) {
    if (!c.send(multipartHead("boundary=f"))) return;
    for (int i = 0; c.send(part("f", picture(i, 1000))); ++i) {
    }
  });
  const std::string url = "http://127.0.0.1/mjpg/video.cgi";
  for (const bool quitInCallback : {true, false}) {
    // Whether a reader is still inside the library at the moment of unloading depends on timing,
    // so the sequence is repeated to give the race more chances.
    for (int round = 0; round < 10; ++round) {
      // Declared outside the inner block so that it outlives the plugin: callbacks may still write
      // to it while the library is being unloaded.
      QuitFromCallback q;
      {
        Plugin plugin;
        ASSERT_NE(plugin.module, nullptr) << dlerror();
        q.plugin = &plugin;
        q.handle = plugin.at<PCreateProtocolFn>(kSlotPCreateProtocol)(
            0, 0, "", "", url.c_str(), camera.port(), 0, quitInCallback ? &quitOnFirstFrame : &countFrame, 0, &q);
        ASSERT_EQ(plugin.call(kSlotPConnect, q.handle), 0);
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        // With a quit in the callback the unload follows as soon as quit has answered, while the
        // reader may still be returning. Otherwise three frames show that the stream is really
        // running.
        while ((quitInCallback ? q.quitResult.load() == -1 : q.frames.load() < 3) &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::yield();
        }
        ASSERT_TRUE(quitInCallback ? q.quitResult.load() == 0 : q.frames.load() >= 3);
      }  // unloaded here, while the reader is on its way out or still streaming
    }
  }
}

TEST_F(WebProtoTest, ForeignHandlesAndUnusedOperationsAnswerCodes) {
  // A valid address that the plugin never handed out, so a null check alone is not enough to
  // refuse it.
  int foreign = 0;
  EXPECT_EQ(connect(nullptr), kResultInvalidData);
  EXPECT_EQ(connect(&foreign), kResultInvalidData);
  EXPECT_EQ(plugin_.call(kSlotPDisconnect, &foreign), kResultInvalidData);
  EXPECT_EQ(plugin_.at<PSendMsgFn>(kSlotPSendMsg)(&foreign, 1, 2), kResultNotImplemented);
  // Creating does not connect, so no server is needed on port 80 for the queries below.
  ProtocolHandle h = create(80, "/x", false, true);
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
  // The buffer begins with the JPEG start marker FF D8. One byte further on it begins with D8 FF
  // and no longer counts, and null data answers 0 even with a length of 3.
  EXPECT_EQ(plugin_.at<PIsKeyFrameFn>(kSlotPIsKeyFrame)(h, jpeg, 3, kCodecJpeg), 1);
  EXPECT_EQ(plugin_.at<PIsKeyFrameFn>(kSlotPIsKeyFrame)(h, jpeg + 1, 2, kCodecJpeg), 0);
  EXPECT_EQ(plugin_.at<PIsKeyFrameFn>(kSlotPIsKeyFrame)(h, nullptr, 3, kCodecJpeg), 0);
  EXPECT_STREQ(plugin_.at<PGetNameFn>(kSlotPGetName)(h), "Web based");
  EXPECT_STREQ(plugin_.at<PGetUserFn>(kSlotPGetUser)(h), "admin");
  EXPECT_EQ(plugin_.at<PGetPortFn>(kSlotPGetPort)(h), 80);
  EXPECT_EQ(plugin_.at<PGetIPFn>(kSlotPGetIP)(h), 0x0100007fu);
  EXPECT_EQ(quit(h), 0);
  // An empty address cannot be fetched.
  const ProtocolHandle empty =
      plugin_.at<PCreateProtocolFn>(kSlotPCreateProtocol)(0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, nullptr);
  // Creation accepts missing strings and still gives a handle that can be quit; the missing
  // address is reported only on connect.
  EXPECT_EQ(connect(empty), kResultInvalidData);
  EXPECT_EQ(quit(empty), 0);
  // Other schemes, a missing host and plain text are refused with the same code as an empty
  // address, again by connect and not by creation.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "http://", "not a url"}) {
    const ProtocolHandle bad =
        plugin_.at<PCreateProtocolFn>(kSlotPCreateProtocol)(0, 0, "", "", url, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(connect(bad), kResultInvalidData) << url;
    EXPECT_EQ(quit(bad), 0);
  }
}

TEST(WebProtoRegistrationTest, TheManagerOffersItAsWebBased) {
  DevHost::PluginMan* manager = DevHost::PluginMan::get_instance();
  ASSERT_TRUE(manager->loadPlugin(WEBPROTO_PLUGIN, kLoadProtocolPlugins));
  ProtocolFunctionTable* table = DevHost::ProtocolRegistry::acquireProtocol(manager, "Web based");
  ASSERT_NE(table, nullptr);
  for (int slot = 0; slot < kProtocolTableSlots; ++slot) {
    // Both directions are checked: a slot with a name has to be bound, and one without a name has
    // to stay empty.
    EXPECT_EQ(table->slots[slot] != nullptr, kProtocolSlotNames[slot] != nullptr) << "slot " << slot;
  }
  // The table's pointers lead into the library, so it is given back before the library is
  // unloaded.
  DevHost::ProtocolRegistry::releaseProtocol(manager, "Web based");
  EXPECT_EQ(manager->unLoadPlugin(WEBPROTO_PLUGIN), 1);
  DevHost::PluginMan::free_instance();
}

}  // namespace
