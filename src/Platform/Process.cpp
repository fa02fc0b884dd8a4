/*
 * Starts a program from an absolute path with posix_spawn, never through a shell, and waits for
 * its end. The child gets the caller's environment, no blocked signals and every signal at its
 * default. Wait polls waitpid every 5 ms until the time limit, then kills the child with SIGKILL
 * and reaps it so no zombie is left. RecordingRunner stands in for tests: it stores each argument
 * vector under a mutex and answers with the callback set by OnRun.
 */
#include "Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qp40::platform {

namespace {

constexpr long kPollNs = 5 * 1000 * 1000;

void SleepNs(long ns) {
    timespec ts{0, ns};
    nanosleep(&ts, nullptr);
}

// The exit status, or -1 for a child ended by a signal.
int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SpawnRunner final : public ProcessRunner {
  public:
    explicit SpawnRunner(unsigned timeoutMs) : timeoutMs_(timeoutMs) {}

    int Run(const std::vector<std::string>& argv) override {
        // posix_spawn does not search PATH, so a relative name would resolve against the working
        // directory; it is refused with -1 instead.
        if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The program starts with no signal blocked and every signal at its
        // default, whatever the caller ignores (SIGPIPE) or blocks.
        posix_spawnattr_t attr;
        if (posix_spawnattr_init(&attr) != 0) return -1;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
        posix_spawnattr_destroy(&attr);
        if (spawned != 0) return -1;
        return Wait(pid);
    }

  private:
    // Polls so a hanging program cannot hold the caller for ever.
    int Wait(pid_t pid) const {
        // Milliseconds to nanoseconds: the default 60000 ms gives 60,000,000,000 ns, about 12,000
        // polls of 5 ms.
        const long long limit = static_cast<long long>(timeoutMs_) * 1000 * 1000;
        for (long long waited = 0;; waited += kPollNs) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) return ExitCodeOf(status);
            if (done < 0 && errno != EINTR) return -1;
            // The limit is checked after waitpid, so a child that ends exactly at the limit still
            // reports its status.
            if (waited >= limit) break;
            SleepNs(kPollNs);
        }
        // The blocking waitpid after the kill reaps the child, retrying only when a signal
        // interrupts it.
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }

    unsigned timeoutMs_;
};

}  // namespace

std::unique_ptr<ProcessRunner> CreateSpawnRunner(unsigned timeoutMs) {
    return std::make_unique<SpawnRunner>(timeoutMs);
}

int RecordingRunner::Run(const std::vector<std::string>& argv) {
    std::function<int(const std::vector<std::string>&)> onRun;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(argv);
        // The callback is copied under the lock and run outside it, so it may call OnRun or Calls
        // without deadlocking.
        onRun = onRun_;
    }
    return onRun ? onRun(argv) : 0;
}

void RecordingRunner::OnRun(std::function<int(const std::vector<std::string>&)> onRun) {
    std::lock_guard lock(mutex_);
    onRun_ = std::move(onRun);
}

std::vector<std::vector<std::string>> RecordingRunner::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace qp40::platform
