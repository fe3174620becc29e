// devhostctl scan --interface ADDR [--seconds N] [--json]: repeats the deployment client's "Scan"
// on one local interface, as an installer's client does, and shows the devices the discovery
// plugins found: a table redrawn in place on a terminal (printed once at the end otherwise), or,
// with --json, each device's record as one line whenever it is new or has changed.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "deployment.h"
#include "options.h"

namespace devhostctl {

namespace {

using Clock = std::chrono::steady_clock;

// Each "Scan" answers what the searches before it found within the last 3 seconds, then searches
// again: once a second keeps every answering device listed.
constexpr auto kScanInterval = std::chrono::seconds(1);
constexpr size_t kFirstBodySize = 1 << 20;
// A device list beyond this is not a local network any more.
constexpr size_t kLargestBodySize = 64 << 20;

std::atomic<bool> interrupted{false};
extern "C" void onScanInterrupt(int) { interrupted = true; }

struct Device {
  std::string key;   // MAC address, or the serial number of a device without one
  std::string json;  // the record as the layer wrote it
  std::vector<std::string> cells;
};

const char* const kColumns[] = {"VENDOR", "MODEL", "MAC", "IP", "NETMASK", "NAME", "VERSION", "DHCP"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

std::string textMember(const rapidjson::Value& device, const char* name) {
  const auto member = device.FindMember(name);
  return member != device.MemberEnd() && member->value.IsString() ? printable(member->value.GetString()) : "";
}

std::string dhcpText(const rapidjson::Value& device) {
  const auto member = device.FindMember("DHCP");
  if (member == device.MemberEnd() || !member->value.IsInt()) return "-";
  switch (member->value.GetInt()) {
    case 0: return "off";
    case 1: return "on";
    default: return member->value.GetInt() < 0 ? "-" : std::to_string(member->value.GetInt());
  }
}

// The devices of a "Scan" reply; false when the body is not a device list.
bool readDevices(const std::string& body, std::vector<Device>& devices) {
  rapidjson::Document document;
  if (document.Parse(body.c_str()).HasParseError() || !document.IsObject()) return false;
  const auto list = document.FindMember("devices");
  if (list == document.MemberEnd() || !list->value.IsArray()) return false;
  devices.clear();
  for (const rapidjson::Value& record : list->value.GetArray()) {
    if (!record.IsObject()) continue;
    Device device;
    device.cells = {textMember(record, "DisplayVendorName"), textMember(record, "ModelName"),
                    textMember(record, "MACaddress"),        textMember(record, "IP"),
                    textMember(record, "Netmask"),           textMember(record, "DeviceName"),
                    textMember(record, "Version"),           dhcpText(record)};
    device.key = device.cells[2].empty() ? "serial:" + textMember(record, "SerialNumber") : device.cells[2];
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    record.Accept(writer);
    device.json.assign(buffer.GetString(), buffer.GetSize());
    devices.push_back(std::move(device));
  }
  return true;
}

// The table's lines, each column as wide as its widest cell.
std::vector<std::string> tableLines(const std::vector<Device>& devices) {
  size_t widths[kColumnCount];
  for (size_t c = 0; c < kColumnCount; ++c) widths[c] = std::char_traits<char>::length(kColumns[c]);
  for (const Device& device : devices) {
    for (size_t c = 0; c < kColumnCount; ++c) widths[c] = std::max(widths[c], device.cells[c].size());
  }
  auto line = [&](auto cell) {
    std::string text;
    for (size_t c = 0; c < kColumnCount; ++c) {
      std::string value = cell(c);
      if (c + 1 < kColumnCount) value.resize(widths[c] + 2, ' ');
      text += value;
    }
    return text;
  };
  std::vector<std::string> lines = {line([](size_t c) { return std::string(kColumns[c]); })};
  for (const Device& device : devices) lines.push_back(line([&](size_t c) { return device.cells[c]; }));
  return lines;
}

class ScanView {
 public:
  ScanView(bool json, bool terminal) : json_(json), terminal_(terminal) {}

  void show(const std::vector<Device>& devices, double elapsed, const std::string& interface) {
    if (json_) return printChangedRecords(devices);
    if (!terminal_) return;
    // Back to the top of the table drawn last, then draw it again over it. Lines are cut to the
    // terminal's width: a wrapped line would throw the count off.
    if (drawnLines_ > 0) std::printf("\033[%zuA\r\033[J", drawnLines_);
    winsize size{};
    const size_t width = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 0;
    std::vector<std::string> lines = tableLines(devices);
    for (std::string& line : lines) {
      if (width > 0 && line.size() > width) line.resize(width);
      std::printf("%s\n", line.c_str());
    }
    std::printf("scanning through %s: %zu device%s, %.0f s\n", interface.c_str(), devices.size(),
                devices.size() == 1 ? "" : "s", elapsed);
    drawnLines_ = lines.size() + 1;
    std::fflush(stdout);
  }

  void finish(const std::vector<Device>& devices, double elapsed, const std::string& interface) {
    if (json_) return printChangedRecords(devices);
    if (terminal_ && drawnLines_ > 0) std::printf("\033[%zuA\r\033[J", drawnLines_);
    for (const std::string& line : tableLines(devices)) std::printf("%s\n", line.c_str());
    std::printf("scan: %zu device%s through %s in %.1f s\n", devices.size(), devices.size() == 1 ? "" : "s",
                interface.c_str(), elapsed);
    std::fflush(stdout);
  }

 private:
  // One line per record that is new or differs from the one printed last for its device.
  void printChangedRecords(const std::vector<Device>& devices) {
    for (const Device& device : devices) {
      std::string& last = printed_[device.key];
      if (last == device.json) continue;
      last = device.json;
      std::printf("%s\n", device.json.c_str());
    }
    std::fflush(stdout);
  }

  const bool json_;
  const bool terminal_;
  size_t drawnLines_ = 0;
  std::map<std::string, std::string> printed_;
};

}  // namespace

int cmdScan(const Args& args) {
  std::string interface, folder;
  double seconds = 5;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value, error;
    if (args[i] == "--json") {
      json = true;
    } else if (takeOption(args, i, "--interface", interface, error) || takeOption(args, i, "--folder", folder, error)) {
      if (!error.empty()) return fail("scan: " + error);
    } else if (takeOption(args, i, "--seconds", value, error)) {
      if (!error.empty()) return fail("scan: " + error);
      if (!parseNumber(value, 0.1, 86400.0, seconds)) return fail("scan: --seconds wants a number from 0.1 to 86400");
    } else {
      return fail("scan: unknown option '" + args[i] + "'");
    }
  }
  if (interface.empty()) return fail("scan: --interface ADDR is required (a local IPv4 address to search through)");
  if (folder.empty()) folder = defaultPluginFolder();

  struct sigaction action {};
  action.sa_handler = onScanInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  DeploymentClient client(folder);
  if (client.pluginsLoaded() == 0) return fail("scan: no plugin could be loaded from '" + folder + "'");
  const std::string request = JsonBody().add("interface", interface).text();
  ScanView view(json, isatty(STDOUT_FILENO) != 0);
  std::vector<Device> devices;
  size_t bodySize = kFirstBodySize;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    const Reply reply = client.run("Scan", request, nullptr, bodySize);
    if (reply.status != 200) return fail("scan: " + describeReply("Scan", reply));
    // A list that does not fit the buffer comes back without a body: ask again with more room.
    if (reply.body.empty()) {
      if (bodySize >= kLargestBodySize) return fail("scan: the device list is larger than 64 MiB");
      bodySize *= 4;
      continue;
    }
    if (!readDevices(reply.body, devices)) return fail("scan: the reply is no device list: " + printable(reply.body));
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (now >= end || interrupted) {
      view.finish(devices, elapsed, interface);
      break;
    }
    view.show(devices, elapsed, interface);
    const Clock::time_point next = std::min(now + kScanInterval, end);
    while (!interrupted && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace devhostctl
