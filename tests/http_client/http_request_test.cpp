// Request text, URL handling, credentials and the normal ways an answer ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "panodrv/http_request.h"
#include "request_call.h"
#include "tests/support/http_test_server.h"
#include "tests/support/localhost_name.h"

namespace {

using namespace std::chrono_literals;
using devhost_test::HttpScript;
using devhost_test::HttpTestServer;
using devhost_test::httpAnswer;
using http_client_test::Request;
using http_client_test::run;
using panodrv::kInvalidSocket;

const char kFixedLines[] =
    "Accept-Language: en\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Cache-Control: no-cache\r\n"
    "Proxy-Connection: Keep-Alive\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt; DTS Agent;)\r\n";
const char kTrailingLines[] =
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Accept: image/gif, image/x-bitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
    "application/vnd.ms-excel, application/msword, application/x-comet, */*\r\n"
    "\r\n";

std::string expectedRequest(const std::string& path, const std::string& authorization) {
  std::string text = "GET " + path + " HTTP/1.0\r\n";
  if (!authorization.empty()) text += "Authorization: Basic " + authorization + "\r\n";
  return text + kFixedLines + "Host: 127.0.0.1\r\n" + kTrailingLines;
}

std::string authorizationOf(const std::string& request) {
  const std::string key = "Authorization: Basic ";
  const size_t at = request.find(key);
  if (at == std::string::npos) return "<none>";
  return request.substr(at + key.size(), request.find("\r\n", at) - at - key.size());
}

std::string decodeBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "<invalid>";
  size_t pad = 0;
  while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// True inside a network namespace that has nothing but loopback, where a failing name lookup
// cannot reach a real name server.
bool onlyLoopback() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool other = false;
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if ((i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK)) other = true;
  ::freeifaddrs(list);
  return !other;
}

// Makes one request with readAnswer 0 and answers the text the server recorded.
std::string requestTextFor(HttpTestServer& server, const std::string& url, const std::string& user,
                           const std::string& password) {
  const size_t before = server.requests().size();
  Request r;
  r.url = url;
  r.user = user;
  r.password = password;
  r.readAnswer = 0;
  const auto c = run(r);
  EXPECT_EQ(c.result, 1) << url;
  if (!server.waitForRequests(before + 1, 2s)) return "<no request>";
  return server.requests().back();
}

TEST(HttpRequestText, IsSentLineByLineWithCredential) {
  HttpTestServer server;
  const std::string path = "/admin/getparam.cgi?cameraname&macaddress&softwareversion&hwmodel";
  EXPECT_EQ(requestTextFor(server, server.url(path), "admin", "secret"),
            expectedRequest(path, "YWRtaW46c2VjcmV0"));
  // Without a user there is no Authorization line, even with a password.
  EXPECT_EQ(requestTextFor(server, server.url("/analytics/setanalyticsconfig.cgi?motionmode=2"), "", "secret"),
            expectedRequest("/analytics/setanalyticsconfig.cgi?motionmode=2", ""));
  // The path is sent as given, and a bare host asks for the root.
  EXPECT_EQ(requestTextFor(server, server.url("/a%20b/../c?x=<1>&y"), "", ""), expectedRequest("/a%20b/../c?x=<1>&y", ""));
  EXPECT_EQ(requestTextFor(server, server.url(""), "", ""), expectedRequest("/", ""));
}

TEST(HttpRequestText, SchemeInCapitalsIsAccepted) {
  HttpTestServer server;
  std::string url = server.url("/x");
  url.replace(0, 4, "HtTP");
  EXPECT_EQ(requestTextFor(server, url, "", ""), expectedRequest("/x", ""));
}

TEST(HttpRequestText, CredentialInUrlReplacesTheArguments) {
  HttpTestServer server;
  const std::string port = std::to_string(server.port());
  const struct {
    std::string url, user, password, joined;
  } cases[] = {
      {"http://cam:pw@127.0.0.1:" + port + "/p", "other", "other", "cam:pw"},
      // Only a user before "@": the password argument stays.
      {"http://cam@127.0.0.1:" + port + "/p", "other", "argpw", "cam:argpw"},
      {"http://cam:@127.0.0.1:" + port + "/p", "other", "argpw", "cam:"},
      // An empty credential part leaves no user, so no Authorization line.
      {"http://@127.0.0.1:" + port + "/p", "other", "argpw", ""},
  };
  for (const auto& c : cases) {
    const std::string text = requestTextFor(server, c.url, c.user, c.password);
    if (c.joined.empty()) {
      EXPECT_EQ(authorizationOf(text), "<none>") << c.url;
    } else {
      EXPECT_EQ(decodeBase64(authorizationOf(text)), c.joined) << c.url;
    }
    EXPECT_NE(text.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << c.url;
  }
}

TEST(HttpRequestText, BasicCredentialEncodesTheWholeJoinedText) {
  HttpTestServer server;
  const struct {
    std::string user, password, credential;
  } cases[] = {
      {"a", "", "YTo="},      // 2 characters joined: one end mark
      {"ab", "", "YWI6"},     // 3: none
      {"abc", "", "YWJjOg=="},  // 4: two
      {"user", "pass", "dXNlcjpwYXNz"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(authorizationOf(requestTextFor(server, server.url("/"), c.user, c.password)), c.credential) << c.user;

  // Long logins must reach the camera whole: an encoding cut short would be refused.
  for (const size_t half : {40u, 60u, 300u, 511u}) {
    const std::string user(half, 'u'), password(half, 'p');
    const std::string credential = authorizationOf(requestTextFor(server, server.url("/"), user, password));
    EXPECT_EQ(credential.size(), (2 * half + 1 + 2) / 3 * 4) << half;
    EXPECT_EQ(decodeBase64(credential), user + ":" + password) << half;
  }
}

// The text a caller passes is limited, and the URL must name a plain-HTTP host with a port.
TEST(HttpRequestRefusals, NothingIsOpenedAndTheHandleIsUntouched) {
  HttpTestServer server;
  const std::string port = std::to_string(server.port());
  const std::string longPath(1024 - server.url("/").size(), 'a');
  const struct {
    const char* what;
    std::string url, user, password;
  } cases[] = {
      {"empty url", "", "", ""},
      {"1025 characters", server.url("/" + longPath + "b"), "", ""},
      {"user of 512", server.url("/"), std::string(512, 'u'), ""},
      {"password of 512", server.url("/"), "u", std::string(512, 'p')},
      {"https", "https://127.0.0.1:" + port + "/", "", ""},
      {"ftp", "ftp://127.0.0.1:" + port + "/", "", ""},
      {"no scheme separator", "127.0.0.1:" + port + "/", "", ""},
      {"empty host", "http://:" + port + "/", "", ""},
      {"empty host after credential", "http://u:p@/x", "", ""},
      {"port 0", "http://127.0.0.1:0/", "", ""},
      {"port without digits", "http://127.0.0.1:http/", "", ""},
      {"port beyond 65535", "http://127.0.0.1:" + std::to_string(server.port() + 65536) + "/", "", ""},
      {"line break in path", server.url("/x HTTP/1.0\r\nX-Injected: 1\r\n"), "", ""},
  };
  for (const auto& c : cases) {
    int32_t length = 100, header = -1;
    char buffer[100];
    panodrv::SocketHandle connection = -7;  // any "no connection" value the caller holds stays as it was
    EXPECT_EQ(panodrv::HttpRequest(c.url.c_str(), c.user.c_str(), c.password.c_str(), buffer, &length, &header,
                                   &connection, 0, 1, 100),
              0)
        << c.what;
    EXPECT_EQ(connection, -7) << c.what;
    EXPECT_EQ(length, 0) << c.what;
  }
  int32_t length = 0, header = 0;
  panodrv::SocketHandle connection = kInvalidSocket;
  EXPECT_EQ(panodrv::HttpRequest(nullptr, "", "", nullptr, &length, &header, &connection, 0, 0, 100), 0);
  EXPECT_EQ(connection, kInvalidSocket);
  EXPECT_EQ(server.connectionCount(), 0u);

  // Limits themselves are allowed: a URL of exactly 1024 characters and 511-character credentials.
  const std::string longest = server.url("/" + longPath);
  ASSERT_EQ(longest.size(), 1024u);
  const std::string text = requestTextFor(server, longest, std::string(511, 'u'), std::string(511, 'p'));
  EXPECT_EQ(text.rfind("GET /" + longPath + " HTTP/1.0\r\n", 0), 0u);
}

TEST(HttpRequestConnecting, FailuresCloseAndReportNoConnection) {
  // A port nobody listens on.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string closedPort = std::to_string(ntohs(address.sin_port));
  ::close(probe);

  for (const std::string& url : {"http://127.0.0.1:" + closedPort + "/", "http://255.255.255.255:" + closedPort + "/",
                                "http://localhost:" + closedPort + "/"}) {
    Request r;
    r.url = url;
    const auto c = run(r);
    EXPECT_EQ(c.result, 0) << url;
    EXPECT_EQ(c.connection, kInvalidSocket) << url;
    EXPECT_EQ(c.length, 0) << url;
  }
}

TEST(HttpRequestConnecting, UnknownNameFails) {
  if (!onlyLoopback()) GTEST_SKIP() << "not isolated: a name lookup could leave this machine";
  Request r;
  r.url = "http://no-such-camera.invalid/";
  const auto c = run(r);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.connection, kInvalidSocket);
}

TEST(HttpRequestConnecting, NamesAreLookedUp) {
  if (!test_support::localhostIsLoopback()) GTEST_SKIP() << test_support::kNoLocalhost;
  HttpTestServer server(HttpScript::answer(httpAnswer("hello")));
  Request r;
  r.url = "http://localhost:" + std::to_string(server.port()) + "/";
  const auto c = run(r);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.data(), httpAnswer("hello"));
  ASSERT_TRUE(server.waitForRequests(1, 2s));
  EXPECT_NE(server.requests()[0].find("\r\nHost: localhost\r\n"), std::string::npos);
}

TEST(HttpRequestConnecting, UrlWithoutPortGoesToPort80) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(80);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
    ::close(listener);
    GTEST_SKIP() << "port 80 is not available here";
  }
  Request r;
  r.url = "http://127.0.0.1/io/input.cgi";
  r.readAnswer = 0;
  EXPECT_EQ(run(r).result, 1);
  const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
  EXPECT_GE(accepted, 0);
  if (accepted >= 0) ::close(accepted);
  ::close(listener);
}

// The 38-byte header of a 15-character status line and "Content-Length: 5", then five bytes.
TEST(HttpRequestReceiving, ContentLengthEndsTheAnswerWithoutWaitingForClose) {
  const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  ASSERT_EQ(answer.size(), 43u);
  HttpTestServer server(HttpScript().readRequest().send(answer).hold());
  Request r;
  r.url = server.url("/");
  r.timeoutMs = 5000;
  const auto c = run(r);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.length, 43);
  EXPECT_EQ(c.headerLength, 38);
  EXPECT_EQ(c.data(), answer);
  EXPECT_EQ(c.buffer[43], '\0');
  EXPECT_TRUE(c.guardIntact());
  EXPECT_LT(c.elapsed, 2000ms);
  EXPECT_EQ(c.connection, kInvalidSocket);
  EXPECT_TRUE(server.waitForClientCloses(1, 2s));  // mode 0 closed it
}

TEST(HttpRequestReceiving, AnswerInPiecesIsAssembled) {
  const std::string body(700, 'b');
  const struct {
    const char* what;
    std::string answer;
    size_t piece;
  } cases[] = {
      {"pieces split the header end and the length line", httpAnswer(body), 7},
      // The length line arrives whole in the first piece, the header end in the second; counted
      // from 0 the value 80 would be met after the second piece, with most of the body missing.
      {"length before the header end",
       "HTTP/1.0 200 OK\r\nContent-Length: 80\r\nServer: x\r\n\r\n" + std::string(80, 'b'), 40},
  };
  for (const auto& k : cases) {
    HttpTestServer server(HttpScript().readRequest().sendInPieces(k.answer, k.piece, 2ms).hold());
    Request r;
    r.url = server.url("/");
    r.timeoutMs = 2000;
    const auto c = run(r);
    EXPECT_EQ(c.result, 1) << k.what;
    EXPECT_EQ(c.data(), k.answer) << k.what;
    EXPECT_EQ(c.headerLength, static_cast<int32_t>(k.answer.find("\r\n\r\n") + 4)) << k.what;
    EXPECT_TRUE(c.guardIntact()) << k.what;
    EXPECT_LT(c.elapsed, 1900ms) << k.what;  // complete by its length, not by the time-out
  }
}

TEST(HttpRequestReceiving, WithoutContentLengthTheCameraClosingEndsIt) {
  const struct {
    const char* what;
    std::string answer;
    int32_t headerLength;
  } cases[] = {
      {"crlf header end", httpAnswer("alarm=1\r\n", false), 19},
      {"bare lf header end", "HTTP/1.0 200 OK\nX: y\n\nalarm=0", 22},
      {"no header end", "garbage without a blank line", 0},
  };
  for (const auto& k : cases) {
    HttpTestServer server(HttpScript::answer(k.answer));
    Request r;
    r.url = server.url("/io/motiondata.cgi");
    const auto c = run(r);
    EXPECT_EQ(c.result, static_cast<int>(k.answer.size())) << k.what;
    EXPECT_EQ(c.length, static_cast<int32_t>(k.answer.size())) << k.what;
    EXPECT_EQ(c.headerLength, k.headerLength) << k.what;
    EXPECT_EQ(c.data(), k.answer) << k.what;
    EXPECT_EQ(c.connection, kInvalidSocket) << k.what;
  }
}

// HTTP errors are answers like any other: the caller reads the status itself.
TEST(HttpRequestReceiving, ErrorStatusIsDeliveredAsText) {
  const std::string answer = httpAnswer("denied", true, "HTTP/1.0 401 Unauthorized");
  HttpTestServer server(HttpScript::answer(answer));
  Request r;
  r.url = server.url("/");
  const auto c = run(r);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.data(), answer);
}

TEST(HttpRequestReceiving, NoAnswerWithinTheWaitGivesFinishedAndEmpty) {
  HttpTestServer server(HttpScript().readRequest().hold());
  Request r;
  r.url = server.url("/");
  r.timeoutMs = 100;
  const auto c = run(r);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.length, 0);
  EXPECT_EQ(c.headerLength, 0);
  EXPECT_EQ(c.buffer[0], http_client_test::kFill);  // untouched
  EXPECT_GE(c.elapsed, 90ms);
  EXPECT_LT(c.elapsed, 1000ms);
  EXPECT_EQ(c.connection, kInvalidSocket);
}

TEST(HttpRequestReceiving, EachWaitIsLimitedSoASlowCameraIsCutOff) {
  HttpTestServer server(HttpScript().readRequest().send("HTTP/1.0 200 OK\r\n").pause(400ms).send("rest").hold());
  Request r;
  r.url = server.url("/");
  r.timeoutMs = 80;
  const auto c = run(r);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.data(), "HTTP/1.0 200 OK\r\n");
  EXPECT_LT(c.elapsed, 350ms);
}

TEST(HttpRequestReceiving, CapacityLeavesRoomForTheZeroByte) {
  const std::string answer = httpAnswer(std::string(2000, 'd'), false);
  for (const int32_t capacity : {500, 1, 2}) {
    HttpTestServer server(HttpScript().readRequest().send(answer).hold());
    Request r;
    r.url = server.url("/");
    r.capacity = capacity;
    r.timeoutMs = 3000;
    const auto c = run(r);
    EXPECT_EQ(c.result, 1) << capacity;
    EXPECT_EQ(c.length, capacity - 1) << capacity;
    EXPECT_EQ(c.data(), answer.substr(0, static_cast<size_t>(capacity - 1))) << capacity;
    if (capacity > 1) {
      EXPECT_EQ(c.buffer[static_cast<size_t>(capacity - 1)], '\0') << capacity;
    }
    EXPECT_TRUE(c.guardIntact()) << capacity;
    EXPECT_LT(c.elapsed, 2000ms) << capacity;  // ended by the full buffer
  }
}

TEST(HttpRequestSendOnly, ReturnsRightAfterSending) {
  HttpTestServer server(HttpScript().readRequest().hold());
  Request r;
  r.url = server.url("/com/ptz.cgi?camera=1&rzoom=100");
  r.readAnswer = 0;
  r.capacity = 0;
  r.timeoutMs = 5000;
  const auto c = run(r);
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.length, 0);
  EXPECT_EQ(c.connection, kInvalidSocket);
  EXPECT_LT(c.elapsed, 1000ms);
  EXPECT_TRUE(server.waitForClientCloses(1, 2s));  // closed at once in mode 0

  // Without a buffer at all.
  int32_t length = 0, header = 0;
  panodrv::SocketHandle connection = kInvalidSocket;
  EXPECT_EQ(panodrv::HttpRequest(r.url.c_str(), "u", "p", nullptr, &length, &header, &connection, 0, 0, 2000), 1);
  EXPECT_EQ(connection, kInvalidSocket);
}

TEST(HttpRequestKeepOpen, LaterCallsOnlyReadFromTheHeldConnection) {
  const std::string first = httpAnswer("", false) + "alarm=1\r\n";
  HttpTestServer server(HttpScript()
                            .readRequest()
                            .send(first)
                            .pause(60ms)
                            .send("alarm=0\r\n")
                            .pause(60ms)
                            .close());
  Request r;
  r.url = server.url("/io/motiondata.cgi");
  r.user = "admin";
  r.mode = panodrv::kHttpReadOnceKeepOpen;
  const auto a = run(r);
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.data(), first);
  EXPECT_EQ(a.headerLength, 19);
  ASSERT_NE(a.connection, kInvalidSocket);

  // The handle is blocking, with the fixed receive and send time-outs.
  timeval tv{};
  socklen_t size = sizeof tv;
  ASSERT_EQ(::getsockopt(a.connection, SOL_SOCKET, SO_RCVTIMEO, &tv, &size), 0);
  EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, panodrv::kHttpSocketTimeouts.receiveMs);
  ASSERT_EQ(::getsockopt(a.connection, SOL_SOCKET, SO_SNDTIMEO, &tv, &size), 0);
  EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, panodrv::kHttpSocketTimeouts.sendMs);
  EXPECT_EQ(panodrv::kHttpSocketTimeouts.receiveMs, 10000);
  EXPECT_EQ(panodrv::kHttpSocketTimeouts.sendMs, 5000);
  EXPECT_EQ(::fcntl(a.connection, F_GETFL) & O_NONBLOCK, 0);

  r.connection = a.connection;
  r.url = "not even a url";  // ignored with an open handle
  const auto b = run(r);
  EXPECT_EQ(b.result, 1);
  EXPECT_EQ(b.data(), "alarm=0\r\n");  // at the start of the buffer
  EXPECT_EQ(b.headerLength, 0);
  EXPECT_EQ(b.connection, a.connection);

  // The camera has closed: the caller's handle is reported, not closed, and stays the caller's.
  const auto end = run(r);
  EXPECT_EQ(end.result, 0);
  EXPECT_EQ(end.length, 0);
  EXPECT_EQ(end.connection, a.connection);
  EXPECT_NE(::fcntl(a.connection, F_GETFD), -1);

  EXPECT_EQ(server.connectionCount(), 1u);
  EXPECT_EQ(server.requests().size(), 1u);
  panodrv::SocketHandle owned = a.connection;
  panodrv::CloseSocket(owned);
  EXPECT_EQ(owned, kInvalidSocket);
}

TEST(HttpRequestKeepOpen, QuietStreamTimesOutWithHandleKept) {
  HttpTestServer server(HttpScript().readRequest().send(httpAnswer("", false)).hold());
  Request r;
  r.url = server.url("/io/motiondata.cgi");
  r.mode = panodrv::kHttpReadOnceKeepOpen;
  const auto a = run(r);
  ASSERT_EQ(a.result, 1);
  ASSERT_NE(a.connection, kInvalidSocket);
  r.connection = a.connection;
  r.timeoutMs = 50;
  const auto b = run(r);
  EXPECT_EQ(b.result, 1);
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.connection, a.connection);
  panodrv::SocketHandle owned = a.connection;
  panodrv::CloseSocket(owned);
  EXPECT_TRUE(server.waitForClientCloses(1, 2s));
}

TEST(HttpRequestKeepOpen, AHandleThatIsNoSocketFailsAndIsLeftAlone) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  Request r;
  r.connection = pipeFds[0];
  const auto c = run(r);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.connection, pipeFds[0]);
  EXPECT_NE(::fcntl(pipeFds[0], F_GETFD), -1);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
