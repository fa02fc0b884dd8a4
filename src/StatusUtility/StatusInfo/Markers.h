// The status window's marker files: empty files in the cache folder that
// tell the status daemon a window is open, has just started, or wants a
// fresh total count. Plain C++ so the launcher can test for them too.
#pragma once

#include <string>
#include <string_view>

namespace qp40::statusinfo {

inline constexpr std::string_view kModelName = "QP-40";
inline constexpr std::string_view kUtilSuffix = "_UTIL";
inline constexpr std::string_view kStartUtilSuffix = "_START_UTIL";
inline constexpr std::string_view kTcUtilSuffix = "_TC_UTIL";

// Longest marker path: the names are formed in a 128-byte buffer.
inline constexpr size_t kMaxMarkerPath = 127;

// "<cache folder>/QP-40_<serial><suffix>". Empty when the serial could leave
// the cache folder ("/", "..", control characters) or the path would be
// longer than kMaxMarkerPath (not counting QP40_ROOT).
std::string MarkerPath(std::string_view serial, std::string_view suffix);

// "<cache folder>/QP-40_<serial>.log"; empty for an unsafe serial.
std::string LogFilePath(std::string_view serial);

// Creates the marker empty with mode 0666, never through a symbolic link.
// False when it could not be created (no message: the daemon is told nothing).
bool CreateMarker(const std::string& path);

// Removes the marker; a marker that is already gone is no failure.
void RemoveMarker(const std::string& path);

bool MarkerExists(const std::string& path);

}  // namespace qp40::statusinfo
