// The simulator's HTTP side: login check, the Halocam CGI answers and their effect on the camera state,
// requests written the way the camera driver writes them, the request log, and malformed input.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "camsim/basic_auth.h"
#include "camsim/simulator.h"
#include "test_client.h"

using namespace std::chrono_literals;
using camsim_test::fetch;
using camsim_test::RawConnection;
using camsim_test::RequestOptions;

namespace {

constexpr char kUser[] = "operator";
constexpr char kPassword[] = "pa:ss";  // a colon inside the password must survive the user:password split

// Base settings for the tests here, with a small picture. Tests change single fields of the
// returned copy; the address and port keep their defaults unless a test sets them.
camsim::Config smallConfig() {
    camsim::Config c;
    c.user = kUser;
    c.password = kPassword;
    c.width = 160;
    c.height = 120;
    return c;
}

// Gives each test its own running simulator, so camera state and log start fresh. Tests talk to it
// over HTTP through url and login, then inspect the effect directly through sim.
class CamsimServer : public ::testing::Test {
protected:
    void SetUp() override { startWith(smallConfig()); }

    // Also called by tests that need other limits, replacing the simulator from SetUp. The old one
    // is destroyed before the new one is built, so references to its camera or log must not be
    // kept across this call.
    void startWith(const camsim::Config& config) {
        sim.reset();
        sim = std::make_unique<camsim::Simulator>(config);
        sim->start();
    }

    // Asks the current simulator for its base each time, so the result stays right after
    // startWith. The target begins with a slash and may carry a query.
    std::string url(const std::string& target) const { return sim->baseUrl() + target; }

    static RequestOptions login() {
        RequestOptions o;
        o.login = std::make_pair(std::string(kUser), std::string(kPassword));
        return o;
    }

    std::unique_ptr<camsim::Simulator> sim;
};

TEST_F(CamsimServer, LoginIsCheckedOnEveryRequest) {
    // Encodes "operator:pa:ss", where only the first colon separates user from password. The wrong
    // password "pa" below stops at the second colon, so a check that cut the password there would
    // let it in.
    const std::string good = camsim::base64Encode(std::string(kUser) + ":" + kPassword);
    struct Case {
        const char* what;
        std::string authorization;  // empty: no header
        long status;
    } cases[] = {
        {"no login", "", 401},
        {"right login", "Basic " + good, 200},
        {"scheme in lower case", "basic " + good, 200},
        {"wrong password", "Basic " + camsim::base64Encode(std::string(kUser) + ":pa"), 401},
        {"wrong user", "Basic " + camsim::base64Encode(std::string("admin:") + kPassword), 401},
        {"user without colon", "Basic " + camsim::base64Encode(kUser), 401},
        {"not Base64", "Basic @@@@", 401},
        {"other scheme", "Digest username=\"operator\"", 401},
    };
    int accepted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RequestOptions o;
        // The header is written by hand instead of through the login option, because several cases
        // need a scheme or value that a normal login would not produce.
        if (!c.authorization.empty()) o.headers.push_back("Authorization: " + c.authorization);
        const auto r = fetch(url("/com/ptz.cgi?camera=0&rzoom=100"), o);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 401) {
            // Must be an ASSERT, as the next line dereferences the result.
            ASSERT_TRUE(r.header("WWW-Authenticate"));
            EXPECT_EQ(r.header("WWW-Authenticate")->rfind("Basic ", 0), 0u);
        } else {
            ++accepted;
        }
    }
    // Refused requests must not move the camera.
    EXPECT_EQ(sim->camera().ptz(0).moves, static_cast<unsigned>(accepted));

    // Unknown paths are hidden behind the login too.
    EXPECT_EQ(fetch(url("/no/such.cgi")).status, 401);
    EXPECT_EQ(fetch(url("/no/such.cgi"), login()).status, 404);
}

TEST_F(CamsimServer, HalocamCgiAnswersAndStateChanges) {
    // The requests run in this order against one camera, and the checks after the loop look at
    // their combined effect. A refused request must therefore leave no trace in the state either.
    struct Case {
        const char* target;
        long status;
    } cases[] = {
        {"/presets/viewpreset.cgi?camera=0&num=1", 200},
        {"/presets/viewpreset.cgi?camera=0&num=0", 400},
        {"/presets/viewpreset.cgi?camera=x&num=1", 400},
        {"/presets/viewpreset.cgi?camera=0", 400},
        {"/admin/setpreset.cgi?camera=2&num=3&used=1", 200},
        {"/admin/setpreset.cgi?camera=2&num=4&used=7", 400},
        {"/admin/setparam.cgi?mounttype=0", 200},
        {"/admin/setparam.cgi", 400},
        {"/com/ptz.cgi?camera=0&rzoom=-100", 200},
        {"/com/ptz.cgi?camera=1&rtilt=2.0&rpan=-2.0", 200},
        {"/com/ptz.cgi?camera=-1&rtilt=0.0&rpan=0.0", 200},
        {"/com/ptz.cgi?camera=0&rpan=abc", 400},
        {"/com/ptz.cgi?camera=0&rpan=1e999", 400},
        {"/com/ptz.cgi?camera=0", 400},
        {"/mjpg/other.cgi", 404},
        {"/admin/getparam.cgi?hwmodel", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(fetch(url(c.target), login()).status, c.status);
    }
    auto& cam = sim->camera();
    // Preset 1 was accepted, and the refused requests after it did not replace that number.
    EXPECT_EQ(cam.lastViewedPreset(0), 1);
    EXPECT_TRUE(cam.preset(2, 3).has_value());
    // The request for preset 4 had used=7, which is neither 0 nor 1, and was refused with 400.
    EXPECT_FALSE(cam.preset(2, 4).has_value());
    EXPECT_EQ(cam.param("mounttype"), "0");
    EXPECT_DOUBLE_EQ(cam.ptz(0).zoom, -100.0);
    // Of the four moves sent to camera 0, just rzoom=-100 is valid: abc is no number, 1e999
    // exceeds the range of a double, and the last names no axis.
    EXPECT_EQ(cam.ptz(0).moves, 1u);  // the refused moves did not count
    EXPECT_DOUBLE_EQ(cam.ptz(1).pan, -2.0);
    EXPECT_DOUBLE_EQ(cam.ptz(1).tilt, 2.0);
    // Camera -1 is accepted by the move request and has a move count of its own.
    EXPECT_EQ(cam.ptz(-1).moves, 1u);

    EXPECT_EQ(fetch(url("/admin/setparam.cgi?mounttype=1"), login()).body, "mounttype=1\r\n");

    // A valid login and a valid target, so the method alone causes the refusal. The count stays at
    // 1.
    RequestOptions post = login();
    post.method = "POST";
    const auto r = fetch(url("/com/ptz.cgi?camera=0&rzoom=5"), post);
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.header("Allow"), "GET");
    EXPECT_EQ(cam.ptz(0).moves, 1u);
}

TEST_F(CamsimServer, PresetsKeepAndRestoreThePosition) {
    auto& cam = sim->camera();
    ASSERT_EQ(fetch(url("/com/ptz.cgi?camera=0&rpan=4.0"), login()).status, 200);
    ASSERT_EQ(fetch(url("/admin/setpreset.cgi?camera=0&num=2&used=1"), login()).status, 200);
    // Moves both axes away from the saved view, so finding pan 4.0 and tilt 0.0 afterwards shows
    // that viewing the preset restored them.
    ASSERT_EQ(fetch(url("/com/ptz.cgi?camera=0&rpan=6.0&rtilt=-1"), login()).status, 200);
    ASSERT_EQ(fetch(url("/presets/viewpreset.cgi?camera=0&num=2"), login()).status, 200);
    EXPECT_DOUBLE_EQ(cam.ptz(0).pan, 4.0);
    EXPECT_DOUBLE_EQ(cam.ptz(0).tilt, 0.0);

    // A preset set through the API behaves like one saved over HTTP.
    camsim::Preset p;
    // Zoom was not touched over HTTP in this test, so the 30 found later must come from this
    // preset.
    p.position.zoom = 30;
    cam.setPreset(0, 5, p);
    ASSERT_EQ(fetch(url("/presets/viewpreset.cgi?camera=0&num=5"), login()).status, 200);
    EXPECT_DOUBLE_EQ(cam.ptz(0).zoom, 30.0);

    // With used=0 the same request that saved the preset removes it.
    ASSERT_EQ(fetch(url("/admin/setpreset.cgi?camera=0&num=2&used=0"), login()).status, 200);
    EXPECT_FALSE(cam.preset(0, 2).has_value());
    // Viewing a preset that does not exist is remembered but leaves the view where it is.
    ASSERT_EQ(fetch(url("/presets/viewpreset.cgi?camera=0&num=2"), login()).status, 200);
    EXPECT_EQ(cam.lastViewedPreset(0), 2);
    EXPECT_DOUBLE_EQ(cam.ptz(0).zoom, 30.0);
}

TEST_F(CamsimServer, DriverStyleRequestsAreServed) {
    // The driver sends PTZ moves without reading the answer and closes at once: the move must still land.
    {
        RawConnection c(sim->port());
        ASSERT_TRUE(c.send(camsim_test::driverRequest("/com/ptz.cgi?camera=0&rtilt=0.0&rpan=-2.0", kUser, kPassword)));
    }
    // No answer was read, so the log entry is the sign that the request was handled. The pan check
    // relies on the move being applied by the time the entry appears.
    ASSERT_TRUE(sim->log().waitFor([](const camsim::LoggedRequest& r) { return r.path == "/com/ptz.cgi"; }, 5s));
    EXPECT_DOUBLE_EQ(sim->camera().ptz(0).pan, -2.0);

    // An answer the driver does read: HTTP/1.0, complete by Content-Length, then closed by the camera.
    RawConnection c(sim->port());
    ASSERT_TRUE(c.send(camsim_test::driverRequest("/admin/setparam.cgi?mounttype=0", kUser, kPassword)));
    // Waiting for the close first makes sure the whole answer has been received before it is taken
    // apart.
    EXPECT_TRUE(c.waitForClose(5s));
    const std::string& answer = c.received();
    EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer;
    // "mounttype=0" has 11 characters, and the line end adds 2, which makes 13.
    EXPECT_NE(answer.find("Content-Length: 13\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 13), "mounttype=0\r\n");

    const auto logged = sim->log().withPath("/admin/setparam.cgi");
    ASSERT_EQ(logged.size(), 1u);
    // The version is logged as major times ten plus minor: 10 stands for HTTP/1.0, and 11 in the
    // next test for HTTP/1.1.
    EXPECT_EQ(logged[0].version, 10u);
    EXPECT_EQ(logged[0].header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt; DTS Agent;)");
    EXPECT_EQ(logged[0].header("proxy-connection"), "Keep-Alive");
}

TEST_F(CamsimServer, LogRecordsEachRequest) {
    // Taken from the system clock, like the logged time, so that the two readings around the
    // requests can bracket it.
    const auto before = std::chrono::system_clock::now();
    RequestOptions post = login();
    post.method = "POST";
    post.body = std::string(4000, 'x');  // large enough for curl to ask "Expect: 100-continue"
    EXPECT_EQ(fetch(url("/com/ptz.cgi?camera=3&rpan=1.5"), post).status, 405);
    EXPECT_EQ(fetch(url("/presets/viewpreset.cgi?camera=1&num=4")).status, 401);
    const auto after = std::chrono::system_clock::now();

    const auto entries = sim->log().snapshot();
    // Refused requests are logged as well: one 405 and one 401, oldest first.
    ASSERT_EQ(entries.size(), 2u);
    const auto& e = entries[0];
    EXPECT_EQ(e.method, "POST");
    EXPECT_EQ(e.target, "/com/ptz.cgi?camera=3&rpan=1.5");
    EXPECT_EQ(e.path, "/com/ptz.cgi");
    EXPECT_EQ(e.query, "camera=3&rpan=1.5");
    EXPECT_EQ(e.param("camera"), "3");
    EXPECT_EQ(e.param("rpan"), "1.5");
    // A parameter missing from the query gives an empty result instead of an empty string.
    EXPECT_FALSE(e.param("rzoom"));
    EXPECT_EQ(e.version, 11u);
    EXPECT_EQ(e.body.size(), 4000u);
    EXPECT_EQ(e.header("authorization"), "Basic " + camsim::base64Encode(std::string(kUser) + ":" + kPassword));
    EXPECT_EQ(e.status, 405u);
    EXPECT_GE(e.time, before);
    EXPECT_LE(e.time, after);
    EXPECT_EQ(entries[1].status, 401u);
    EXPECT_FALSE(entries[1].header("Authorization"));
}

TEST_F(CamsimServer, LogDropsTheOldestBeyondItsCapacity) {
    auto config = smallConfig();
    config.logCapacity = 3;
    startWith(config);
    // Five requests with room for three: 1 and 2 drop out, 3 to 5 stay, and the oldest entry left
    // has num=3. The total still counts all 5.
    for (int i = 1; i <= 5; ++i) fetch(url("/presets/viewpreset.cgi?camera=0&num=" + std::to_string(i)), login());
    const auto entries = sim->log().snapshot();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.front().param("num"), "3");
    EXPECT_EQ(sim->log().total(), 5u);
}

TEST_F(CamsimServer, MalformedOrOversizedRequestsAreRefused) {
    auto config = smallConfig();
    config.maxBodyBytes = 1000;
    startWith(config);

    RequestOptions post = login();
    post.method = "POST";
    post.body = std::string(5000, 'y');
    // The login is valid and the body of 5000 bytes exceeds the limit of 1000, so the size is what
    // gets refused.
    EXPECT_EQ(fetch(url("/admin/setparam.cgi?a=1"), post).status, 413);

    // These go out as raw bytes, since an HTTP client library would not send them in this form.
    // None carries a login, so getting these codes instead of 401 shows that they are decided
    // before the login check.
    struct Case {
        const char* what;
        std::string bytes;
        const char* answer;
    } cases[] = {
        {"garbage", "GARBAGE\r\n\r\n", "HTTP/1.1 400"},
        {"bad header line", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.1 400"},
        {"endless header", "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        // Refused on the header alone, without waiting for a body that may never come.
        {"declared body too large", "POST /admin/setparam.cgi HTTP/1.1\r\nHost: x\r\nContent-Length: 999999\r\n\r\n",
         "HTTP/1.1 413"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection raw(sim->port());
        // The result is not checked, because the server may answer and close before it has taken
        // all the bytes. What counts is the answer.
        raw.send(c.bytes);
        EXPECT_TRUE(raw.waitForClose(5s));
        EXPECT_EQ(raw.received().rfind(c.answer, 0), 0u) << raw.received();
    }
    // The server is still serving.
    EXPECT_EQ(fetch(url("/admin/setparam.cgi?a=1"), login()).status, 200);
}

TEST(CamsimSetup, RefusesNonLoopbackAddressesAndUnknownCameras) {
    for (const char* address : {"0.0.0.0", "192.168.1.10", "::", "not-an-address"}) {
        SCOPED_TRACE(address);
        camsim::Config c = smallConfig();
        c.address = address;
        // Building the simulator with a bad address must succeed; the refusal comes from start. An
        // unknown camera, in contrast, is refused by the constructor below.
        camsim::Simulator sim(c);
        EXPECT_THROW(sim.start(), std::runtime_error);
    }
    camsim::Config c = smallConfig();
    c.personality = "no-such-camera";
    // The braces matter: with parentheses this would be read as the declaration of a new variable
    // c, and the prepared settings would not be used.
    EXPECT_THROW(camsim::Simulator{c}, std::runtime_error);

    // A port already taken is reported, not ignored.
    camsim::Simulator first(smallConfig());
    first.start();
    // Starts again from good settings, so that the unknown camera name can't be the reason for the
    // exception below.
    c = smallConfig();
    // The first simulator is still running and holds this port, so the second one has to fail in
    // start.
    c.port = first.port();
    camsim::Simulator second(c);
    EXPECT_THROW(second.start(), std::runtime_error);
}

}  // namespace
