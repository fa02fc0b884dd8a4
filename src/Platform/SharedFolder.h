// The shared runtime folder (Paths.h kCacheFolder) where programs of
// different users meet: root's daemon and backend write the information and
// job files, users' status windows leave marker files, the filter (user lp)
// and the windows read.
//
// Everything a local user can plant there is hostile until checked, so all
// access goes through these calls, relative to the folder's descriptor:
// - the folder is reached without following links, and every folder on the
//   way must belong to root (or to this process's user) and be writable by
//   others only when sticky;
// - writers never open an existing name: they write a fresh entry
//   (O_EXCL|O_NOFOLLOW) and rename it over the name;
// - readers never block or follow a link, take only a regular file and at
//   most kMaxSharedFileBytes, and may ask that it was written by root;
// - a marker that stands for a live program is an entry that program holds
//   an advisory lock on for its lifetime; without a holder it is stale.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace qp40::platform {

// The files are a few hundred bytes; anything larger is not ours.
inline constexpr size_t kMaxSharedFileBytes = 64 * 1024;

// Modes of the folders and of the files the programs write.
inline constexpr mode_t kVendorFolderMode = 0755;
inline constexpr mode_t kSharedFolderMode = 01777;
inline constexpr mode_t kSharedFileMode = 0644;
// Files only root may read (print data kept between jobs).
inline constexpr mode_t kPrivateFileMode = 0600;

// An owned file descriptor, closed on destruction.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Opens the shared folder (below QP40_ROOT) for use relative to its
// descriptor. With create, missing folders are made (the vendor folder 0755,
// the model folder 01777, modes set on the made folder); that succeeds only
// where this process may create them, which under /run is root alone. An
// invalid descriptor when the folder is missing or fails the checks.
UniqueFd OpenSharedFolder(bool create);

// Whose files a reader takes.
enum class FileTrust {
    kAnyOwner,  // any regular file
    kRootOnly,  // owned by root, writable by nobody else, not a second link
};

// The whole content of a small file of the folder, or nothing when the
// entry is missing, not a regular file, larger than maxBytes or fails the
// trust. Never blocks and never follows a link.
std::optional<std::string> ReadSharedFile(int dirFd, const std::string& name, FileTrust trust,
                                          size_t maxBytes = kMaxSharedFileBytes);

// Replaces the entry name with a regular file holding text (mode 0644, or
// the mode given, which the fresh file has from its creation on): written
// under a fresh name and renamed over it, so readers see the old file or the
// whole new one, and whatever was planted at the name is replaced, never
// written through. False when it could not be written.
bool ReplaceSharedFile(int dirFd, const std::string& name, std::string_view text,
                       mode_t mode = kSharedFileMode);

// Creates an empty regular file (mode 0644) at a name that must be free.
enum class CreateResult { kCreated, kExists, kFailed };
CreateResult CreateSharedFile(int dirFd, const std::string& name);

// Removes an entry (a link itself, an empty folder too). True when gone.
bool RemoveSharedEntry(int dirFd, const std::string& name);

// The state of a marker that a live holder keeps locked.
struct MarkerProbe {
    enum State { kAbsent, kLive, kStale } state = kAbsent;
    uid_t owner = 0;  // of a live or stale regular file
};

// Whether a holder keeps the marker: opened without blocking or following
// a link; a regular file nobody holds a lock on, or anything else at the
// name, is stale.
MarkerProbe ProbeMarker(int dirFd, const std::string& name);

// A marker this process holds for its lifetime: an entry created at a free
// name (O_CREAT|O_EXCL|O_NOFOLLOW) and locked at once. The lock goes with
// the process however it ends, so a killed holder leaves only a stale entry.
class HeldMarker {
  public:
    HeldMarker() = default;
    // Takes the marker at name. When the name is taken by a stale marker
    // this user may remove, it is removed and taken. False when not held.
    bool Acquire(int dirFd, const std::string& name);
    // Whether the entry at name is still the one this process holds (the
    // daemon may have taken a moment's unlocked entry for stale).
    bool Held(int dirFd) const;
    // Removes the entry when it is still this process's, and lets go.
    void Release(int dirFd);
    const std::string& name() const { return name_; }

  private:
    UniqueFd fd_;
    std::string name_;
};

}  // namespace qp40::platform
