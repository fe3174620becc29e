// The camsim executable as a script starts it: the port on the first line, the login from the
// environment, periodic alarms, a clean exit after --duration, and the password never printed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_client.h"

// POSIX leaves it to the program to declare this one. The constructor below copies it, so the
// child keeps the inherited environment next to the variables a test adds.
extern char** environ;

using namespace std::chrono_literals;

namespace {

// Distinctive enough that a hit in the captured output can't be chance. It reaches the child
// through the environment and must not turn up in anything it prints.
constexpr char kSecret[] = "Zq7-not-on-the-command-line";

// Runs the executable as a child with stdout and stderr joined in one pipe. Whatever arrives is
// appended to one buffer: readLine hands out lines from it, while output returns the whole text. A
// child that has not been reaped by wait is killed by the destructor, so a failed assertion leaves
// no process behind.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> all = {CAMSIM_EXE};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers refer into the strings, so the list must be complete before they are taken;
        // a later insertion could move the text. The same holds for the environment below.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The extra variables go in front of the inherited ones, so a search from the front finds
        // the test's value first if a name occurs twice.
        std::vector<std::string> envText(extraEnv);
        for (char** e = environ; *e; ++e) envText.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, CAMSIM_EXE, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's write end is closed by now. While it stayed open, read would not report the
        // end of output after the child's exit.
        out_ = fds[0];
        if (rc != 0) throw std::runtime_error("spawn failed");
    }
    ~Process() {
        // wait sets pid_ to -1 once it has reaped the child, so no signal goes to a process number
        // the system may have reused. waitpid after the kill avoids a zombie.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // Reads output until a full line is there; empty on time-out or end.
    std::string readLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto nl = output_.find('\n', lineStart_);
            if (nl != std::string::npos) {
                std::string line = output_.substr(lineStart_, nl - lineStart_);
                // For "ab\ncd\n" the first newline is at 2, so "ab" is returned and the next
                // search starts at 3. An unfinished line leaves the position alone and can be
                // completed by a later call.
                lineStart_ = nl + 1;
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The remaining time is tested first because poll takes a negative time-out as waiting
            // forever.
            if (left.count() <= 0 || !readMore(left)) return {};
        }
    }

    // Waits for the exit (reading the rest of the output); the exit status, or -1 on time-out.
    int wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                // The child may have written its last lines just before exiting; this collects
                // them until the pipe ends or stays silent for 100 ms.
                while (readMore(100ms)) {
                }
                // A death by signal is reported as the shell does it: SIGKILL, number 9, gives
                // 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            // Serves as the pause between two checks, and also empties the pipe so that a
            // talkative child can't block on a full one and miss its exit.
            readMore(20ms);
        }
    }

    const std::string& output() const { return output_; }

private:
    // Makes one read of up to 4096 bytes. A time-out, the end of the output and an error all give
    // false.
    bool readMore(std::chrono::milliseconds timeout) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    // Index in output_ of the first character readLine has not handed out yet.
    std::size_t lineStart_ = 0;
};

TEST(CamsimCli, PrintsItsPortServesTheLoginFromTheEnvironmentAndExits) {
    // Port 0 lets the system pick a free port, so the test has to learn the number from the first
    // line.
    Process p({"--port", "0", "--user", "scripted", "--duration", "2", "--alarm-period-ms", "100", "--verbose",
               "--width", "160", "--height", "120"},
              {std::string("CAMSIM_PASSWORD=") + kSecret});
    const std::string first = p.readLine(10s);
    const std::string prefix = "camsim listening on 127.0.0.1:";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    const std::string portText = first.substr(prefix.size());
    ASSERT_FALSE(portText.empty());
    // stoi would throw on text without digits and ignore trailing characters. An empty string
    // passes this search, hence the separate check before it.
    ASSERT_EQ(portText.find_first_not_of("0123456789"), std::string::npos) << first;
    const auto port = static_cast<unsigned short>(std::stoi(portText));

    camsim_test::RequestOptions o;
    o.login = std::make_pair(std::string("scripted"), std::string(kSecret));
    const auto snap = camsim_test::fetch("http://127.0.0.1:" + std::to_string(port) + "/mjpg/snapshot.cgi?camera=0", o);
    EXPECT_EQ(snap.status, 200);
    EXPECT_EQ(camsim_test::fetch("http://127.0.0.1:" + std::to_string(port) + "/mjpg/snapshot.cgi").status, 401);

    camsim_test::RawConnection motion(port);
    ASSERT_TRUE(motion.send(camsim_test::driverRequest("/io/motiondata.cgi", "scripted", kSecret)));
    EXPECT_TRUE(motion.readUntil("alarm=1", 5s));  // the periodic alarm reaches an open push

    // Must precede the searches below, since wait gathers the output up to the end. The -1 of a
    // time-out fails here too.
    EXPECT_EQ(p.wait(15s), 0) << p.output();
    EXPECT_NE(p.output().find("camsim alarm=1"), std::string::npos);
    EXPECT_NE(p.output().find("request GET /mjpg/snapshot.cgi?camera=0 -> 200"), std::string::npos);
    EXPECT_NE(p.output().find("camsim stopped: "), std::string::npos);
    EXPECT_EQ(p.output().find(kSecret), std::string::npos) << "the password was printed";
}

TEST(CamsimCli, RejectsBadOptions) {
    // Covers values out of range, an unknown option, a missing value, a non-loopback address and
    // an unknown camera. The address case has a duration so that a program wrongly accepting it
    // would still end by itself.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "70000"}, {"--fps", "-1"}, {"--bogus", "1"}, {"--port"}, {"--address", "0.0.0.0", "--duration", "1"},
        {"--camera", "unknown"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        Process p(args, {});
        // Status 2 sets a refused option apart from a normal exit with 0, a time-out with -1 and a
        // signal with 128 or more.
        EXPECT_EQ(p.wait(10s), 2) << p.output();
        EXPECT_EQ(p.output().find("listening"), std::string::npos);
    }
}

}  // namespace
