// How fast the simulator feeds one MJPEG stream of pre-encoded pictures over loopback: the ceiling for
// benchmarks that put a client behind it. Reported per frame, with the CPU time of the whole process
// (the simulator's I/O threads and this reader).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "camsim/basic_auth.h"
#include "camsim/simulator.h"

namespace {

bool readExactly(int fd, char* buffer, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buffer + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void BM_MjpegStreamFromRing(benchmark::State& state) {
    camsim::Config config;
    config.password = "bench";
    config.fps = 0;
    config.width = 1280;
    config.height = 720;
    config.jpegBytes = static_cast<std::size_t>(state.range(0));
    config.ringFrames = 16;
    camsim::Simulator sim(config);
    sim.start();

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(sim.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("cannot connect to the simulator");
        ::close(fd);
        return;
    }
    const std::string request = "GET /mjpg/video.cgi?camera=0 HTTP/1.0\r\nAuthorization: Basic " +
                                camsim::base64Encode("admin:bench") + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);

    // Every picture has the same size, so every part has the same length after the response head.
    const std::size_t jpeg = sim.frames().typicalBytes();
    const std::string partHead = "--camsimframe\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 std::to_string(jpeg) + "\r\n\r\n";
    const std::size_t part = partHead.size() + jpeg + 2;
    std::string buffer(part, '\0');
    std::string head;
    char c = 0;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (!readExactly(fd, &c, 1)) {
            state.SkipWithError("stream did not start");
            ::close(fd);
            return;
        }
        head.push_back(c);
    }
    for (auto _ : state) {
        if (!readExactly(fd, buffer.data(), part)) {
            state.SkipWithError("stream ended");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(jpeg));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    ::close(fd);
    sim.stop();
}

BENCHMARK(BM_MjpegStreamFromRing)->Arg(100 * 1024)->Arg(20 * 1024)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
