#include "Markers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "InfoFile.h"
#include "Paths.h"

namespace qp40::statusinfo {

namespace {

// The serial is part of a file name: it must not reach outside the folder.
bool SafeSerial(std::string_view serial) {
    const std::string s(serial);
    return s.find('\0') == std::string::npos && status::IsSafeSerial(s.c_str());
}

std::string SerialPath(std::string_view serial, std::string_view tail) {
    std::string path = paths::CacheFolder();
    path += '/';
    path += kModelName;
    path += '_';
    path += serial;
    path += tail;
    return path;
}

}  // namespace

std::string MarkerPath(std::string_view serial, std::string_view suffix) {
    if (!SafeSerial(serial)) return {};
    std::string path = SerialPath(serial, suffix);
    // The limit is the installed path's; a test root in front does not count.
    if (path.size() - paths::Root().size() > kMaxMarkerPath) return {};
    return path;
}

std::string LogFilePath(std::string_view serial) {
    if (!SafeSerial(serial)) return {};
    return SerialPath(serial, paths::kLogSuffix);
}

bool CreateMarker(const std::string& path) {
    if (path.empty()) return false;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The mode is set on the opened file so other users' programs may delete it.
    ::fchmod(fd, 0666);
    ::close(fd);
    return true;
}

void RemoveMarker(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}

bool MarkerExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

}  // namespace qp40::statusinfo
