#include "UninstallTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <istream>
#include <ostream>

#include "Paths.h"
#include "UninstallHelper.h"

extern char** environ;

namespace qp40::uninstall {

namespace {

namespace paths = qp40::paths;

constexpr std::string_view kSocketUnit = "UninstallHelperQP40.socket";
constexpr std::string_view kQueueUriPrefix = "qelbackend://MORVANE%20SYSTEMS/QP-40?";
// The helper removes a few dozen files; a minute means it is stuck.
constexpr int kHelperTimeoutMs = 60000;

int Systemctl(platform::ProcessRunner& runner, std::vector<std::string> args) {
    args.insert(args.begin(), paths::Resolve(paths::kSystemctl));
    return runner.Run(args);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs argv without a shell, its output dropped; its exit status, or -1.
int RunQuietly(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Confirmed(std::istream& in, std::ostream& out) {
    out << "Remove the Morvane QP-40 driver, its status daemon and the print queues of "
           "QP-40 printers? [y/N] "
        << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) {
        out << "\n";
        return false;
    }
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

// What the removal needs, checked before anything is deleted: the helper,
// and where systemd runs, systemctl and the helper's two units. The first
// one missing, or empty when all are there.
std::string MissingForRemoval(bool systemd) {
    std::vector<std::string_view> needed = {paths::kUninstallHelper};
    if (systemd)
        needed.insert(needed.end(),
                      {paths::kSystemctl, paths::kUninstallSocketUnit, paths::kUninstallServiceUnit});
    for (std::string_view file : needed) {
        const std::string path = paths::Resolve(file);
        const bool program = file == paths::kUninstallHelper || file == paths::kSystemctl;
        if (!Exists(path) || (program && access(path.c_str(), X_OK) != 0)) return path;
    }
    return {};
}

// Where systemd runs the helper is reached through its socket unit, started
// before anything is deleted (false, and nothing changed, when it does not
// start) and stopped again after the request.
bool StartHelperSocket(platform::ProcessRunner& runner, std::ostream& err) {
    Systemctl(runner, {"daemon-reload"});
    if (Systemctl(runner, {"start", std::string(kSocketUnit)}) == 0) return true;
    err << "Uninstall-QP40: systemctl start " << kSocketUnit << " failed; nothing removed\n";
    return false;
}

// Sends the request through the started socket, then stops it; CUPS, if it
// runs, is restarted to forget the removed filter and backend.
int UninstallThroughSystemd(platform::ProcessRunner& runner) {
    const int reply = RequestUninstall(paths::Resolve(paths::kUninstallSocket));
    Systemctl(runner, {"stop", std::string(kSocketUnit)});
    Systemctl(runner, {"daemon-reload"});
    Systemctl(runner, {"try-restart", "cups.service"});
    return reply;
}

}  // namespace

bool ParseToolArgs(const std::vector<std::string>& args, ToolOptions* options) {
    for (const std::string& arg : args) {
        if (arg == "--yes" || arg == "-y") {
            options->yes = true;
        } else if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else {
            return false;
        }
    }
    return true;
}

std::string DebianOwner() {
    // dpkg knows installed paths: the query is about the system's files,
    // whatever QP40_ROOT says (DPKG_ADMINDIR points it at another database).
    for (std::string_view program :
         {paths::kCupsFilter, paths::kStatusDaemon, paths::kUninstallHelper}) {
        if (RunQuietly({std::string(paths::kDpkgQuery), "-S", std::string(program)}) == 0)
            return std::string(paths::kDebianPackage);
    }
    return {};
}

bool SystemdRuns() {
    return IsDirectory(paths::Resolve(paths::kSystemdRunDir));
}

bool IsQp40QueueUri(std::string_view uri) {
    return uri.substr(0, kQueueUriPrefix.size()) == kQueueUriPrefix;
}

std::vector<std::string> DeleteQp40Queues(platform::CupsDestinations& destinations,
                                          platform::ProcessRunner& runner) {
    std::vector<std::string> deleted;
    std::vector<platform::CupsDestination> queues;
    if (!destinations.List(&queues)) return deleted;
    for (const platform::CupsDestination& queue : queues) {
        if (!queue.hasDeviceUri || !IsQp40QueueUri(queue.deviceUri)) continue;
        if (runner.Run({std::string(paths::kLpadmin), "-x", queue.identifier}) == 0)
            deleted.push_back(queue.identifier);
    }
    return deleted;
}

int RunHelperDirectly(const std::string& helper) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;

    // The connection is the helper's standard input, as with the socket
    // unit; its log lines, which the unit sends to the journal, are dropped.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(helper.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(sv[0]);
    if (spawned != 0) {
        close(sv[1]);
        return -1;
    }

    std::string reply;
    bool sent = send(sv[1], kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(kRequest.size());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelperTimeoutMs);
    while (sent && reply.size() <= kReplyTrue.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{sv[1], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[64];
        const ssize_t n = recv(sv[1], buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    close(sv[1]);

    // A helper that has not answered in time is stopped.
    if (reply.empty()) kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (reply == kReplyTrue) return 1;
    if (reply == kReplyFalse) return 0;
    return -1;
}

int RunUninstallTool(const ToolOptions& options, std::istream& in, std::ostream& out,
                     std::ostream& err, platform::ProcessRunner& runner,
                     platform::CupsDestinations& destinations) {
    if (options.help) {
        out << "usage: Uninstall-QP40 [--yes]\n"
               "Removes the Morvane QP-40 driver installed with cmake --install: its print\n"
               "queues, programs, service units and runtime files. --yes: do not ask first.\n";
        return 0;
    }
    if (geteuid() != 0) {
        err << "Uninstall-QP40: only root can remove the driver: sudo Uninstall-QP40\n";
        return 1;
    }
    const std::string owner = DebianOwner();
    if (!owner.empty()) {
        out << "The Morvane QP-40 driver was installed by the Debian package " << owner
            << ": use apt remove " << owner << " (sudo apt remove " << owner
            << "). Nothing was changed.\n";
        return 1;
    }
    const bool systemd = SystemdRuns();
    const std::string missing = MissingForRemoval(systemd);
    if (!missing.empty()) {
        err << "Uninstall-QP40: " << missing
            << " is missing: the driver is not installed, or only in part. Nothing was changed.\n";
        return 1;
    }
    if (!options.yes && !Confirmed(in, out)) {
        out << "Nothing was removed.\n";
        return 1;
    }
    if (systemd && !StartHelperSocket(runner, err)) return 1;

    // The queues go before the files: without the filter they would only fail jobs.
    for (const std::string& queue : DeleteQp40Queues(destinations, runner))
        out << "Deleted the print queue " << queue << "\n";

    const int reply = systemd ? UninstallThroughSystemd(runner)
                              : RunHelperDirectly(paths::Resolve(paths::kUninstallHelper));
    // The runtime folder held the helper's socket; it goes once it is empty.
    rmdir(paths::Resolve(paths::kCacheParent).c_str());

    if (reply == 1) {
        out << "The Morvane QP-40 driver has been removed.\n";
        return 0;
    }
    if (reply == 0) {
        err << "Uninstall-QP40: some files could not be removed (the helper's log: journalctl "
               "-u 'UninstallHelperQP40@*'). Run Uninstall-QP40 again once the cause is gone.\n";
    } else {
        err << "Uninstall-QP40: the uninstall helper did not answer; nothing may have been "
               "removed.\n";
    }
    return 1;
}

}  // namespace qp40::uninstall
