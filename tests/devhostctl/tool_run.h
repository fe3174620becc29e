#pragma once
// devhostctl as a person runs it: its own process, its output (standard output and error
// together) and its exit status. Nothing goes through a shell.
#include <sys/types.h>

#include <string>
#include <vector>

namespace devhostctl_test {

struct Outcome {
  int status = -1;  // the exit status; -1 when the process did not exit by itself
  std::string output;
};

class Tool {
 public:
  // Starts devhostctl with the arguments; each NAME=VALUE of `environment` is added to what the
  // process inherits, in which DEVHOSTCTL_PASSWORD is never passed on.
  explicit Tool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
  ~Tool();
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  pid_t pid() const { return pid_; }
  // What /proc shows as the process's command line, arguments separated by blanks.
  std::string commandLine() const;
  // Reads the output until the process ends and collects its status.
  Outcome finish();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// Runs devhostctl to its end.
Outcome run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
// Blank-separated words, for argument lists written as one text.
std::vector<std::string> words(const std::string& text);
// How often `what` occurs in `text`.
size_t count(const std::string& text, const std::string& what);

}  // namespace devhostctl_test
