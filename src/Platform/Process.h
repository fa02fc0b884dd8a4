// Starting a program and waiting for its end: an argument vector handed to
// the program as it is, never through a shell.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qp40::platform {

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    // Runs argv[0] (an absolute path) with argv and the caller's environment
    // and waits for it. Returns its exit status, or -1 when it could not be
    // started, was killed by a signal, or ran past the time limit (it is
    // then killed).
    virtual int Run(const std::vector<std::string>& argv) = 0;
};

// posix_spawn and waitpid; a program still running after timeoutMs is killed.
std::unique_ptr<ProcessRunner> CreateSpawnRunner(unsigned timeoutMs = 60000);

// For tests: records every argument vector and answers with the result of
// `onRun` (0 when none is set).
class RecordingRunner final : public ProcessRunner {
  public:
    int Run(const std::vector<std::string>& argv) override;
    void OnRun(std::function<int(const std::vector<std::string>&)> onRun);
    std::vector<std::vector<std::string>> Calls() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
    std::function<int(const std::vector<std::string>&)> onRun_;
};

}  // namespace qp40::platform
