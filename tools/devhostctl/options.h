#pragma once
// Option reading shared by the subcommands: "--name value" or "--name=value", numbers in a range,
// HOST[:PORT] addresses and the login password, which may come from the environment.
#include <string>

#include "commands.h"

namespace devhostctl {

// The environment variable that carries a login password, so that it stays off command lines.
constexpr char kPasswordVariable[] = "DEVHOSTCTL_PASSWORD";

// True when args[i] is option `name`, then `value` holds its value and i points at it; a missing
// value sets `error` instead.
bool takeOption(const Args& args, size_t& i, const char* name, std::string& value, std::string& error);

// A decimal number from low to high, the whole text.
bool parseNumber(const std::string& text, double low, double high, double& value);

// "HOST[:PORT]": `hasPort` tells whether a port was written. Empty on success, else the message.
std::string splitAddress(const std::string& address, std::string& host, unsigned& port, bool& hasPort);

// The password given with --password, else the one in DEVHOSTCTL_PASSWORD, else empty.
std::string loginPassword(bool given, const std::string& option);

// The password values of argv ("--password P", "--password=P") overwritten in place, so that a
// process listing shows no more than the option's name.
void hidePasswordArguments(int argc, char** argv);

}  // namespace devhostctl
