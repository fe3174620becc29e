// Broken or hostile cameras: whatever they send or withhold, the client stays inside the caller's
// buffer, ends within its time-outs and reports a plain result.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "panodrv/http_request.h"
#include "request_call.h"
#include "tests/support/http_test_server.h"

namespace {

using namespace std::chrono_literals;
using devhost_test::HttpScript;
using devhost_test::HttpTestServer;
using devhost_test::httpAnswer;
using http_client_test::Request;
using http_client_test::run;
using panodrv::kInvalidSocket;

std::string header(const std::string& contentLengthLine) {
  return "HTTP/1.0 200 OK\r\n" + contentLengthLine + "\r\n\r\n";
}

// How the answer ends when the camera's Content-Length is wrong or unusable.
TEST(HttpRequestHostile, ContentLengthThatDoesNotFitTheBody) {
  const struct {
    const char* what;
    std::string answer;
    bool closes;         // the camera closes after sending
    int expectedResult;  // 1 or the byte count
    bool waitsTimeout;
  } cases[] = {
      // Claims more than is sent: the wait for the rest ends the call.
      {"larger, camera holds", header("Content-Length: 100") + "0123456789", false, 1, true},
      {"larger, camera closes", header("Content-Length: 100") + "0123456789", true, -1, false},
      // Claims less than is sent: the exact total is never met, the close ends it.
      {"smaller, camera closes", header("Content-Length: 2") + "0123456789", true, -1, false},
      {"smaller, camera holds", header("Content-Length: 2") + "0123456789", false, 1, true},
      // A value of 15 characters with its carriage return is read; 16 or more is ignored.
      {"15-character value", header("Content-Length: 00000000000010") + "0123456789", false, 1, false},
      {"16-character value", header("Content-Length: 000000000000010") + "0123456789", false, 1, true},
      {"very long value", header("Content-Length: " + std::string(900, '9')) + "0123456789", false, 1, true},
      {"14 nines", header("Content-Length: 99999999999999") + "x", false, 1, true},
      {"no digits", header("Content-Length: ten") + "0123456789", false, 1, true},
      // Only the first "Content-Length: " counts.
      {"second line ignored", header("Content-Length: 1000\r\nContent-Length: 10") + "0123456789", false, 1, true},
  };
  for (const auto& k : cases) {
    HttpScript script;
    script.readRequest().send(k.answer);
    if (k.closes) script.close();
    else script.hold();
    HttpTestServer server(script);
    Request r;
    r.url = server.url("/");
    r.timeoutMs = 150;
    const auto c = run(r);
    const int expected = k.expectedResult < 0 ? static_cast<int>(k.answer.size()) : k.expectedResult;
    const size_t stored = std::min(k.answer.size(), size_t{1023});
    EXPECT_EQ(c.result, expected) << k.what;
    EXPECT_EQ(c.data(), k.answer.substr(0, stored)) << k.what;
    EXPECT_TRUE(c.guardIntact()) << k.what;
    if (k.waitsTimeout) {
      EXPECT_GE(c.elapsed, 140ms) << k.what;
    } else {
      EXPECT_LT(c.elapsed, 140ms) << k.what;
    }
    EXPECT_LT(c.elapsed, 1000ms) << k.what;
  }
}

TEST(HttpRequestHostile, AnswerLargerThanTheBufferIsCutAtCapacityMinusOne) {
  // The camera announces and sends far more than the caller's 1024 bytes.
  const std::string answer = httpAnswer(std::string(300 * 1024, 'x'));
  const std::string hugeHeader = "HTTP/1.0 200 OK\r\n" + std::string(200 * 1024, 'h') + "\r\n\r\nbody";
  for (const std::string* text : {&answer, &hugeHeader}) {
    for (const int mode : {0, 1}) {
      HttpTestServer server(HttpScript::answer(*text));
      Request r;
      r.url = server.url("/");
      r.mode = mode;
      r.timeoutMs = 1000;
      const auto c = run(r);
      EXPECT_EQ(c.result, 1);
      EXPECT_LE(c.length, 1023);
      EXPECT_EQ(c.data(), text->substr(0, static_cast<size_t>(c.length)));
      EXPECT_TRUE(c.guardIntact());
      if (mode == 0) {
        EXPECT_EQ(c.length, 1023);
      } else {
        panodrv::SocketHandle owned = c.connection;
        panodrv::CloseSocket(owned);
      }
    }
  }
}

TEST(HttpRequestHostile, CameraThatBreaksOffGivesAFailureAndNoConnection) {
  const struct {
    const char* what;
    HttpScript script;
    std::vector<int> modes;
  } cases[] = {
      // Mode 1 would end after the first piece, before the reset.
      {"reset mid-answer", HttpScript().readRequest().send("HTTP/1.0 200 OK\r\nX: ").pause(30ms).reset(), {0}},
      {"reset before answering", HttpScript().readRequest().reset(), {0, 1}},
      {"closes at once", HttpScript().close(), {0, 1}},
      {"closes after the request", HttpScript().readRequest().close(), {0, 1}},
  };
  for (const auto& k : cases) {
    for (const int mode : k.modes) {
      HttpTestServer server(k.script);
      Request r;
      r.url = server.url("/");
      r.mode = mode;
      r.timeoutMs = 1000;
      const auto c = run(r);
      EXPECT_EQ(c.result, 0) << k.what << " mode " << mode;
      EXPECT_EQ(c.length, 0) << k.what << " mode " << mode;
      EXPECT_EQ(c.connection, kInvalidSocket) << k.what << " mode " << mode;
      EXPECT_TRUE(c.guardIntact()) << k.what;
      EXPECT_LT(c.elapsed, 900ms) << k.what;
    }
  }
}

TEST(HttpRequestHostile, ResetOnAHeldConnectionLeavesTheHandleToItsOwner) {
  HttpTestServer server(HttpScript().readRequest().send(httpAnswer("", false)).pause(30ms).reset());
  Request r;
  r.url = server.url("/io/motiondata.cgi");
  r.mode = panodrv::kHttpReadOnceKeepOpen;
  const auto a = run(r);
  ASSERT_EQ(a.result, 1);
  ASSERT_NE(a.connection, kInvalidSocket);
  r.connection = a.connection;
  const auto b = run(r);
  EXPECT_EQ(b.result, 0);
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.connection, a.connection);
  panodrv::SocketHandle owned = a.connection;
  panodrv::CloseSocket(owned);
}

// A camera that trickles its answer, each byte well inside the per-wait limit, would otherwise
// hold the caller until the buffer is full: 1023 waits. The whole answer gets the first wait and
// the receive time-out.
TEST(HttpRequestHostile, TricklingCameraIsCutOffAfterTheReceiveTimeout) {
  const std::string answer = httpAnswer(std::string(1000, 't'), false);
  HttpTestServer server(HttpScript().readRequest().sendInPieces(answer, 1, 20ms).hold());
  Request r;
  r.url = server.url("/");
  r.timeoutMs = 100;
  r.timeouts.receiveMs = 300;
  const auto c = run(r);
  EXPECT_EQ(c.result, 1);
  EXPECT_GT(c.length, 0);
  EXPECT_LT(c.length, static_cast<int32_t>(answer.size()));
  EXPECT_EQ(c.data(), answer.substr(0, static_cast<size_t>(c.length)));
  EXPECT_EQ(c.connection, kInvalidSocket);
  EXPECT_GE(c.elapsed, 300ms);
  EXPECT_LT(c.elapsed, 1000ms);
}

// A camera that accepts nothing: the listen queue is full and further connection attempts get no
// answer at all. The connect is bounded by the send time-out.
TEST(HttpRequestHostile, UnansweredConnectIsBoundedBySendTimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // Fill the accept queue.
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(s);
  }
  std::this_thread::sleep_for(20ms);

  Request r;
  r.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  r.timeouts.sendMs = 200;
  const auto c = run(r);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.connection, kInvalidSocket);
  EXPECT_GE(c.elapsed, 150ms);
  EXPECT_LT(c.elapsed, 1500ms);
  for (const int s : fillers) ::close(s);
  ::close(listener);
}

TEST(HttpRequestHostile, NoSocketAvailableFails) {
  HttpTestServer server;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  Request r;
  r.url = server.url("/");
  const auto c = run(r);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.connection, kInvalidSocket);
  EXPECT_EQ(c.length, 0);
}

TEST(HttpRequestHostile, NegativeWaitIsAFailureNotAnEndlessWait) {
  HttpTestServer server(HttpScript().readRequest().hold());
  Request r;
  r.url = server.url("/");
  r.timeoutMs = -1;
  const auto c = run(r);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.connection, kInvalidSocket);
  EXPECT_LT(c.elapsed, 1000ms);
}

// Camera classes call the client from several threads at once.
TEST(HttpRequestConcurrency, ParallelCallsKeepTheirOwnAnswers) {
  HttpTestServer server(HttpScript::answer(httpAnswer(std::string(900, 'q'))));
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        Request r;
        r.url = server.url("/t" + std::to_string(t));
        r.user = "u" + std::to_string(t);
        const auto c = run(r);
        if (c.result == 1 && c.data() == httpAnswer(std::string(900, 'q')) && c.guardIntact()) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 200);
  EXPECT_EQ(server.requests().size(), 200u);
}

}  // namespace
