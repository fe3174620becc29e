#pragma once
// Runs deployment-client commands through the flat export, with the host's buffers guarded so
// that any write past a given size shows.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devhost/deployment_client.h"
#include "tests/discovery/discovery_fixture.h"

namespace depl_test {

struct Reply {
  int rc = 0;
  int status = 0;
  std::string body;
  std::string contentType;
};

constexpr char kGuard = '#';
constexpr int kGuardBytes = 16;

// The settings file the build puts beside the plugins.
inline std::string shippedSettingsPath() { return DEVHOST_DEPLOYMENT_SETTINGS_FILE; }

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes <dir>/deployment.json, creating the folder.
inline void writeSettings(const std::string& dir, const std::string& text) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/deployment.json", std::ios::binary) << text;
}

inline uint32_t addr(const char* text) {
  in_addr a{};
  EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
  return a.s_addr;
}

class DeplTest : public disc_test::DiscoveryTest {
 protected:
  void SetUp() override {
    disc_test::DiscoveryTest::SetUp();
    ::unsetenv("DEVHOST_DEPLOYMENT_SETTINGS");
    // A folder with the shipped settings and no plugins: the manager is set up, the tests load
    // their plugins themselves.
    writeSettings(scratch_ + "/none", readWholeFile(shippedSettingsPath()));
    EXPECT_EQ(InitDeploymentClientWrapper((scratch_ + "/none").c_str()), 0);
  }

  static Reply run(const char* command, const std::string& json, int bodySize = 64 * 1024,
                   int contentTypeSize = 64) {
    std::vector<char> body(static_cast<size_t>(bodySize) + kGuardBytes, kGuard);
    std::vector<char> type(static_cast<size_t>(contentTypeSize) + kGuardBytes, kGuard);
    Reply reply;
    reply.status = -12345;
    reply.rc = ProcessDeploymentClientCommand(command, json.c_str(), nullptr, 0, body.data(), bodySize, type.data(),
                                              contentTypeSize, &reply.status, nullptr, 0);
    for (int i = 0; i < kGuardBytes; ++i) {
      EXPECT_EQ(body[static_cast<size_t>(bodySize + i)], kGuard) << "body written past its size";
      EXPECT_EQ(type[static_cast<size_t>(contentTypeSize + i)], kGuard) << "content type written past its size";
    }
    if (bodySize > 0) reply.body.assign(body.data(), strnlen(body.data(), static_cast<size_t>(bodySize)));
    if (contentTypeSize > 0) {
      reply.contentType.assign(type.data(), strnlen(type.data(), static_cast<size_t>(contentTypeSize)));
    }
    return reply;
  }
};

inline void expectInvalidData(const Reply& reply) {
  EXPECT_EQ(reply.rc, 1);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "{\"error\":\"invalid_data\"}");
  EXPECT_EQ(reply.contentType, "application/json");
}

}  // namespace depl_test
