#pragma once
// The deployment client's settings, read from "deployment.json" in the plugin folder: the default
// logins offered per discovered vendor, and the maker's internal model codes and model names.
#include <string>
#include <vector>

namespace DevHost {

struct DeploymentSettings {
  struct Login {
    std::string vendor;         // exact, case-sensitive
    bool makerModelCode = false;  // only when the model text begins with one of the maker's codes
    std::string user;
    std::string password;
  };

  // Looked up in order; the first row that fits wins, else the fallback login.
  std::vector<Login> logins;
  std::string fallbackUser = "admin";
  std::string fallbackPassword;
  // Empty, or the pair of three-character codes (the first is the default).
  std::vector<std::string> makerModelCodes;
  std::vector<std::string> makerModelNames;

  void defaultLogin(const std::string& vendor, const std::string& model, std::string& user,
                    std::string& password) const;
  bool beginsWithMakerModelCode(const std::string& model) const;
  // True when the model text is one of the maker's camera models (whole text, case-sensitive).
  bool isMakerModelName(const char* model) const;

  // Reads the file; on any failure returns the empty settings and says why in `error`.
  static DeploymentSettings readFile(const std::string& path, std::string& error);
  // The settings file of a plugin folder, or the file DEVHOST_DEPLOYMENT_SETTINGS names.
  static std::string pathFor(const std::string& pluginFolder);
};

}  // namespace DevHost
