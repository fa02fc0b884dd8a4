// What a hostile local user can plant in the shared folder, and a way to run
// the code under test so that a hang or a crash fails the test instead of
// stopping CI: the operation runs in a child process with an alarm.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qp40::test {

enum class Hostile {
    kFifo,            // blocks an open for reading or writing for ever
    kLinkToOutside,   // redirects a write or a read to a file elsewhere
    kLinkToDevZero,   // endless data
    kHardLinkToRoot,  // another name of a root-owned file elsewhere
    kDirectory,       // not a file at all
    kHugeFile,        // 100 MB: slow to read
    kOtherUsersFile,  // forged content of someone who is not root
};

inline const std::vector<Hostile> kAllHostile = {
    Hostile::kFifo,           Hostile::kLinkToOutside, Hostile::kLinkToDevZero,
    Hostile::kHardLinkToRoot, Hostile::kDirectory,     Hostile::kHugeFile,
    Hostile::kOtherUsersFile,
};

inline const char* Name(Hostile kind) {
    switch (kind) {
        case Hostile::kFifo: return "fifo";
        case Hostile::kLinkToOutside: return "link-to-outside";
        case Hostile::kLinkToDevZero: return "link-to-dev-zero";
        case Hostile::kHardLinkToRoot: return "hard-link-to-root-file";
        case Hostile::kDirectory: return "directory";
        case Hostile::kHugeFile: return "100MB-file";
        case Hostile::kOtherUsersFile: return "other-users-file";
    }
    return "?";
}

// Content a forger would like a reader to take: a medium and half-sheet
// count and a printer state that are not the real ones.
inline const std::string kForgedText =
    "#PRINTER_INFORMATION\nPRINTER_STATUS=\"01300\"\nPRINTER_MESSAGE=\"00102\"\n"
    "MEDIA_SIZE=\"00210\"\nMEDIA_REMAIN_HALF=\"00001\"\n";

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A root-owned file outside the shared folder with forged content; links
// point at it, and it must be unchanged after every operation.
inline std::string MakeOutsideFile(const std::string& dir) {
    const std::string path = dir + "/outside-victim";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kForgedText;
    return path;
}

// The user "nobody", whom the tests (running as root) plant files as.
inline constexpr uid_t kNobody = 65534;

// Plants kind at path. Fatal failures mean the test could not set up.
inline void Plant(Hostile kind, const std::string& path, const std::string& outside) {
    switch (kind) {
        case Hostile::kFifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
            break;
        case Hostile::kLinkToOutside:
            ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0) << path;
            break;
        case Hostile::kLinkToDevZero:
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
            break;
        case Hostile::kHardLinkToRoot:
            ASSERT_EQ(link(outside.c_str(), path.c_str()), 0) << path;
            break;
        case Hostile::kDirectory:
            ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path;
            break;
        case Hostile::kHugeFile: {
            std::ofstream(path, std::ios::binary) << kForgedText;
            ASSERT_EQ(truncate(path.c_str(), 100 * 1024 * 1024), 0) << path;
            break;
        }
        case Hostile::kOtherUsersFile:
            std::ofstream(path, std::ios::binary) << kForgedText;
            ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << "the tests run as root";
            break;
    }
}

// Swaps the folder for a link to another one, as a user who could rename it
// would: the original goes to folder + ".orig".
inline void SwapFolder(const std::string& folder, const std::string& elsewhere) {
    ASSERT_EQ(rename(folder.c_str(), (folder + ".orig").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
}

// Runs fn in a child process; its result, or nothing when it did not end
// on its own within `seconds` (hung: killed by its alarm) or crashed.
inline std::optional<std::string> RunBounded(const std::function<std::string()>& fn,
                                             unsigned seconds = 10) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(fds[0]);
        alarm(seconds);
        const std::string out = fn();
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(3);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

}  // namespace qp40::test
