// One camera CGI GET on a fresh loopback connection: the plugin's own client against libcurl's
// easy interface, fetching the same 1 KiB answer (with Content-Length) from the same server.
// BM_HttpRequestVsCurl alternates the two in every iteration and reports ratio = ours / curl.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "panodrv/http_request.h"
#include "tests/support/http_test_server.h"

namespace {

using devhost_test::HttpScript;
using devhost_test::HttpTestServer;
using devhost_test::httpAnswer;

const std::string kBody(1024, 'b');
const std::string kPath = "/admin/getparam.cgi?cameraname&macaddress&softwareversion&hwmodel";

// The server is built on the first call and shared by every later one, so both clients fetch the
// same answer from one instance.
HttpTestServer& server() {
  static HttpTestServer s(HttpScript::answer(httpAnswer(kBody)));
  return s;
}

struct HttpRequestClient {
  std::string url = server().url(kPath);
  char buffer[2048];

  void fetch() {
    // length goes in as the buffer's capacity and comes back as head plus body, so the 1024-byte
    // body leaves 1024 bytes of the buffer for the answer head.
    int32_t length = sizeof buffer;
    int32_t headerLength = 0;
    panodrv::SocketHandle connection = panodrv::kInvalidSocket;
    const int result = panodrv::HttpRequest(url.c_str(), "admin", "admin", buffer, &length, &headerLength,
                                            &connection, panodrv::kHttpReadUntilComplete, 1, 2000);
    if (result != 1 || length - headerLength != static_cast<int32_t>(kBody.size()))
      throw std::runtime_error("HttpRequest fetch failed");
  }
};

struct CurlClient {
  CURL* curl = curl_easy_init();
  std::string url = server().url(kPath);
  char buffer[2048];
  size_t received = 0;

  // libcurl aborts a transfer when the callback returns less than it was given, so this returns n
  // even when the buffer is full. received stops at the buffer's size, so room can't go below
  // zero: with 1000 bytes held and 1500 arriving, 1048 are copied, received becomes 2048, and
  // fetch rejects the answer by its size.
  static size_t write(char* data, size_t size, size_t count, void* self) {
    auto* c = static_cast<CurlClient*>(self);
    const size_t n = size * count;
    const size_t room = sizeof c->buffer - c->received;
    std::memcpy(c->buffer + c->received, data, n < room ? n : room);
    c->received += n < room ? n : room;
    return n;
  }

  CurlClient() {
    if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);  // a fresh connection every fetch
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_USERPWD, "admin:admin");
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlClient::write);
    // The handle keeps this raw pointer, so the object must stay at the address where it was
    // built.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  }
  ~CurlClient() { curl_easy_cleanup(curl); }

  // The options set in the constructor stay on the handle between fetches; only received must go
  // back to zero, because write appends at that offset.
  void fetch() {
    received = 0;
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200 || received != kBody.size())
      throw std::runtime_error("curl fetch failed");
  }
};

void BM_HttpRequestGet(benchmark::State& state) {
  HttpRequestClient client;
  for (auto _ : state) client.fetch();
}

void BM_CurlEasyGet(benchmark::State& state) {
  CurlClient client;
  for (auto _ : state) client.fetch();
}

// Alternating the clients exposes both to much the same machine load. Each total is divided by the
// iteration count, so 150 us against 100 us reports a ratio of 1.5, while the benchmark's own time
// per iteration covers both fetches.
void BM_HttpRequestVsCurl(benchmark::State& state) {
  HttpRequestClient ours;
  CurlClient curl;
  using Clock = std::chrono::steady_clock;
  Clock::duration oursTime{}, curlTime{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours.fetch();
    auto t1 = Clock::now();
    curl.fetch();
    auto t2 = Clock::now();
    oursTime += t1 - t0;
    curlTime += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double oursUs = std::chrono::duration<double, std::micro>(oursTime).count() / n;
  const double curlUs = std::chrono::duration<double, std::micro>(curlTime).count() / n;
  state.counters["httprequest_us"] = oursUs;
  state.counters["curl_us"] = curlUs;
  state.counters["ratio"] = curlUs > 0 ? oursUs / curlUs : 0;
}

BENCHMARK(BM_HttpRequestGet)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_CurlEasyGet)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_HttpRequestVsCurl)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The clients are locals of the benchmark functions, so their curl handles are gone before the
  // server stops and libcurl's global state is released.
  server().stop();
  curl_global_cleanup();
  return 0;
}
