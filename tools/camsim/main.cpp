// camsim: a simulated network camera on a loopback port, for demos, scripts and benchmarks.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

#include "camsim/simulator.h"

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: camsim [options]\n"
        "  --address A          listen address, loopback only (default 127.0.0.1)\n"
        "  --port N             listen port, 0 = any free port (default 0)\n"
        "  --user U             login user (default admin; or CAMSIM_USER)\n"
        "  --password P         login password (default empty; or CAMSIM_PASSWORD, which keeps it off\n"
        "                       the command line)\n"
        "  --camera NAME        camera personality: halocam or evolution (default halocam)\n"
        "  --fps N              MJPEG frames per second per stream, 0 = as fast as the client reads (default 25)\n"
        "  --width N --height N picture size (default 640x480)\n"
        "  --quality N          JPEG quality when no byte target is given (default 80)\n"
        "  --jpeg-bytes N       make every picture exactly N bytes\n"
        "  --ring N             pre-encode N pictures and send them in turn (no encoding while streaming)\n"
        "  --alarm-period-ms N  toggle the motion alarm every N ms (default 0 = never)\n"
        "  --motion-interval-ms N  repeat the motion state this often on open pushes (default 1000)\n"
        "  --input-hold-ms N    longest wait of an evolution input request (default 1000)\n"
        "  --threads N          I/O threads (default 2)\n"
        "  --duration S         stop after S seconds (default 0 = until SIGINT or SIGTERM)\n"
        "  --verbose            print every request (method, target, status)\n",
        out);
}

// Accepts a decimal number from 0 to max that fills the text, and leaves out untouched on failure.
// With max 65535, "8080" passes while "70000", "80x" and an empty text fail. A leading minus is
// refused first because strtoull would wrap "-1" to a huge value.
bool parseUnsigned(const char* text, unsigned long long max, unsigned long long& out) {
    if (!text || !*text || *text == '-') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // look like a bad number.
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// Exits with status 2 and does not return, so callers can go on as if their check had passed.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "camsim: %s\n", message.c_str());
    std::exit(2);
}

}  // namespace

// Reads the options, runs the simulator and uses the main thread as its clock: it toggles the
// alarm, watches the duration and waits for a stop signal.
int main(int argc, char** argv) {
    camsim::Config config;
    // The environment is read before the options, so --user and --password override it.
    if (const char* u = std::getenv("CAMSIM_USER")) config.user = u;
    if (const char* p = std::getenv("CAMSIM_PASSWORD")) config.password = p;
    unsigned long long alarmPeriodMs = 0;
    double durationS = 0.0;
    bool verbose = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        // Every option handled below takes a value. This test comes first, so an unknown option at
        // the end of the line is reported as lacking one.
        if (i + 1 >= argc) fail("option " + arg + " needs a value");
        const char* value = argv[++i];
        unsigned long long n = 0;
        // Each maximum fits the type the result is cast to, so the casts below lose nothing; a
        // port, for example, is at most 65535 and fills 16 bits.
        auto number = [&](unsigned long long max) {
            if (!parseUnsigned(value, max, n)) fail("bad value for " + arg);
            return n;
        };
        // For --motion-interval-ms and --threads a 0 is raised to 1; for --fps, --port and
        // --alarm-period-ms it keeps the special meaning given in the usage text.
        if (arg == "--address") config.address = value;
        else if (arg == "--port") config.port = static_cast<std::uint16_t>(number(65535));
        else if (arg == "--user") config.user = value;
        else if (arg == "--password") config.password = value;
        else if (arg == "--camera") config.personality = value;
        else if (arg == "--fps") config.fps = static_cast<unsigned>(number(100000));
        else if (arg == "--width") config.width = static_cast<unsigned>(number(8192));
        else if (arg == "--height") config.height = static_cast<unsigned>(number(8192));
        else if (arg == "--quality") config.jpegQuality = static_cast<unsigned>(number(100));
        else if (arg == "--jpeg-bytes") config.jpegBytes = static_cast<std::size_t>(number(64ull << 20));
        else if (arg == "--ring") config.ringFrames = static_cast<unsigned>(number(4096));
        else if (arg == "--alarm-period-ms") alarmPeriodMs = number(24ull * 3600 * 1000);
        else if (arg == "--motion-interval-ms")
            config.motionPushInterval = std::chrono::milliseconds(std::max<unsigned long long>(1, number(3600000)));
        else if (arg == "--input-hold-ms")
            config.inputHoldInterval = std::chrono::milliseconds(number(60000));
        else if (arg == "--threads") config.ioThreads = static_cast<unsigned>(std::max<unsigned long long>(1, number(64)));
        else if (arg == "--duration") {
            char* end = nullptr;
            durationS = std::strtod(value, &end);
            // Written as a negated comparison so that NaN is refused too. The upper bound also
            // rejects infinity and keeps the later conversion to clock ticks in range.
            if (*end != '\0' || !(durationS >= 0.0) || durationS > 1e7) fail("bad value for --duration");
        } else {
            usage(stderr);
            fail("unknown option " + arg);
        }
    }

    // Signals are taken synchronously below; every thread started from here on inherits the mask.
    std::signal(SIGPIPE, SIG_IGN);
    // Both signals must be blocked before the simulator starts threads. Otherwise one could be
    // delivered to a thread that has it unblocked, and its default action would end the process
    // without the orderly stop and the totals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        camsim::Simulator sim(config);
        // Installed before start(), so that no request can arrive ahead of it.
        if (verbose)
            sim.log().setObserver([](const camsim::LoggedRequest& r) {
                std::printf("request %s %s -> %u\n", r.method.c_str(), r.target.c_str(), r.status);
                std::fflush(stdout);
            });
        sim.start();
        std::printf("camsim listening on %s\n", sim.hostPort().c_str());
        std::printf("camsim camera %s, %ux%u, %zu bytes per picture, %u fps\n", config.personality.c_str(),
                    sim.frames().width(), sim.frames().height(), sim.frames().typicalBytes(), config.fps);
        // Output to a pipe is buffered in blocks; without the flush a script waiting for the
        // address would not see it yet.
        std::fflush(stdout);

        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        const bool forever = durationS == 0.0;
        // Goes through a floating-point duration so that fractions count: 0.25 gives 250 ms. With
        // a duration of 0 this equals the start time and is not used.
        const auto deadline = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(durationS));
        auto nextToggle = start + std::chrono::milliseconds(alarmPeriodMs);
        // Each pass first handles what is due and then sleeps until the next event, so below the
        // checks both the deadline and the next toggle lie ahead and the wait is positive.
        for (;;) {
            const auto now = clock::now();
            if (!forever && now >= deadline) break;
            if (alarmPeriodMs != 0 && now >= nextToggle) {
                const bool on = !sim.camera().alarm();
                sim.camera().setAlarm(on);
                std::printf("camsim alarm=%d\n", on ? 1 : 0);
                std::fflush(stdout);
                // Advances from the planned time and not from now, so the period does not drift.
                // With 500 ms and a wake-up delayed to 1200 ms, the toggles due at 500 and 1000
                // run back to back and the next is due at 1500.
                nextToggle += std::chrono::milliseconds(alarmPeriodMs);
                continue;
            }
            // Without a deadline the wait is cut into slices of an hour; an expired slice just
            // starts another pass.
            auto wakeAt = forever ? now + std::chrono::seconds(3600) : deadline;
            if (alarmPeriodMs != 0 && nextToggle < wakeAt) wakeAt = nextToggle;
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt - now);
            // Splits the wait for timespec, whose nanoseconds must stay below one second:
            // 2,500,000,000 ns becomes 2 s and 500,000,000 ns.
            timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
            // Returns the signal number, or -1 when the time is up or another signal interrupts
            // it; in that case the loop looks at the clock again.
            const int sig = sigtimedwait(&stopSignals, nullptr, &ts);
            if (sig == SIGINT || sig == SIGTERM) break;
        }

        // Stopped before the counters are read, so that the totals are taken after the shutdown.
        sim.stop();
        const camsim::Stats s = sim.stats();
        std::printf("camsim stopped: frames=%llu bytes=%llu snapshots=%llu requests=%zu\n",
                    static_cast<unsigned long long>(s.framesSent), static_cast<unsigned long long>(s.frameBytesSent),
                    static_cast<unsigned long long>(s.snapshotsSent), sim.log().total());
        std::fflush(stdout);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return 0;
}
