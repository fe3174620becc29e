#include "deployment.h"

#include <rapidjson/document.h>

#include <cstdio>

#include "commands.h"
#include "devhost/deployment_client.h"

namespace devhostctl {

DeploymentClient::DeploymentClient(const std::string& pluginFolder)
    : loaded_(InitDeploymentClientWrapper(pluginFolder.c_str())) {}

DeploymentClient::~DeploymentClient() { FreeDeploymentClientWrapper(); }

Reply DeploymentClient::run(const char* command, const std::string& json, std::vector<char>* data,
                            size_t bodySize) {
  std::vector<char> body(bodySize, '\0');
  char contentType[64] = {};
  Reply reply;
  reply.status = -1;
  reply.result = ProcessDeploymentClientCommand(
      command, json.c_str(), data != nullptr ? data->data() : nullptr, data != nullptr ? static_cast<int>(data->size()) : 0,
      body.data(), static_cast<int>(body.size()), contentType, sizeof contentType, &reply.status, nullptr, 0);
  body.back() = '\0';
  contentType[sizeof contentType - 1] = '\0';
  reply.body = body.data();
  reply.contentType = contentType;
  return reply;
}

JsonBody& JsonBody::add(const char* name, const std::string& value) {
  writer_.Key(name);
  writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  return *this;
}

std::string JsonBody::text() {
  if (!closed_) writer_.EndObject();
  closed_ = true;
  return std::string(buffer_.GetString(), buffer_.GetSize());
}

std::string errorName(const std::string& body) {
  rapidjson::Document document;
  if (document.Parse(body.c_str()).HasParseError() || !document.IsObject()) return "";
  const auto error = document.FindMember("error");
  if (error == document.MemberEnd() || !error->value.IsString()) return "";
  return error->value.GetString();
}

std::string describeReply(const char* command, const Reply& reply) {
  std::string text = std::string(command) + ": status " + std::to_string(reply.status);
  const std::string error = errorName(reply.body);
  if (!error.empty()) {
    text += ", error " + printable(error);
  } else if (!reply.body.empty()) {
    text += ", " + printable(reply.body);
  }
  return text + " (result " + std::to_string(reply.result) + ")";
}

int runSingleCommand(const std::string& subcommand, const std::string& folder, const char* command,
                     const std::string& json, const std::function<std::string(const std::string&)>& words,
                     const std::string& done) {
  DeploymentClient client(folder);
  if (client.pluginsLoaded() == 0) return fail(subcommand + ": no plugin could be loaded from '" + folder + "'");
  const Reply reply = client.run(command, json);
  if (reply.status != 200) {
    const std::string meaning = words(errorName(reply.body));
    return fail(subcommand + ": " + describeReply(command, reply) + (meaning.empty() ? "" : ": " + meaning));
  }
  std::printf("%s\n", done.c_str());
  return 0;
}

std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

}  // namespace devhostctl
