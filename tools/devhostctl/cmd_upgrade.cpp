// devhostctl upgrade --vendor V --model M --address A[:PORT] --user U FILE [--chunk-size BYTES]:
// uploads a firmware file to a camera through the deployment client, "UpgradeStart" with the
// first chunk and "UpgradeChunk" for each further one, as an installer's client does. Every reply
// waits for the camera's result of its chunk; a progress bar shows bytes, percent and rate, and
// the end says in words what the camera answered. The file is read chunk by chunk, never whole.
// The password comes from --password or DEVHOSTCTL_PASSWORD and is never printed.
#include <rapidjson/document.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <string>
#include <vector>

#include "commands.h"
#include "deployment.h"
#include "options.h"

namespace devhostctl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultChunkSize = 1 << 20;
constexpr double kLargestChunkSize = 64 << 20;

std::atomic<bool> interrupted{false};
extern "C" void onUpgradeInterrupt(int) { interrupted = true; }

struct Options {
  std::string vendor, model, host, user, password, file, folder;
  unsigned port = 0;
  bool hasPort = false;
  size_t chunkSize = static_cast<size_t>(kDefaultChunkSize);
};

std::string parseOptions(const Args& args, Options& options) {
  std::string address, password;
  bool passwordGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value, error;
    if (takeOption(args, i, "--vendor", options.vendor, error) || takeOption(args, i, "--model", options.model, error) ||
        takeOption(args, i, "--address", address, error) || takeOption(args, i, "--user", options.user, error) ||
        takeOption(args, i, "--folder", options.folder, error)) {
      if (!error.empty()) return error;
    } else if (takeOption(args, i, "--password", password, error)) {
      if (!error.empty()) return error;
      passwordGiven = true;
    } else if (takeOption(args, i, "--chunk-size", value, error)) {
      double size = 0;
      if (!error.empty()) return error;
      if (!parseNumber(value, 1, kLargestChunkSize, size) || size != static_cast<double>(static_cast<size_t>(size))) {
        return "--chunk-size wants a whole number of bytes from 1 to 67108864";
      }
      options.chunkSize = static_cast<size_t>(size);
    } else if (!args[i].empty() && args[i][0] == '-') {
      return "unknown option '" + args[i] + "'";
    } else if (!options.file.empty()) {
      return "one FILE expected";
    } else {
      options.file = args[i];
    }
  }
  if (options.vendor.empty()) return "--vendor V is required";
  if (options.model.empty()) return "--model M is required";
  if (address.empty()) return "--address A[:PORT] is required";
  if (options.user.empty()) return "--user U is required";
  if (options.file.empty()) return "a firmware FILE is required";
  const std::string addressError = splitAddress(address, options.host, options.port, options.hasPort);
  if (!addressError.empty()) return addressError;
  options.password = loginPassword(passwordGiven, password);
  if (options.folder.empty()) options.folder = defaultPluginFolder();
  return "";
}

// What the camera's answer, as the reply names it, means for the person at the tool.
std::string words(const std::string& error) {
  // The layer reports every HTTP refusal of the upload form so, a wrong login included.
  if (error == "camera-not-authorized") return "the camera refused the login or the upload request";
  if (error == "invalid_file") return "the camera refused the file";
  if (error == "SendTimeout_expired") return "the camera did not report the chunk's outcome in time";
  if (error == "Aborted_by_user") return "the upload was aborted";
  if (error == "communication_error") return "the camera could not be reached, or it reported a failure";
  if (error == "unsupported_device") return "no camera plugin serves this vendor and model";
  if (error == "too_many_upgrade_in_progress") return "an upgrade of this camera is already in progress";
  if (error == "wrong_upgradeGuid") return "the upgrade is no longer in progress";
  if (error == "wrong_chunk_number") return "the camera expected another chunk";
  if (error == "invalid_data") return "the request was refused as invalid";
  return "";
}

std::string rateText(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1024.0 * 1024.0) {
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
  } else {
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
  }
  return text;
}

// The bar redraws in place on a terminal, before each chunk is cleared so that the layer's own
// console line for the chunk stands on a line of its own; elsewhere it prints every tenth.
class ProgressBar {
 public:
  ProgressBar(size_t total, bool terminal) : total_(total), terminal_(terminal), start_(Clock::now()) {}

  void update(size_t done) {
    const int percent = static_cast<int>(done * 100 / total_);
    if (!terminal_) {
      if (percent / 10 == lastTenth_ && done != total_) return;
      lastTenth_ = percent / 10;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(done * kWidth / total_);
    std::string bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "]";
    std::printf("%s%s %3d%%  %zu/%zu bytes  %s%s", terminal_ ? "\r\033[K" : "", bar.c_str(), percent, done, total_,
                rateText(elapsed > 0 ? done / elapsed : 0.0).c_str(), terminal_ ? "" : "\n");
    drawn_ = terminal_;
    std::fflush(stdout);
  }

  void clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
    drawn_ = false;
  }

  void end() {
    if (drawn_) std::fputs("\n", stdout);
    drawn_ = false;
    std::fflush(stdout);
  }

  double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  const size_t total_;
  const bool terminal_;
  const Clock::time_point start_;
  int lastTenth_ = -1;
  bool drawn_ = false;
};

}  // namespace

int cmdUpgrade(const Args& args) {
  Options options;
  if (const std::string error = parseOptions(args, options); !error.empty()) return fail("upgrade: " + error);

  std::error_code status;
  const bool regular = std::filesystem::is_regular_file(options.file, status);
  if (status) return fail("upgrade: cannot read '" + options.file + "': " + status.message());
  const uintmax_t fileSize = regular ? std::filesystem::file_size(options.file, status) : 0;
  if (!regular || status || fileSize == 0) return fail("upgrade: '" + options.file + "' is empty or no regular file");
  // The commands carry the size as a 32-bit decimal.
  if (fileSize > INT32_MAX) return fail("upgrade: '" + options.file + "' is larger than 2 GiB");
  std::ifstream file(options.file, std::ios::binary);
  if (!file) return fail("upgrade: cannot read '" + options.file + "': " + std::strerror(errno));
  const size_t total = static_cast<size_t>(fileSize);
  const size_t chunkSize = std::min(options.chunkSize, total);

  struct sigaction action {};
  action.sa_handler = onUpgradeInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  DeploymentClient client(options.folder);
  if (client.pluginsLoaded() == 0) return fail("upgrade: no plugin could be loaded from '" + options.folder + "'");
  std::printf("upgrade: %s (%zu bytes) to %s %s at %s%s, user '%s', in chunks of %zu bytes\n",
              options.file.c_str(), total, options.vendor.c_str(), options.model.c_str(), options.host.c_str(),
              options.hasPort ? (":" + std::to_string(options.port)).c_str() : "", options.user.c_str(), chunkSize);

  ProgressBar progress(total, isatty(STDOUT_FILENO) != 0);
  std::vector<char> chunk;
  size_t sent = 0;
  int number = 1;
  std::string upgradeId;
  while (sent < total) {
    if (interrupted) {
      progress.end();
      return fail("upgrade: interrupted after " + std::to_string(sent) + " of " + std::to_string(total) +
                  " bytes; the camera keeps its firmware");
    }
    chunk.resize(std::min(chunkSize, total - sent));
    if (!file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
      progress.end();
      return fail("upgrade: reading '" + options.file + "' failed after " + std::to_string(sent) + " bytes");
    }
    const bool last = sent + chunk.size() == total;
    const char* command = number == 1 ? "UpgradeStart" : "UpgradeChunk";
    JsonBody body;
    if (number == 1) {
      body.add("brand", options.vendor).add("model", options.model).add("username", options.user);
      body.add("password", options.password).add("IP", options.host);
      if (options.hasPort) body.add("port", std::to_string(options.port));
      body.add("filesize", std::to_string(total)).add("chunkSize", std::to_string(chunkSize));
    } else {
      body.add("upgradeGuid", upgradeId).add("chunkNumber", std::to_string(number));
      body.add("finalChunk", last ? "true" : "false").add("chunkSize", std::to_string(chunkSize));
    }
    progress.clear();
    const Reply reply = client.run(command, body.text(), &chunk);
    if (reply.status != 200) {
      progress.end();
      const std::string meaning = words(errorName(reply.body));
      return fail("upgrade: " + describeReply(command, reply) + " after " + std::to_string(sent) + " of " +
                  std::to_string(total) + " bytes" + (meaning.empty() ? "" : ": " + meaning));
    }
    if (number == 1) {
      rapidjson::Document document;
      if (document.Parse(reply.body.c_str()).HasParseError() || !document.IsObject() ||
          !document.HasMember("upgradeGuid") || !document["upgradeGuid"].IsString()) {
        progress.end();
        return fail("upgrade: UpgradeStart answered no upgrade id: " + printable(reply.body));
      }
      upgradeId = document["upgradeGuid"].GetString();
    }
    sent += chunk.size();
    ++number;
    progress.update(sent);
  }
  progress.end();
  std::printf("upgrade: the camera accepted all %zu bytes of %s in %d chunk%s, %.2f s (upgrade %s)\n", total,
              options.file.c_str(), number - 1, number == 2 ? "" : "s", progress.seconds(), upgradeId.c_str());
  return 0;
}

}  // namespace devhostctl
