/*
 * Starts and stops helper processes for the tests without a shell. Spawn forks and execs with a
 * built environment, standard input on /dev/null, and standard output and error on a given
 * descriptor. WaitFor polls waitpid until a deadline. Child owns one long-running pid and reaps it
 * in Stop, Wait or Running, and sets pid_ to -1 once it is reaped so later calls do nothing.
 * RunProgram runs a program to completion into an unlinked temporary file, and FindProgram
 * searches PATH and then the sbin directories.
 */
#include "Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace qp40::testing {
namespace {

// The child's environment as a list of "NAME=value" strings.
std::vector<std::string> BuildEnv(const ChildEnv& env) {
    // Variables are keyed by the text before the first '=', so an entry from set replaces an
    // inherited variable of the same name. An entry with no '=' uses its whole text as the key,
    // and the result comes out sorted by name.
    std::map<std::string, std::string> vars;
    if (!env.clean) {
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            vars[entry.substr(0, entry.find('='))] = entry;
        }
    }
    for (const std::string& entry : env.set) vars[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> out;
    for (auto& [name, entry] : vars) out.push_back(entry);
    return out;
}

// The pointers point into strings, so those strings must stay alive and unchanged until execve.
// The trailing nullptr ends the array as execve requires.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// fork + exec so that the child can ask for SIGTERM when its parent dies
// (posix_spawn has no such attribute). Only async-signal-safe calls run in
// the child before exec.
pid_t Spawn(const std::vector<std::string>& argv, const ChildEnv& env, int outFd) {
    // All copying and allocation happens here, before fork, so the child only makes system calls.
    // args is a copy because CStrings needs non-const data.
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = BuildEnv(env);
    std::vector<char*> cargs = CStrings(args);
    std::vector<char*> cenv = CStrings(envs);
    pid_t parent = getpid();
    pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork failed; only the child goes past this line.
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl ran, the death signal would never arrive, so the child exits
    // with status 127 instead of running orphaned.
    if (getppid() != parent) _exit(127);
    // A fresh process group: signals aimed at the test runner's terminal
    // group do not reach the daemons, and the daemons never signal us.
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (outFd >= 0) {
        dup2(outFd, 1);
        dup2(outFd, 2);
    }
    // The signal mask survives exec, so any signals blocked in the test process are unblocked
    // again for the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(cargs[0], cargs.data(), cenv.data());
    _exit(127);
}

// Polls every 20 ms rather than blocking, so the timeout holds. Returns true once the child is
// reaped or when waitpid fails (status -1), and false only at the deadline.
bool WaitFor(pid_t pid, std::chrono::milliseconds timeout, int* status) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status != nullptr) *status = st;
            return true;
        }
        if (r < 0) {
            if (status != nullptr) *status = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

Child::~Child() {
    Stop();
}

// The moved-from object gets pid -1, so its destructor's Stop returns at once and only the new
// owner stops the child.
Child::Child(Child&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        Stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

bool Child::Start(const std::vector<std::string>& argv, const ChildEnv& env,
                  const std::string& logPath) {
    // A child this object already owns is stopped and reaped first, so restarting never leaves the
    // old one running.
    Stop();
    if (argv.empty()) return false;
    // O_CLOEXEC keeps this descriptor from leaking into later programs. The dup2 calls in the
    // child produce descriptors 1 and 2 without the flag, so the started program still writes to
    // the log.
    int fd = open(logPath.empty() ? "/dev/null" : logPath.c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = Spawn(argv, env, fd);
    if (fd >= 0) close(fd);
    if (pid_ < 0) return false;
    // An exec failure shows as exit status 127 at once.
    int status = 0;
    // Any exit within 50 ms counts as failure, whether the status is 127 or not; the child is
    // already reaped by then, so pid_ is reset.
    if (WaitFor(pid_, std::chrono::milliseconds(50), &status)) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool Child::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // A reaped child and a failed wait both clear pid_, so from then on Running returns false and
    // Stop does nothing.
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}

int Child::Stop(int sig, std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    int status = -1;
    kill(pid_, sig);
    // SIGKILL follows once the grace period runs out, with up to five more seconds to reap; status
    // stays -1 if that wait also times out.
    if (!WaitFor(pid_, grace, &status)) {
        kill(pid_, SIGKILL);
        WaitFor(pid_, std::chrono::seconds(5), &status);
    }
    pid_ = -1;
    return status;
}

bool Child::Wait(std::chrono::milliseconds timeout, int* status) {
    if (pid_ <= 0) return true;
    if (!WaitFor(pid_, timeout, status)) return false;
    pid_ = -1;
    return true;
}

int RunProgram(const std::vector<std::string>& argv, const ChildEnv& env, std::string* output,
               std::chrono::milliseconds timeout) {
    char path[] = "/tmp/qp40-run-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    // Unlinked at once: the open descriptor keeps the file usable, and the file disappears when fd
    // is closed.
    unlink(path);
    pid_t pid = Spawn(argv, env, fd);
    int status = -1;
    bool ended = pid > 0 && WaitFor(pid, timeout, &status);
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        WaitFor(pid, std::chrono::seconds(5), &status);
        status = -1;
    }
    if (output != nullptr) {
        output->clear();
        // The child wrote through the same open file, which moved the shared offset to the end, so
        // reading starts again from the beginning.
        lseek(fd, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) output->append(buf, size_t(n));
    }
    close(fd);
    // -1 covers a failed fork, a time-out and an end by signal; otherwise the result is the exit
    // code, 0 to 255.
    if (pid < 0 || !ended || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The sbin directories are always tried last. For example, PATH "/usr/bin" gives
    // "/usr/bin:/usr/sbin:/sbin", which is tried left to right.
    dirs += ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        // The test end > start skips empty components, such as those from "::" or a leading ':'.
        // The loop condition start <= size lets the last component be tried.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace qp40::testing
