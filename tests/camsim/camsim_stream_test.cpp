// What the simulator streams: snapshots, the MJPEG multipart stream with its frame counter, byte-sized
// pictures for benchmarks, the motion-state push, and many connections at once with a clean stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "camsim/frame_source.h"
#include "camsim/simulator.h"
#include "jpeg_check.h"
#include "test_client.h"

using namespace std::chrono_literals;
using camsim_test::fetch;
using camsim_test::RawConnection;
using camsim_test::RequestOptions;

namespace {

constexpr char kUser[] = "viewer";
constexpr char kPassword[] = "frames";

// The tests copy this base and override what they need. The snapshot and MJPEG tests assert
// 320x240, so a new size here must be changed there too.
camsim::Config streamConfig() {
    camsim::Config c;
    c.user = kUser;
    c.password = kPassword;
    c.width = 320;
    c.height = 240;
    c.fps = 0;
    return c;
}

// The counters move when the server's write completes, which may be just after the client has the bytes.
template <class Pred>
bool eventually(Pred pred) {
    // The predicate runs before the clock is looked at, so a condition that already holds returns
    // without sleeping. Otherwise it is retried about every millisecond for up to 5 s.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

RequestOptions login() {
    RequestOptions o;
    o.login = std::make_pair(std::string(kUser), std::string(kPassword));
    return o;
}

// Reads `count` parts of an MJPEG stream with curl.
struct StreamRead {
    camsim_test::HttpResult result;
    std::vector<camsim_test::MultipartPart> parts;
    std::string boundary;
    std::string error;
};

// The stream has no end of its own, so the client ends it once `count` complete parts are in. One
// chunk from curl can complete several parts, so `parts` may hold more than `count`; callers check
// with ASSERT_GE before indexing.
StreamRead readStream(const camsim::Simulator& sim, const std::string& target, std::size_t count) {
    StreamRead s;
    RequestOptions o = login();
    // Splits the whole body again on each chunk, which is cheap enough for a handful of parts. A
    // layout error also ends the transfer, so a malformed stream fails at once and does not wait
    // for fetch's time-out.
    o.enough = [&](const std::string& body) {
        std::string error;
        return camsim_test::splitMultipart(body, "camsimframe", error).size() >= count || !error.empty();
    };
    s.result = fetch(sim.baseUrl() + target, o);
    s.boundary = camsim_test::boundaryOf(s.result.header("Content-Type").value_or(""));
    // Splits with the boundary the server declared, not the fixed one above. If the header and the
    // body disagree, `error` is set.
    s.parts = camsim_test::splitMultipart(s.result.body, s.boundary, s.error);
    return s;
}

TEST(CamsimSnapshot, IsOneDecodableJpegWithItsCounter) {
    camsim::Simulator sim(streamConfig());
    sim.start();
    // `n` is also the expected counter: a fresh simulator shows 0 in the first snapshot and 1 in
    // the second.
    for (std::uint64_t n = 0; n < 2; ++n) {
        const auto r = fetch(sim.baseUrl() + "/mjpg/snapshot.cgi?camera=6", login());
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
        EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
        const auto pic = camsim_test::decodeJpeg(r.body);
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->width, 320);
        EXPECT_EQ(pic->height, 240);
        EXPECT_EQ(camsim_test::readCounter(*pic), n);  // successive snapshots are new pictures
    }
    EXPECT_EQ(sim.stats().snapshotsSent, 2u);
    EXPECT_EQ(fetch(sim.baseUrl() + "/mjpg/snapshot.cgi?camera=zz", login()).status, 400);
}

TEST(CamsimMjpeg, StreamsMultipartJpegPartsWithRisingCounter) {
    camsim::Simulator sim(streamConfig());
    sim.start();
    const auto s = readStream(sim, "/mjpg/video.cgi?camera=23", 5);
    ASSERT_EQ(s.result.status, 200);
    EXPECT_EQ(s.result.header("Content-Type"), "multipart/x-mixed-replace; boundary=camsimframe");
    // An endless body has no total length to announce; only its parts carry a Content-Length.
    EXPECT_FALSE(s.result.header("Content-Length"));
    EXPECT_EQ(s.boundary, "camsimframe");
    EXPECT_EQ(s.error, "");
    ASSERT_GE(s.parts.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& part = s.parts[i];
        EXPECT_EQ(part.header("Content-Type"), "image/jpeg");
        EXPECT_EQ(part.header("Content-Length"), std::to_string(part.data.size()));
        const auto pic = camsim_test::decodeJpeg(part.data);
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->width, 320);
        // readCounter returns an optional, and nullopt never equals a number, so an illegible
        // counter fails here as well.
        EXPECT_EQ(camsim_test::readCounter(*pic), i);
    }
    // At least five, not exactly five: the server may have written more frames before it noticed
    // that the client had stopped.
    EXPECT_TRUE(eventually([&] { return sim.stats().framesSent >= 5; }));
    const auto logged = sim.log().withPath("/mjpg/video.cgi");
    // However many parts were sent, the stream is a single request and leaves a single log entry.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].param("camera"), "23");
}

TEST(CamsimMjpeg, PicturesHitTheByteTargetWithOrWithoutRing) {
    // Four pictures are read so that a ring of 3 wraps: the counters are 0, 1, 2, 0 with the ring
    // and 0, 1, 2, 3 without it. The test for a zero ring below also keeps `i % ring` from
    // dividing by zero.
    for (unsigned ring : {3u, 0u}) {
        SCOPED_TRACE(ring);
        camsim::Config c = streamConfig();
        c.width = 640;
        c.height = 480;
        c.jpegBytes = 100 * 1024;
        c.ringFrames = ring;
        camsim::Simulator sim(c);
        EXPECT_EQ(sim.frames().typicalBytes(), 100u * 1024);
        sim.start();
        const auto s = readStream(sim, "/mjpg/video.cgi?camera=0", 4);
        ASSERT_GE(s.parts.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            // The size must match to the byte, 102400, not just come close.
            EXPECT_EQ(s.parts[i].data.size(), 100u * 1024);
            const auto pic = camsim_test::decodeJpeg(s.parts[i].data);
            ASSERT_TRUE(pic);
            // A ring shows each picture's place in it; live pictures count on.
            EXPECT_EQ(camsim_test::readCounter(*pic), ring ? i % ring : i);
        }
    }
}

TEST(CamsimMjpeg, PaddingLeavesAnUnreachableTargetAlone) {
    camsim::Config c = streamConfig();
    camsim::FrameSource frames(c);
    // `auto` without a reference takes a copy, so the padding below works on the test's own bytes.
    auto jpeg = frames.frame(0)->data;
    const auto size = jpeg.size();
    EXPECT_FALSE(camsim::padJpeg(jpeg, size - 1));  // smaller than the picture
    // A JPEG comment segment takes at least four bytes, two for the marker and two for the length,
    // so three extra bytes cannot be filled.
    EXPECT_FALSE(camsim::padJpeg(jpeg, size + 3));  // no room for a segment
    // A refused call must leave the data as it was; the next step builds on the original size.
    EXPECT_EQ(jpeg.size(), size);
    // The segment length is a 16-bit field that counts itself, so one segment spans at most 65535
    // + 2 = 65537 bytes, less than the 70000 wanted.
    ASSERT_TRUE(camsim::padJpeg(jpeg, size + 70000));  // needs two comment segments
    EXPECT_EQ(jpeg.size(), size + 70000);
    EXPECT_TRUE(camsim_test::decodeJpeg(std::string(jpeg.begin(), jpeg.end())));
}

TEST(CamsimMjpeg, FrameRateIsPaced) {
    camsim::Config c = streamConfig();
    c.fps = 50;
    camsim::Simulator sim(c);
    sim.start();
    // The clock starts before the connection is made, so set-up and a slow machine can only
    // lengthen the measured time. That is why only a lower bound is checked, with 5 ms of slack
    // below the nominal 100 ms.
    const auto t0 = std::chrono::steady_clock::now();
    const auto s = readStream(sim, "/mjpg/video.cgi?camera=0", 6);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    ASSERT_GE(s.parts.size(), 6u);
    // Six frames at 50 per second span at least five periods of 20 ms.
    EXPECT_GE(elapsed, 95ms);
}

// Each test picks its own push interval, so `sim` stays null until the test calls start(). As a
// fixture member it outlives the connections declared in the test body.
class CamsimMotion : public ::testing::Test {
protected:
    void start(std::chrono::milliseconds interval) {
        camsim::Config c = streamConfig();
        c.motionPushInterval = interval;
        sim = std::make_unique<camsim::Simulator>(c);
        sim->start();
    }
    std::unique_ptr<camsim::Simulator> sim;
};

TEST_F(CamsimMotion, PushesTheAlarmOnAKeptConnectionAtOnceOnChange) {
    start(10s);  // longer than the test: only a state change can bring the later pushes
    RawConnection c(sim->port());
    ASSERT_TRUE(c.send(camsim_test::driverRequest("/io/motiondata.cgi", kUser, kPassword)));
    // The driver looks at its first read only: the header and the current state arrive together.
    const auto first = c.readSome(5s);
    // This catches only a closed connection. A time-out gives an empty string, which fails at the
    // status line check below.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << *first;
    EXPECT_EQ(first->find("Content-Length"), std::string::npos);
    const auto headEnd = first->find("\r\n\r\n");
    // Must stop the test here: npos + 4 wraps round to 3, and the comparison below would look at
    // the wrong text.
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_EQ(first->substr(headEnd + 4), "alarm=0\r\n");

    // Drops the alarm=0 of the first read. Left in place, it would satisfy the last readUntil
    // without anything new being read.
    c.clearReceived();
    sim->camera().setAlarm(true);
    EXPECT_TRUE(c.readUntil("alarm=1", 3s)) << c.received();
    c.clearReceived();
    sim->camera().setAlarm(false);
    EXPECT_TRUE(c.readUntil("alarm=0", 3s)) << c.received();
    // One logged request shows that all the pushes came over the kept connection.
    EXPECT_EQ(sim->log().withPath("/io/motiondata.cgi").size(), 1u);
}

TEST_F(CamsimMotion, RepeatsTheStateSoThatAWaitingReaderIsNeverStarved) {
    start(50ms);
    // Set before the client connects, so the state does not change while it listens. The three
    // lines expected below can then only be the current state and its repeats.
    sim->camera().setAlarm(true);
    RawConnection c(sim->port());
    ASSERT_TRUE(c.send(camsim_test::driverRequest("/io/motiondata.cgi", kUser, kPassword)));
    ASSERT_TRUE(c.readUntil("alarm=1\r\nalarm=1\r\nalarm=1\r\n", 5s)) << c.received();
    EXPECT_EQ(c.received().find("alarm=0"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return sim->stats().motionPushes >= 3; }));

    RawConnection refused(sim->port());
    ASSERT_TRUE(refused.send(camsim_test::driverRequest("/io/motiondata.cgi", kUser, "wrong")));
    // Waiting for the close also collects what arrives before it, so the reply can be examined
    // afterwards.
    EXPECT_TRUE(refused.waitForClose(5s));
    EXPECT_EQ(refused.received().rfind("HTTP/1.0 401", 0), 0u);
    EXPECT_EQ(refused.received().find("alarm="), std::string::npos);
}

TEST(CamsimServerLifecycle, ServesManyConnectionsAtOnceAndStopsWithThemOpen) {
    camsim::Config c = streamConfig();
    c.fps = 100;
    // Fewer I/O threads than the five connections held open below, so connections that each tied
    // up a thread would starve the rest.
    c.ioThreads = 3;
    auto sim = std::make_unique<camsim::Simulator>(c);
    sim->start();

    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<RawConnection>(sim->port()));
        ASSERT_TRUE(streams.back()->send(camsim_test::driverRequest("/mjpg/video.cgi?camera=" + std::to_string(i),
                                                                    kUser, kPassword)));
    }
    RawConnection motion(sim->port());
    ASSERT_TRUE(motion.send(camsim_test::driverRequest("/io/motiondata.cgi", kUser, kPassword)));
    RawConnection idle(sim->port());  // connected, never sends a request

    // CGI requests from several threads while the streams run.
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    // Four threads with five requests each make the 20 expected below. `t` is captured by copy
    // because the loop goes on changing it while the threads run.
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                if (fetch(sim->baseUrl() + "/com/ptz.cgi?camera=" + std::to_string(t) + "&rzoom=100", login()).status ==
                    200)
                    ++ok;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(ok.load(), 20);
    for (auto& s : streams) {
        s->clearReceived();
        EXPECT_TRUE(s->readUntil("--camsimframe", 5s));  // every stream is still flowing
    }
    EXPECT_TRUE(motion.readUntil("alarm=0", 5s));
    // Only the three MJPEG streams count; the motion connection and the idle one are open too.
    EXPECT_EQ(sim->stats().openStreams, 3u);

    // Stopping closes every connection (the idle one included, long before its idle time-out) and joins.
    const auto t0 = std::chrono::steady_clock::now();
    sim->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    // Frames already on their way are read and thrown in with the rest before the close shows,
    // hence a time-out here as well.
    for (auto& s : streams) EXPECT_TRUE(s->waitForClose(5s));
    EXPECT_TRUE(motion.waitForClose(5s));
    EXPECT_TRUE(idle.waitForClose(5s));
    EXPECT_EQ(sim->stats().openStreams, 0u);
    // Destroys a simulator that has already been stopped, while the client objects still exist.
    sim.reset();
}

TEST(CamsimServerLifecycle, ConnectionsBeyondTheLimitAreClosed) {
    camsim::Config c = streamConfig();
    c.maxConnections = 2;
    camsim::Simulator sim(c);
    sim.start();
    RawConnection a(sim.port()), b(sim.port());
    ASSERT_TRUE(a.send(camsim_test::driverRequest("/io/motiondata.cgi", kUser, kPassword)));
    ASSERT_TRUE(b.send(camsim_test::driverRequest("/io/motiondata.cgi", kUser, kPassword)));
    // An answer on both connections proves that they were accepted and hold the two places before
    // the third one connects. The motion push keeps them open.
    ASSERT_TRUE(a.readUntil("alarm=0", 5s));
    ASSERT_TRUE(b.readUntil("alarm=0", 5s));
    RawConnection third(sim.port());
    // The refusal shows as a close after a successful connect; a failed connect would throw in the
    // constructor.
    EXPECT_TRUE(third.waitForClose(5s));
    // Once one closes, a new connection is served again.
    a.close();
    bool served = false;
    // The server learns of the closed connection a little later, so early attempts may still be
    // turned away. Each failure is followed by a 20 ms pause.
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
        RawConnection next(sim.port());
        // The result of send is ignored because a refused connection may already be closed; only
        // the reply decides.
        next.send(camsim_test::driverRequest("/admin/setparam.cgi?x=1", kUser, kPassword));
        served = next.readUntil("x=1", 2s);
        if (!served) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
}

}  // namespace
