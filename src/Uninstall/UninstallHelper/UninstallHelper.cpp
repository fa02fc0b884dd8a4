#include "UninstallHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Paths.h"

namespace qp40::uninstall {

namespace {

namespace paths = qp40::paths;

// Description files of the maker's other models that share the backend.
constexpr std::array<std::string_view, 4> kSiblingPpds = {"QP-40W.gz", "RV.gz", "RZ-07.gz",
                                                          "TK500LX.gz"};

constexpr size_t kMaxRequest = 64;

struct FdCloser {
    void operator()(int* fd) const {
        if (*fd >= 0) close(*fd);
        delete fd;
    }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;

UniqueFd MakeFd(int fd) {
    return UniqueFd(new int(fd));
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Removes the entry `name` of the open folder `parent`; a folder goes with
// its content. Every step is relative to an open folder and opens with
// O_NOFOLLOW, so a link planted anywhere below is removed, never followed.
bool RemoveEntry(int parent, const char* name) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(parent, name, 0) == 0 || errno == ENOENT;

    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Swapped for something else since the test: remove that, unfollowed.
        if (errno == ENOTDIR || errno == ELOOP) return unlinkat(parent, name, 0) == 0;
        return errno == ENOENT;
    }
    UniqueDir dir(fdopendir(fd));
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        ok = RemoveEntry(dirfd(dir.get()), entry->d_name) && ok;
    }
    dir.reset();
    if (!ok) return false;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// Runs a fixed systemctl command; its outcome is not examined.
void Systemctl(platform::ProcessRunner& runner, std::vector<std::string> args) {
    args.insert(args.begin(), paths::Resolve(paths::kSystemctl));
    runner.Run(args);
}

// Deletes each path in order while the result stays true.
bool DeleteInOrder(const std::vector<std::string>& list) {
    for (const std::string& path : list) {
        if (!DeleteFiles(path)) return false;
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Step 1: the backend stays while another model of the maker still uses it.
bool RemoveSharedBackend() {
    const std::string folder = paths::Resolve(paths::kPpdFolder) + "/";
    for (std::string_view sibling : kSiblingPpds) {
        if (Exists(folder + std::string(sibling))) return true;
    }
    return DeleteFiles(paths::Resolve(paths::kCupsBackend));
}

// The menu entry and the application icon in every size of the theme.
std::vector<std::string> DesktopFiles() {
    const std::string theme = paths::Resolve(paths::kIconThemeDir);
    const std::string name(paths::kAppIconName);
    std::vector<std::string> files{paths::Resolve(paths::kDesktopEntry),
                                   theme + "/scalable/apps/" + name + ".svg"};
    for (int size : paths::kAppIconSizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        files.push_back(theme + "/" + folder + "/apps/" + name + ".png");
    }
    return files;
}

// Step 6: shared folders go only when empty; rmdir refuses anything else
// (and a link in their place), which is exactly the rule.
void RemoveEmptyFolders() {
    for (std::string_view folder :
         {paths::kCacheParent, paths::kIccTableCacheParent, paths::kPackageLibDir, paths::kVendorLibDir, paths::kPpdFolder,
          paths::kCupsModelFolder, paths::kIccFolder, paths::kVendorDataDir}) {
        rmdir(paths::Resolve(folder).c_str());
    }
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads one line of at most kMaxRequest bytes within the time limit. The
// request must be the only thing the peer sends before it waits.
bool ReadRequest(int fd, std::string* line) {
    line->clear();
    char buffer[kMaxRequest];
    while (line->size() < kMaxRequest) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, kRequestTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = recv(fd, buffer, kMaxRequest - line->size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line->append(buffer, static_cast<size_t>(n));
        if (line->find('\n') != std::string::npos) return true;
    }
    return false;
}

}  // namespace

bool ReadPeerCredentials(int fd, PeerCredentials* creds) {
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred))
        return false;
    creds->pid = cred.pid;
    creds->uid = cred.uid;
    creds->gid = cred.gid;
    return true;
}

bool PeerIsAuthorised(const PeerCredentials& creds) {
    return creds.uid == 0;
}

bool DeleteFiles(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) return false;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name == "." || name == "..") return false;

    UniqueFd dir = MakeFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (*dir < 0) return errno == ENOENT;
    return RemoveEntry(*dir, name.c_str());
}

// Uninstall, in the fixed order. The daemon is stopped whatever the earlier
// steps gave; a failure later stops the deletions and makes the reply false.
bool Uninstall(platform::ProcessRunner& runner) {
    bool result = RemoveSharedBackend();
    if (result) result = DeleteFiles(paths::Resolve(paths::kIccProfile));
    if (result) {
        result = DeleteInOrder(
            {paths::Resolve(paths::kPpdFile), paths::Resolve(paths::kCupsModelLink),
             paths::Resolve(paths::kCupsFilter), paths::Resolve(paths::kPhotoFilter),
             paths::Resolve(paths::kPhotoMimeTypes), paths::Resolve(paths::kPackageDataDir),
             paths::Resolve(paths::kStatusUtility), paths::Resolve(paths::kStatusInfo),
             paths::CacheFolder(), paths::Resolve(paths::kIccTableCache),
             paths::Resolve(paths::kPrinterApp), paths::Resolve(paths::kPrinterAppStateDir),
             paths::Resolve(paths::kPrinterAppPamFile)});
    }
    if (result) result = DeleteInOrder(DesktopFiles());

    // Stop the daemon and keep it from starting at boot; take the helper's
    // own socket out of the boot order before its unit file goes.
    Systemctl(runner, {"disable", "--now", "infoqp40.service", "qp40-icc-cache.service",
                       "qp40-printer-app.service"});
    Systemctl(runner, {"disable", "UninstallHelperQP40.socket"});

    if (!result) return false;
    if (!DeleteInOrder({paths::Resolve(paths::kStatusDaemon), paths::Resolve(paths::kDaemonUnit),
                        paths::Resolve(paths::kUninstallSocketUnit),
                        paths::Resolve(paths::kUninstallServiceUnit),
                        paths::Resolve(paths::kTmpfilesConf), paths::Resolve(paths::kUninstallTool),
                        paths::Resolve(paths::kIccCacheTool), paths::Resolve(paths::kIccCacheUnit),
                        paths::Resolve(paths::kPrinterAppUnit),
                        paths::Resolve(paths::kUninstallHelper)}))
        return false;

    RemoveEmptyFolders();
    return true;
}

Outcome ServeConnection(int fd, platform::ProcessRunner& runner, const PeerCredentials* creds) {
    PeerCredentials peer;
    if (creds != nullptr) {
        peer = *creds;
    } else if (!ReadPeerCredentials(fd, &peer)) {
        return Outcome::kNoCredentials;
    }
    if (!PeerIsAuthorised(peer)) {
        std::printf("ServeConnection: refused peer pid %d uid %u\n", static_cast<int>(peer.pid),
                    static_cast<unsigned>(peer.uid));
        return Outcome::kRefusedPeer;
    }

    std::string request;
    if (!ReadRequest(fd, &request) || request != kRequest) {
        std::printf("ServeConnection: malformed request from pid %d\n", static_cast<int>(peer.pid));
        return Outcome::kMalformed;
    }

    const bool ok = Uninstall(runner);
    std::printf("ServeConnection: uninstall %s\n", ok ? "succeeded" : "failed");
    WriteAll(fd, ok ? kReplyTrue : kReplyFalse);
    return ok ? Outcome::kUninstalled : Outcome::kFailed;
}

int RequestUninstall(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(addr.sun_path)) return -1;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);

    UniqueFd fd = MakeFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (*fd < 0) return -1;
    if (connect(*fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return -1;
    if (!WriteAll(*fd, kRequest)) return -1;

    // The helper answers once and closes; read everything it sends.
    std::string reply;
    char buffer[kMaxRequest];
    while (reply.size() <= kMaxRequest) {
        const ssize_t n = recv(*fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    if (reply == kReplyTrue) return 1;
    if (reply == kReplyFalse) return 0;
    return -1;
}

}  // namespace qp40::uninstall
