// Child processes for the integration harness: started without a shell,
// stopped by their own process id only, never left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qp40::testing {

// Environment changes for a child: "NAME=value" entries replace or add
// variables; with clean set the child starts from an empty environment.
struct ChildEnv {
    bool clean = false;
    std::vector<std::string> set;
};

// A running child. The destructor stops it (SIGTERM, then SIGKILL) when it
// is still running, so a failing test never leaves a daemon behind. The child
// also receives SIGTERM when the process that started it dies.
class Child {
  public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;

    // Starts argv[0] (an absolute path), a long-running program, with its
    // standard output and error appended to logPath (or /dev/null when
    // empty). Returns false when it could not be started or ended at once.
    bool Start(const std::vector<std::string>& argv, const ChildEnv& env,
               const std::string& logPath);

    pid_t pid() const { return pid_; }
    bool Running();
    // Sends sig and waits up to grace for the exit, then kills. Returns the
    // wait status, or -1 when there was no child.
    int Stop(int sig = 15, std::chrono::milliseconds grace = std::chrono::seconds(10));
    // Waits up to timeout for the child to end on its own; false on time-out.
    bool Wait(std::chrono::milliseconds timeout, int* status);

  private:
    pid_t pid_ = -1;
};

// Runs argv to completion (at most timeout; it is killed after that) and
// returns its exit status, or -1 when it could not run or was killed.
// Standard output and error go into output.
int RunProgram(const std::vector<std::string>& argv, const ChildEnv& env, std::string* output,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Finds a program on the PATH; empty when it is not there.
std::string FindProgram(const std::string& name);

}  // namespace qp40::testing
