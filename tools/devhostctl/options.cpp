#include "options.h"

#include <cstdlib>
#include <cstring>

namespace devhostctl {

namespace {
constexpr char kPasswordOption[] = "--password";
}  // namespace

bool takeOption(const Args& args, size_t& i, const char* name, std::string& value, std::string& error) {
  const std::string& arg = args[i];
  const size_t length = std::strlen(name);
  if (arg.compare(0, length, name) != 0) return false;
  if (arg.size() == length) {
    if (i + 1 >= args.size()) {
      error = std::string(name) + " needs a value";
      return true;
    }
    value = args[++i];
    return true;
  }
  if (arg[length] != '=') return false;
  value = arg.substr(length + 1);
  return true;
}

bool parseNumber(const std::string& text, double low, double high, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || !(parsed >= low && parsed <= high)) return false;
  value = parsed;
  return true;
}

std::string splitAddress(const std::string& address, std::string& host, unsigned& port, bool& hasPort) {
  const size_t colon = address.rfind(':');
  host = address.substr(0, colon);
  hasPort = colon != std::string::npos;
  if (hasPort) {
    double number = 0;
    if (!parseNumber(address.substr(colon + 1), 1, 65535, number)) return "the port of --address must be 1 to 65535";
    port = static_cast<unsigned>(number);
  }
  if (host.empty()) return "--address needs a host";
  return "";
}

std::string loginPassword(bool given, const std::string& option) {
  if (given) return option;
  const char* fromEnvironment = std::getenv(kPasswordVariable);
  return fromEnvironment != nullptr ? fromEnvironment : "";
}

void hidePasswordArguments(int argc, char** argv) {
  const size_t length = sizeof kPasswordOption - 1;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (std::strcmp(arg, kPasswordOption) == 0) {
      if (i + 1 < argc) std::memset(argv[i + 1], 0, std::strlen(argv[i + 1]));
      ++i;
    } else if (std::strncmp(arg, kPasswordOption, length) == 0 && arg[length] == '=') {
      std::memset(arg + length + 1, 0, std::strlen(arg + length + 1));
    }
  }
}

}  // namespace devhostctl
