// The status window's marker files: entries in the shared folder that tell
// the status daemon a window is open, has just started, or wants a fresh
// total count. Plain C++ so the launcher can test for them too.
//
// The open-window marker means "a live window holds it": the window keeps
// an advisory lock on it for its lifetime (SharedFolder.h HeldMarker), so a
// window that was killed, lost its display or went with a reboot leaves at
// most a stale entry, which the daemon and the launcher remove.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "SharedFolder.h"

namespace qp40::statusinfo {

inline constexpr std::string_view kModelName = "QP-40";
inline constexpr std::string_view kUtilSuffix = "_UTIL";
inline constexpr std::string_view kStartUtilSuffix = "_START_UTIL";
inline constexpr std::string_view kTcUtilSuffix = "_TC_UTIL";

// Longest marker path: the names are formed in a 128-byte buffer.
inline constexpr size_t kMaxMarkerPath = 127;

// "QP-40_<serial><suffix>". Empty when the serial could leave the shared
// folder ("/", "..", control characters) or the installed path would be
// longer than kMaxMarkerPath.
std::string MarkerName(std::string_view serial, std::string_view suffix);

// "<cache folder>/QP-40_<serial><suffix>", or empty as MarkerName.
std::string MarkerPath(std::string_view serial, std::string_view suffix);

// "<cache folder>/QP-40_<serial>.log"; empty for an unsafe serial.
std::string LogFilePath(std::string_view serial);

// Leaves a one-shot request marker (start, count) for the daemon: created
// empty at a free name, never through a link. One already waiting counts as
// left. False when it could not be left (no message: the daemon is told
// nothing).
bool CreateMarker(std::string_view serial, std::string_view suffix);

// The open-window marker of one printer, held by this process. Keep runs on
// the window's poll thread, Release on its UI thread.
class OpenWindowMarker {
  public:
    explicit OpenWindowMarker(std::string_view serial);
    ~OpenWindowMarker();
    OpenWindowMarker(const OpenWindowMarker&) = delete;
    OpenWindowMarker& operator=(const OpenWindowMarker&) = delete;

    // Holds the marker, taking it again when it was lost. False while
    // another live window holds it (its refresh serves this one too) or the
    // shared folder cannot be used; the next call tries again.
    bool Keep();
    // Removes the marker and lets it go for good; a later Keep does nothing.
    void Release();
    bool held() const;

  private:
    std::string name_;
    mutable std::mutex mutex_;
    bool released_ = false;
    platform::HeldMarker marker_;
};

// Whether a live window of this user shows the printer. A stale marker is
// removed where this user may; a window of another user does not count, as
// it is not on this user's screen.
bool WindowOpen(std::string_view serial);

}  // namespace qp40::statusinfo
