// tqlxsim [bind-address [device-name]] [--mac M] [--ip A/PREFIX] [--gateway G] [--model N:S]
//         [--version V] [--serial S] [--dhcp]
// A TQLX device that answers discovery requests until it is interrupted. Binds 127.0.0.1 unless
// told otherwise. It acts on the requests that name it by its MAC address: a blink request is
// shown, and new network settings (address, netmask, gateway, DHCP, name) are shown and taken
// over, so that the next search finds the device as it was set. The login that comes with new
// settings is shown by its user name only.
#include <arpa/inet.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tqlxsim/simulator.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

constexpr uint32_t kMagic = 0x54514C58;
constexpr size_t kHeaderSize = 28;

// What the device says about itself in its answers.
struct Identity {
  std::string name = "TQLX-SIM";
  uint8_t mac[8] = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc, 0, 0};
  uint32_t address = htonl(INADDR_LOOPBACK);  // network order, like the datagrams
  uint32_t netmask = htonl(0xFF000000u);
  uint32_t gateway = htonl(INADDR_LOOPBACK);
  bool dhcp = false;
  bool hasModel = false;
  uint16_t model = 0, subModel = 0;
  std::string version, serial;
};

tqlxsim::Bytes four(uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
  return {b[0], b[1], b[2], b[3]};
}

tqlxsim::Bytes answerOf(const Identity& id) {
  tqlxsim::Bytes iface(id.mac, id.mac + 8);
  for (uint32_t value : {id.address, id.netmask, id.gateway}) {
    const tqlxsim::Bytes part = four(value);
    iface.insert(iface.end(), part.begin(), part.end());
  }
  tqlxsim::DatagramBuilder answer;
  answer.tlv(2, iface);
  if (id.hasModel) {
    answer.tlv(3, {static_cast<uint8_t>(id.model), static_cast<uint8_t>(id.model >> 8),
                   static_cast<uint8_t>(id.subModel), static_cast<uint8_t>(id.subModel >> 8)});
  }
  if (!id.version.empty()) answer.text(0, id.version, (id.version.size() + 4) & ~size_t{3});
  if (!id.serial.empty()) answer.text(14, id.serial, std::min<size_t>(64, (id.serial.size() + 4) & ~size_t{3}));
  if (id.dhcp) answer.tlv(4098, {1, 2, 0, 0});
  return answer.text(4097, id.name, 64).build();
}

std::string dotted(uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr address{networkOrder};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

int prefixLength(uint32_t netmask) { return __builtin_popcount(netmask); }

std::string macText(const uint8_t* mac) {
  char text[32];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// Texts from the network are shown with their control bytes replaced.
std::string shown(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && bytes[i] != 0; ++i) text += bytes[i] < 0x20 || bytes[i] >= 0x7f ? '?' : char(bytes[i]);
  return text;
}

uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool parseMac(const std::string& text, uint8_t (&mac)[8]) {
  unsigned b[8] = {};
  int end = 0;
  const int n = std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%n:%2x:%2x%n", &b[0], &b[1], &b[2], &b[3], &b[4],
                            &b[5], &end, &b[6], &b[7], &end);
  if ((n != 6 && n != 8) || text[end] != '\0') return false;
  for (int i = 0; i < 8; ++i) mac[i] = static_cast<uint8_t>(b[i]);
  return true;
}

bool parseAddress(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

// A request this device has to act on: its type and TLVs, and who sent it.
struct Request {
  tqlxsim::Bytes bytes;
  uint32_t from;
};

// Blink and set-configuration requests that name this device by its MAC address.
bool namesDevice(const tqlxsim::Received& r, const Identity& id) {
  const tqlxsim::Bytes& b = r.bytes;
  if (b.size() < kHeaderSize || read32(b.data()) != kMagic) return false;
  const uint32_t type = read32(b.data() + 4);
  if ((type != 0 && type != 2) || read32(b.data() + 24) == 0) return false;
  return std::memcmp(b.data() + 16, id.mac, 8) == 0;
}

// Walks the TLVs of a request, never past its end.
template <class Visit>
void eachTlv(const tqlxsim::Bytes& b, Visit visit) {
  size_t at = kHeaderSize;
  for (uint32_t left = read32(b.data() + 24); left > 0 && at + 4 <= b.size(); --left) {
    const uint16_t type = uint16_t(b[at] | b[at + 1] << 8);
    const size_t length = size_t(b[at + 2] | b[at + 3] << 8);
    if (at + 4 + length > b.size()) return;
    visit(type, b.data() + at + 4, length);
    at += 4 + length;
  }
}

void act(const Request& request, Identity& id, tqlxsim::Simulator& sim) {
  const std::string from = dotted(request.from);
  if (read32(request.bytes.data() + 4) == 0) {
    bool blink = false;
    eachTlv(request.bytes, [&](uint16_t type, const uint8_t*, size_t) { blink = blink || type == 5; });
    if (blink) std::printf("tqlxsim %s: blinking (asked by %s)\n", id.name.c_str(), from.c_str());
    std::fflush(stdout);
    return;
  }
  Identity next = id;
  std::string user, changes;
  bool dhcp = false;
  eachTlv(request.bytes, [&](uint16_t type, const uint8_t* value, size_t length) {
    if (type == 4 && length >= 8) {
      user = shown(value, 8);
    } else if (type == 2 && length == 20) {
      std::memcpy(next.mac, value, 8);
      std::memcpy(&next.address, value + 8, 4);
      std::memcpy(&next.netmask, value + 12, 4);
      std::memcpy(&next.gateway, value + 16, 4);
      changes += " address " + dotted(next.address) + "/" + std::to_string(prefixLength(next.netmask)) +
                 " gateway " + dotted(next.gateway);
    } else if (type == 4098 && length >= 1) {
      dhcp = value[0] == 1;
    } else if (type == 1) {
      // The second name TLV carries the whole name; the first only its start.
      next.name = shown(value, length);
    }
  });
  next.dhcp = dhcp;
  if (dhcp) changes += " DHCP";
  if (next.name != id.name) changes += " name \"" + next.name + "\"";
  if (std::memcmp(next.mac, id.mac, 8) != 0) changes += " MAC " + macText(next.mac);
  std::printf("tqlxsim %s: new settings from %s (login '%s'):%s\n", id.name.c_str(), from.c_str(), user.c_str(),
              changes.empty() ? " none" : changes.c_str());
  std::fflush(stdout);
  id = next;
  sim.setAnswer(answerOf(id));
}

int usage() {
  std::fprintf(stderr,
               "usage: tqlxsim [bind-address [device-name]] [--mac M] [--ip A/PREFIX] [--gateway G] [--model N:S]\n"
               "               [--version V] [--serial S] [--dhcp]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tqlxsim::Simulator::Options options;
  options.bindAddress = "127.0.0.1";
  Identity id;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dhcp") {
      id.dhcp = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      positional.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    bool ok = true;
    if (arg == "--mac") {
      ok = parseMac(value, id.mac);
    } else if (arg == "--ip") {
      const size_t slash = value.find('/');
      ok = parseAddress(value.substr(0, slash), id.address);
      if (ok && slash != std::string::npos) {
        char* end = nullptr;
        const long prefix = std::strtol(value.c_str() + slash + 1, &end, 10);
        ok = *end == '\0' && prefix >= 0 && prefix <= 32 && slash + 1 < value.size();
        id.netmask = htonl(prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix));
      }
    } else if (arg == "--gateway") {
      ok = parseAddress(value, id.gateway);
    } else if (arg == "--model") {
      char* end = nullptr;
      const unsigned long model = std::strtoul(value.c_str(), &end, 0);
      ok = *end == ':';
      const unsigned long subModel = ok ? std::strtoul(end + 1, &end, 0) : 0;
      ok = ok && *end == '\0' && model <= 0xFFFF && subModel <= 0xFFFF;
      id.hasModel = true;
      id.model = static_cast<uint16_t>(model);
      id.subModel = static_cast<uint16_t>(subModel);
    } else if (arg == "--version") {
      id.version = value;
    } else if (arg == "--serial") {
      id.serial = value;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "tqlxsim: bad option %s %s\n", arg.c_str(), value.c_str());
      return usage();
    }
  }
  if (positional.size() > 2) return usage();
  if (!positional.empty()) options.bindAddress = positional[0];
  if (positional.size() > 1) id.name = positional[1];

  tqlxsim::Simulator sim(options, answerOf(id));
  if (!sim.start()) {
    std::fprintf(stderr, "tqlxsim: cannot bind %s:%u: %s\n", options.bindAddress.c_str(), options.port,
                 sim.error().c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("tqlxsim: answering on %s:%u as %s, %s %s/%d\n", options.bindAddress.c_str(), options.port,
              id.name.c_str(), macText(id.mac).c_str(), dotted(id.address).c_str(), prefixLength(id.netmask));
  std::fflush(stdout);
  size_t seen = 0;
  while (!interrupted) {
    // Picked out under the simulator's lock; acted on after it.
    std::vector<Request> requests;
    sim.waitFor(
        [&](const std::vector<tqlxsim::Received>& received) {
          for (; seen < received.size(); ++seen) {
            if (namesDevice(received[seen], id)) requests.push_back({received[seen].bytes, received[seen].fromAddress});
          }
          return !requests.empty();
        },
        std::chrono::milliseconds(100));
    for (const Request& request : requests) act(request, id, sim);
  }
  return 0;
}
