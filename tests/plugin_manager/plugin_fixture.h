#pragma once
// What the loading tests share: a scratch folder per test, copies of the test plugins, a log of
// the calls that reached plugin code, and a view of whether a library is still mapped.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devhost/plugin_man.h"

namespace plugin_test {

namespace fs = std::filesystem;

inline std::string testPluginPath(const std::string& name) {
  return std::string(DEVHOST_TEST_PLUGIN_DIR) + "/" + name + "/" + name + ".so";
}

// True while the library at this path is loaded in the process.
inline bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/devhost-plugins-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    logPath_ = scratch_ + "/calls.log";
    setenv("DEVHOST_TEST_PLUGIN_LOG", logPath_.c_str(), 1);
    manager_ = DevHost::PluginMan::get_instance();
  }

  void TearDown() override {
    DevHost::PluginMan::free_instance();
    unsetenv("DEVHOST_TEST_PLUGIN_LOG");
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // Copies test plugin `name` into `folder` (created as needed) as `fileName`; a copy is a
  // library of its own for the loader.
  std::string addPlugin(const std::string& folder, const std::string& name, std::string fileName = "") {
    if (fileName.empty()) fileName = name + ".so";
    fs::create_directories(folder);
    const std::string target = folder + "/" + fileName;
    fs::copy_file(testPluginPath(name), target, fs::copy_options::overwrite_existing);
    return target;
  }

  // The calls logged so far, "<case> <entry point>[ arguments]" each.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The logged calls of one case, entry point names only.
  std::vector<std::string> callsOf(const std::string& name) const {
    std::vector<std::string> names;
    for (const std::string& line : calls()) {
      std::istringstream fields(line);
      std::string who, what;
      fields >> who >> what;
      if (who == name) names.push_back(what);
    }
    return names;
  }

  size_t registeredModels() { return manager_->cameraStore().modelCount(); }

  std::string scratch_;
  std::string logPath_;
  DevHost::PluginMan* manager_ = nullptr;
};

}  // namespace plugin_test
