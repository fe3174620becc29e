#include "devhost/deployment_settings.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace DevHost {

namespace {

// Far more than any real settings file; a larger file is a mistake, not configuration.
constexpr std::streamoff kMaxFileSize = 1 << 20;

// A string member; texts with an embedded NUL are refused, the C side could not hold them.
bool readText(const rapidjson::Value& object, const char* key, std::string& out, std::string& error,
              const std::string& where) {
  const auto member = object.FindMember(key);
  if (member == object.MemberEnd() || !member->value.IsString()) {
    error = where + ": \"" + key + "\" is missing or not a string";
    return false;
  }
  out.assign(member->value.GetString(), member->value.GetStringLength());
  if (out.find('\0') != std::string::npos) {
    error = where + ": \"" + key + "\" holds a NUL character";
    return false;
  }
  return true;
}

bool readTextArray(const rapidjson::Value& root, const char* key, std::vector<std::string>& out, std::string& error) {
  const auto member = root.FindMember(key);
  if (member == root.MemberEnd() || !member->value.IsArray()) {
    error = std::string("\"") + key + "\" is missing or not an array";
    return false;
  }
  for (const auto& item : member->value.GetArray()) {
    if (!item.IsString() || std::strlen(item.GetString()) != item.GetStringLength()) {
      error = std::string("\"") + key + "\" holds an entry that is not a plain string";
      return false;
    }
    out.emplace_back(item.GetString(), item.GetStringLength());
  }
  return true;
}

bool readSettings(const rapidjson::Value& root, DeploymentSettings& s, std::string& error) {
  if (!root.IsObject()) {
    error = "the document is not an object";
    return false;
  }
  const auto logins = root.FindMember("defaultLogins");
  if (logins == root.MemberEnd() || !logins->value.IsArray()) {
    error = "\"defaultLogins\" is missing or not an array";
    return false;
  }
  for (rapidjson::SizeType i = 0; i < logins->value.Size(); ++i) {
    const rapidjson::Value& row = logins->value[i];
    const std::string where = "defaultLogins[" + std::to_string(i) + "]";
    if (!row.IsObject()) {
      error = where + " is not an object";
      return false;
    }
    DeploymentSettings::Login login;
    if (!readText(row, "vendor", login.vendor, error, where) || !readText(row, "user", login.user, error, where) ||
        !readText(row, "password", login.password, error, where)) {
      return false;
    }
    if (row.HasMember("modelCondition")) {
      std::string condition;
      if (!readText(row, "modelCondition", condition, error, where)) return false;
      if (condition != "makerModelCode") {
        error = where + ": unknown \"modelCondition\"";
        return false;
      }
      login.makerModelCode = true;
    }
    s.logins.push_back(std::move(login));
  }
  const auto fallback = root.FindMember("fallbackLogin");
  if (fallback == root.MemberEnd() || !fallback->value.IsObject()) {
    error = "\"fallbackLogin\" is missing or not an object";
    return false;
  }
  if (!readText(fallback->value, "user", s.fallbackUser, error, "fallbackLogin") ||
      !readText(fallback->value, "password", s.fallbackPassword, error, "fallbackLogin")) {
    return false;
  }
  if (!readTextArray(root, "makerModelCodes", s.makerModelCodes, error)) return false;
  if (s.makerModelCodes.size() != 2 || s.makerModelCodes[0].size() != 3 || s.makerModelCodes[1].size() != 3) {
    error = "\"makerModelCodes\" must be two codes of three characters each";
    return false;
  }
  return readTextArray(root, "makerModelNames", s.makerModelNames, error);
}

}  // namespace

void DeploymentSettings::defaultLogin(const std::string& vendor, const std::string& model, std::string& user,
                                      std::string& password) const {
  for (const Login& login : logins) {
    if (login.vendor != vendor) continue;
    if (login.makerModelCode && !beginsWithMakerModelCode(model)) continue;
    user = login.user;
    password = login.password;
    return;
  }
  user = fallbackUser;
  password = fallbackPassword;
}

bool DeploymentSettings::beginsWithMakerModelCode(const std::string& model) const {
  for (const std::string& code : makerModelCodes) {
    if (!code.empty() && model.compare(0, code.size(), code) == 0) return true;
  }
  return false;
}

bool DeploymentSettings::isMakerModelName(const char* model) const {
  if (model == nullptr) return false;
  for (const std::string& name : makerModelNames) {
    if (name == model) return true;
  }
  return false;
}

DeploymentSettings DeploymentSettings::readFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be opened";
    return {};
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxFileSize) {
    error = "is not a readable settings file of at most 1 MiB";
    return {};
  }
  in.seekg(0, std::ios::beg);
  std::string text(static_cast<size_t>(size), '\0');
  if (!in.read(text.data(), size)) {
    error = "cannot be read";
    return {};
  }
  rapidjson::Document doc;
  // Iterative parsing: a deeply nested file must not exhaust the stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError()) {
    error = std::string("is not valid JSON (") + rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
            std::to_string(doc.GetErrorOffset()) + ")";
    return {};
  }
  DeploymentSettings settings;
  std::string why;
  if (!readSettings(doc, settings, why)) {
    // Half a configuration would give some devices the wrong login: take none of it.
    error = "is not used: " + why;
    return {};
  }
  return settings;
}

std::string DeploymentSettings::pathFor(const std::string& pluginFolder) {
  if (const char* named = std::getenv("DEVHOST_DEPLOYMENT_SETTINGS"); named != nullptr && named[0] != '\0') {
    return named;
  }
  return (pluginFolder.empty() ? std::string(".") : pluginFolder) + "/deployment.json";
}

}  // namespace DevHost
