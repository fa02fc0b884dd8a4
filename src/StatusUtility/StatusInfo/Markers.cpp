/*
 * Builds the names and paths of per-printer marker and log files in the shared cache folder, and
 * creates, holds or probes those markers. Every entry point first checks the serial through
 * MarkerName or LogFilePath, and an empty string is the one signal for a rejected serial or an
 * over-long path. Each folder operation opens the folder anew and works relative to that
 * descriptor. OpenWindowMarker serializes Keep, Release and held on one mutex, and released_ makes
 * Release final.
 */
#include "Markers.h"

#include <unistd.h>

#include "InfoFile.h"
#include "Paths.h"

namespace qp40::statusinfo {

namespace {

// The serial is part of a file name: it must not reach outside the folder.
bool SafeSerial(std::string_view serial) {
    // The check works on a C string, so an embedded NUL, which would end it early, is refused
    // first.
    const std::string s(serial);
    return s.find('\0') == std::string::npos && status::IsSafeSerial(s.c_str());
}

// No checks here; callers validate the serial first. Serial "A1" with tail "_UTIL" gives
// "<model>_A1_UTIL".
std::string SerialName(std::string_view serial, std::string_view tail) {
    std::string name(kModelName);
    name += '_';
    name += serial;
    name += tail;
    return name;
}

}  // namespace

std::string MarkerName(std::string_view serial, std::string_view suffix) {
    if (!SafeSerial(serial)) return {};
    std::string name = SerialName(serial, suffix);
    // The limit is the installed path's; a test root in front does not count.
    if (paths::kCacheFolder.size() + 1 + name.size() > kMaxMarkerPath) return {};
    return name;
}

std::string MarkerPath(std::string_view serial, std::string_view suffix) {
    const std::string name = MarkerName(serial, suffix);
    // An empty name passes through unchanged, so callers test one empty result.
    return name.empty() ? name : paths::CacheFolder() + "/" + name;
}

std::string LogFilePath(std::string_view serial) {
    if (!SafeSerial(serial)) return {};
    // Only the serial check applies here; the marker length limit is not used.
    return paths::CacheFolder() + "/" + SerialName(serial, paths::kLogSuffix);
}

bool CreateMarker(std::string_view serial, std::string_view suffix) {
    const std::string name = MarkerName(serial, suffix);
    if (name.empty()) return false;
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    // Any result other than kFailed, such as a request already waiting, counts as left.
    return folder && platform::CreateSharedFile(folder.get(), name) != platform::CreateResult::kFailed;
}

OpenWindowMarker::OpenWindowMarker(std::string_view serial)
    : name_(MarkerName(serial, kUtilSuffix)) {}

OpenWindowMarker::~OpenWindowMarker() {
    Release();
}

bool OpenWindowMarker::Keep() {
    std::lock_guard lock(mutex_);
    // Once released, Keep refuses for good; an empty name from a rejected serial never touches the
    // folder.
    if (name_.empty() || released_) return false;
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    if (!folder) return false;
    // A marker still held is kept as is; otherwise Acquire fails while another live window holds
    // it.
    if (marker_.Held(folder.get())) return true;
    return marker_.Acquire(folder.get(), name_);
}

void OpenWindowMarker::Release() {
    std::lock_guard lock(mutex_);
    // Set before the folder is opened, so Keep stays off even when the folder cannot be opened.
    released_ = true;
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    marker_.Release(folder ? folder.get() : -1);
}

bool OpenWindowMarker::held() const {
    std::lock_guard lock(mutex_);
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    return folder && marker_.Held(folder.get());
}

bool WindowOpen(std::string_view serial) {
    const std::string name = MarkerName(serial, kUtilSuffix);
    if (name.empty()) return false;
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    if (!folder) return false;
    const platform::MarkerProbe probe = platform::ProbeMarker(folder.get(), name);
    // A live marker counts only when this effective user owns it.
    if (probe.state == platform::MarkerProbe::kLive) return probe.owner == geteuid();
    // The sticky folder lets this user remove only a stale marker of its own.
    if (probe.state == platform::MarkerProbe::kStale) platform::RemoveSharedEntry(folder.get(), name);
    return false;
}

}  // namespace qp40::statusinfo
