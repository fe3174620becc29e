// MJPEG throughput of the "Web based" plugin: the multipart parser alone, and the whole plugin
// reading 100 KiB pictures from a loopback camera into the frame callback.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/protocol_abi.h"
#include "multipart_parser.h"

namespace {

constexpr size_t kPicture = 100 * 1024;

std::string partsOf(int count, bool withLength) {
  std::string body(kPicture, 'j');
  body[0] = '\xFF';
  body[1] = '\xD8';
  std::string stream;
  for (int i = 0; i < count; ++i) {
    stream += "--frame\r\nContent-Type: image/jpeg\r\n";
    if (withLength) stream += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    stream += "\r\n" + body + "\r\n";
  }
  return stream;
}

bool countPart(void* context, const uint8_t* data, size_t size) {
  benchmark::DoNotOptimize(data);
  *static_cast<size_t*>(context) += size;
  return true;
}

// Parser fed in the blocks libcurl hands over; items are pictures.
void BM_ParseMultipart(benchmark::State& state) {
  const bool withLength = state.range(0) != 0;
  const std::string stream = partsOf(64, withLength);
  const size_t block = 512 * 1024;
  size_t bytes = 0;
  for (auto _ : state) {
    webproto::MultipartParser parser("frame", 16u << 20, &countPart, &bytes);
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
    for (size_t at = 0; at < stream.size(); at += block) parser.feed(p + at, std::min(block, stream.size() - at));
  }
  state.SetItemsProcessed(state.iterations() * 64);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.SetLabel(withLength ? "with Content-Length" : "delimiter search");
}
BENCHMARK(BM_ParseMultipart)->Arg(1)->Arg(0);

// A camera on loopback that streams pictures as fast as the socket takes them.
class Camera {
 public:
  Camera() : stream_(partsOf(16, true)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Camera() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    char request[4096];
    (void)!::recv(fd, request, sizeof request, 0);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
    bool ok = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    while (ok && !stop_) {
      for (size_t at = 0; ok && at < stream_.size();) {
        const ssize_t n = ::send(fd, stream_.data() + at, stream_.size() - at, MSG_NOSIGNAL);
        ok = n > 0;
        if (ok) at += static_cast<size_t>(n);
      }
    }
    ::close(fd);
  }
  std::string stream_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::atomic<int64_t> gPictures{0};

int32_t DH_STDCALL onFrame(const uint8_t* data, int32_t length, int32_t, int32_t, void*, int32_t) {
  benchmark::DoNotOptimize(data);
  benchmark::DoNotOptimize(length);
  gPictures.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

// Pictures from socket to frame callback; CPU time is the whole process's (reader and camera).
void BM_PluginMjpegToFrameCallback(benchmark::State& state) {
  void* module = dlopen(WEBPROTO_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    state.SkipWithError("webproto.so not found");
    return;
  }
  ProtocolFunctionTable table{};
  bindProtocolTable(table, [module](const char* name) { return dlsym(module, name); });
  Camera camera;
  ProtocolHandle h = protocolSlot<PCreateProtocolFn>(table, kSlotPCreateProtocol)(
      0x0100007f, 0, "u", "p", "http://127.0.0.1/mjpg/video.cgi", camera.port(), 0, &onFrame, 0, nullptr);
  if (protocolSlot<PHandleOnlyFn>(table, kSlotPConnect)(h) != 0) {
    state.SkipWithError("stream did not open");
  }
  constexpr int kBatch = 100;
  for (auto _ : state) {
    const int64_t target = gPictures.load() + kBatch;
    while (gPictures.load(std::memory_order_relaxed) < target) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBatch * kPicture));
  protocolSlot<PHandleOnlyFn>(table, kSlotPQuit)(h);
  dlclose(module);
}
BENCHMARK(BM_PluginMjpegToFrameCallback)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
