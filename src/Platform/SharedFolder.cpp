#include "SharedFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "Paths.h"

namespace qp40::platform {

namespace {

constexpr int kTempAttempts = 16;

// One entry of the folder: no separators, no way up or to itself.
bool IsEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// A folder on the way to the shared one: a real folder of root or of this
// process's user, which others may write only when sticky (so nobody can
// swap what lies in it).
bool TrustedFolder(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

std::vector<std::string> Components(std::string_view path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > at) parts.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Opens (and with create, makes) one folder below parent.
UniqueFd OpenFolder(int parent, const std::string& name, bool create, mode_t mode) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(openat(parent, name.c_str(), kFlags));
    if (fd || errno != ENOENT || !create) return fd;
    const bool made = mkdirat(parent, name.c_str(), mode) == 0;
    if (!made && errno != EEXIST) return {};
    fd.reset(openat(parent, name.c_str(), kFlags));
    // The umask must not narrow a folder made here; one found is left as it is.
    if (fd && made) fchmod(fd.get(), mode);
    return fd;
}

bool WriteAll(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A fresh entry beside name, created exclusively; its name in *temp.
UniqueFd CreateTemporary(int dirFd, const std::string& name, std::string* temp, mode_t mode) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        unsigned random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random) random ^= getpid() + attempt;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", random);
        *temp = "." + name + suffix;
        UniqueFd fd(openat(dirFd, temp->c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd || errno != EEXIST) return fd;
    }
    return {};
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

UniqueFd::~UniqueFd() {
    reset();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

UniqueFd OpenSharedFolder(bool create) {
    // QP40_ROOT is the caller's choice and taken as it is; below it every
    // folder is checked.
    const std::string root = paths::Root();
    UniqueFd dir(open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return {};
    const std::vector<std::string> parts = Components(paths::kCacheFolder);
    for (size_t i = 0; i < parts.size(); ++i) {
        const mode_t mode = i + 1 == parts.size() ? kSharedFolderMode : kVendorFolderMode;
        UniqueFd next = OpenFolder(dir.get(), parts[i], create, mode);
        if (!next || !TrustedFolder(next.get())) return {};
        dir = std::move(next);
    }
    return dir;
}

std::optional<std::string> ReadSharedFile(int dirFd, const std::string& name, FileTrust trust,
                                          size_t maxBytes) {
    if (dirFd < 0 || !IsEntryName(name)) return std::nullopt;
    // O_NONBLOCK: a FIFO planted at the name opens at once and is refused.
    UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size < 0 || static_cast<size_t>(st.st_size) > maxBytes) return std::nullopt;
    if (trust == FileTrust::kRootOnly &&
        (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_nlink != 1))
        return std::nullopt;

    // The size may change while reading: never take more than the bound.
    std::string content;
    content.reserve(static_cast<size_t>(st.st_size));
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > maxBytes) return std::nullopt;
    }
    return content;
}

bool ReplaceSharedFile(int dirFd, const std::string& name, std::string_view text, mode_t mode) {
    if (dirFd < 0 || !IsEntryName(name)) return false;
    std::string temp;
    UniqueFd fd = CreateTemporary(dirFd, name, &temp, mode);
    if (!fd) return false;
    bool ok = WriteAll(fd.get(), text) && fchmod(fd.get(), mode) == 0;
    ok = close(fd.release()) == 0 && ok;
    // rename replaces whatever is at the name, a link included, without
    // following it; an empty folder planted there is taken away first.
    if (ok && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        ok = (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) &&
             unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 &&
             renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
    }
    if (!ok) unlinkat(dirFd, temp.c_str(), 0);
    return ok;
}

CreateResult CreateSharedFile(int dirFd, const std::string& name) {
    if (dirFd < 0 || !IsEntryName(name)) return CreateResult::kFailed;
    UniqueFd fd(openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       kSharedFileMode));
    if (!fd) return errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
    fchmod(fd.get(), kSharedFileMode);
    return CreateResult::kCreated;
}

bool RemoveSharedEntry(int dirFd, const std::string& name) {
    if (dirFd < 0 || !IsEntryName(name)) return false;
    if (unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR) return false;
    return unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

MarkerProbe ProbeMarker(int dirFd, const std::string& name) {
    MarkerProbe probe;
    if (dirFd < 0 || !IsEntryName(name)) return probe;
    UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!fd) {
        if (errno == ENOENT) return probe;
        // A link or an entry this user may not open: nobody's live marker.
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return probe;
        probe.state = MarkerProbe::kStale;
        probe.owner = st.st_uid;
        return probe;
    }
    if (fstat(fd.get(), &st) != 0) return probe;
    probe.owner = st.st_uid;
    probe.state = MarkerProbe::kStale;
    if (S_ISREG(st.st_mode) && flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        probe.state = MarkerProbe::kLive;
    return probe;
}

bool HeldMarker::Acquire(int dirFd, const std::string& name) {
    if (dirFd < 0 || !IsEntryName(name)) return false;
    Release(-1);
    // Two tries: the second after a stale marker at the name was removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           kSharedFileMode));
        if (fd) {
            if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                unlinkat(dirFd, name.c_str(), 0);
                return false;
            }
            fchmod(fd.get(), kSharedFileMode);
            fd_ = std::move(fd);
            name_ = name;
            return true;
        }
        if (errno != EEXIST) return false;
        if (ProbeMarker(dirFd, name).state != MarkerProbe::kStale) return false;
        // The sticky folder lets only the stale marker's owner (or root) remove it.
        if (!RemoveSharedEntry(dirFd, name)) return false;
    }
    return false;
}

bool HeldMarker::Held(int dirFd) const {
    if (!fd_ || dirFd < 0) return false;
    struct stat atName {};
    struct stat held {};
    return fstatat(dirFd, name_.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(fd_.get(), &held) == 0 && SameFile(atName, held);
}

void HeldMarker::Release(int dirFd) {
    if (fd_ && Held(dirFd)) unlinkat(dirFd, name_.c_str(), 0);
    fd_.reset();
    name_.clear();
}

}  // namespace qp40::platform
