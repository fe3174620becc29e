// The test server itself: scripts are used in order and stopping never waits for a script.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "request_call.h"
#include "tests/support/http_test_server.h"

namespace {

using namespace std::chrono_literals;
using devhost_test::HttpScript;
using devhost_test::HttpTestServer;
using devhost_test::httpAnswer;
using http_client_test::Request;
using http_client_test::run;

TEST(HttpTestServer, QueuedScriptsComeFirstThenTheDefault) {
  HttpTestServer server(HttpScript::answer(httpAnswer("default")));
  server.queueScript(HttpScript::answer(httpAnswer("first")));
  server.queueScript(HttpScript::answer(httpAnswer("second")));
  Request r;
  for (const char* body : {"first", "second", "default", "default"}) {
    r.url = server.url(std::string("/") + body);
    EXPECT_EQ(run(r).data(), httpAnswer(body));
  }
  server.setDefaultScript(HttpScript::answer(httpAnswer("changed")));
  EXPECT_EQ(run(r).data(), httpAnswer("changed"));
  EXPECT_EQ(server.connectionCount(), 5u);
  ASSERT_EQ(server.requests().size(), 5u);
  EXPECT_EQ(server.requests()[0].rfind("GET /first HTTP/1.0\r\n", 0), 0u);
}

TEST(HttpTestServer, StopEndsPausesAndHoldsAtOnce) {
  HttpTestServer server(HttpScript().readRequest().pause(60s).send("late"));
  server.queueScript(HttpScript().readRequest().hold());
  std::thread holding([&] {
    Request r;
    r.url = server.url("/");
    r.timeoutMs = 30000;
    run(r);
  });
  std::thread pausing([&] {
    Request r;
    r.url = server.url("/");
    r.timeoutMs = 30000;
    run(r);
  });
  ASSERT_TRUE(server.waitForRequests(2, 2s));
  const auto start = std::chrono::steady_clock::now();
  server.stop();
  holding.join();  // the clients see their connections closed
  pausing.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  server.stop();
}

}  // namespace
