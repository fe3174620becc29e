#pragma once
// The deployment client as an installer's tool drives it: the flat exports of libdevhost, a JSON
// body per command, and the reply read back as status, content type and body.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace devhostctl {

struct Reply {
  int result = 0;  // the function's return value
  int status = 0;
  std::string contentType;
  std::string body;
};

// Holds the deployment client from InitDeploymentClientWrapper to FreeDeploymentClientWrapper.
class DeploymentClient {
 public:
  explicit DeploymentClient(const std::string& pluginFolder);
  ~DeploymentClient();
  DeploymentClient(const DeploymentClient&) = delete;
  DeploymentClient& operator=(const DeploymentClient&) = delete;

  // What InitDeploymentClientWrapper answered: the plugins the folder gave.
  int pluginsLoaded() const { return loaded_; }

  // One command; a body longer than bodySize - 1 bytes is left out by the layer.
  Reply run(const char* command, const std::string& json, std::vector<char>* data = nullptr,
            size_t bodySize = 64 * 1024);

 private:
  int loaded_ = 0;
};

// A request body: one JSON object of text members, escaped as JSON needs.
class JsonBody {
 public:
  JsonBody() : writer_(buffer_) { writer_.StartObject(); }
  JsonBody& add(const char* name, const std::string& value);
  std::string text();

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
  bool closed_ = false;
};

// The "error" member of a reply body, or empty.
std::string errorName(const std::string& body);

// The reply as the command gave it: "Blink: status 400, error invalid_data (result 1)".
std::string describeReply(const char* command, const Reply& reply);

// Runs one command that needs no more than its reply (Blink, SetAddress) and reports it for the
// subcommand: `done` on status 200, else the reply and what `words` make of its error name.
// Answers the exit status.
int runSingleCommand(const std::string& subcommand, const std::string& folder, const char* command,
                     const std::string& json, const std::function<std::string(const std::string&)>& words,
                     const std::string& done);

// A text from a device or the network made safe for a terminal: control bytes become '?'.
std::string printable(const std::string& text);

}  // namespace devhostctl
