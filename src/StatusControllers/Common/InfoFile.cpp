#include "InfoFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Paths.h"
#include "PhotoPrinterDevice.h"

namespace qp40::status {

namespace {

constexpr mode_t kFolderMode = 0777;
constexpr mode_t kFileMode = 0666;
// Folders above the shared cache that a Linux system does not have.
constexpr mode_t kAncestorMode = 0755;
constexpr int kStatusIdleReady = 900;
constexpr int kOfflineMessage = 6;

// Creates one folder; after a creation the mode is set on the folder itself
// so the process's umask cannot narrow it. True when the folder exists.
bool MakeFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) != 0) return errno == EEXIST;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        fchmod(fd, mode);
        close(fd);
    }
    return true;
}

// "/Library" and "/Library/Caches" below QP40_ROOT, when missing.
void MakeAncestors() {
    const std::string_view parent = paths::kCacheParent;
    for (size_t slash = parent.find('/', 1); slash != std::string_view::npos;
         slash = parent.find('/', slash + 1))
        MakeFolder(paths::Resolve(parent.substr(0, slash)), kAncestorMode);
}

// The text of an answer from byte `from` on; empty when it is shorter.
std::string From(const char* answer, size_t from) {
    const size_t n = std::strlen(answer);
    return n > from ? std::string(answer + from, n - from) : std::string();
}

void AppendHead(std::string& out, const char* head) {
    out += head;
    out += '\n';
}

void AppendText(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += "=\"";
    out += value;
    out += "\"\n";
}

void AppendNumber(std::string& out, const char* key, const std::optional<int>& value) {
    if (!value) {
        AppendText(out, key, std::string());
        return;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", *value);
    AppendText(out, key, digits);
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void CheckAndMake_CacheFolder() {
    MakeAncestors();
    if (!MakeFolder(paths::CacheParent(), kFolderMode)) return;
    MakeFolder(paths::CacheFolder(), kFolderMode);
}

void CheckAndMake_CacheSubFolder() {
    MakeFolder(paths::CacheFolder(), kFolderMode);
}

bool IsSafeSerial(const char* serial) {
    if (serial == nullptr) return false;
    if (std::strchr(serial, '/') != nullptr || std::strstr(serial, "..") != nullptr) return false;
    for (const char* p = serial; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string InfoFilePath(const char* serial) {
    if (!IsSafeSerial(serial)) return {};
    std::string path = paths::CacheFolder();
    path += '/';
    path += paths::kInfoFilePrefix;
    path += serial;
    path += paths::kLogSuffix;
    return path;
}

InfoValues QueryInfoValues(platform::UsbInterface* intf, const char* model, const char* serial,
                           int markerFlags) {
    InfoValues v;
    v.model = model != nullptr ? model : "";
    v.serial = serial != nullptr ? serial : "";
    char answer[kAnswerSize] = {};

    char counter[kAnswerSize] = {};
    bool counterRead = false;
    if (markerFlags & (kMarkerTcPde | kMarkerTcUtil))
        counterRead = GetTotalCount(intf, counter) != -1;

    int32_t status = GetStatus(intf);
    if (status == kStatusFailure) status = kStatusOffline;
    v.status = status;

    if (!counterRead && status != kStatusIdleReady && (markerFlags & kMarkerStartUtil))
        counterRead = GetTotalCount(intf, counter) != -1;

    if (const int message = GetMessage(status); message != -1) v.message = message;

    if (GetFirmVersion(intf, answer) != -1) v.version = answer;
    if (GetMediaSize(intf, answer) != -1) v.mediaSize = From(answer, 2);
    if (GetMediaInitial(intf, answer) != -1) v.mediaInitial = From(answer, 4);
    if (GetMediaRemain(intf, answer) != -1) v.mediaRemain = From(answer, 4);
    if (GetMediaRemainHalf(intf, answer) != -1) v.mediaRemainHalf = From(answer, 4);
    if (markerFlags != 0 && counterRead) v.totalCount = From(counter, 2);
    return v;
}

InfoValues OfflineInfoValues() {
    InfoValues v;
    v.status = kStatusOffline;
    v.message = kOfflineMessage;
    return v;
}

std::string ComposeInfoText(const InfoValues& v) {
    std::string out;
    AppendHead(out, "#PRINTER_INFORMATION");
    AppendText(out, "MODEL", v.model);
    AppendNumber(out, "PRINTER_STATUS", v.status);
    AppendNumber(out, "PRINTER_MESSAGE", v.message);
    AppendText(out, "PRINTER_VERSION", v.version);
    AppendText(out, "PRINTER_SERIAL_NO", v.serial);
    out += '\n';
    AppendHead(out, "#MEDIA_INFORMATION");
    AppendText(out, "MEDIA_SIZE", v.mediaSize);
    AppendText(out, "MEDIA_INITIAL", v.mediaInitial);
    AppendText(out, "MEDIA_REMAIN", v.mediaRemain);
    AppendText(out, "MEDIA_REMAIN_HALF", v.mediaRemainHalf);
    out += '\n';
    AppendHead(out, "#COUNTER_INFORMATION");
    AppendText(out, "TOTAL_COUNT", v.totalCount);
    out += '\n';
    return out;
}

// The folder is writable by everyone: a link planted at the file's name
// must not redirect a write made by root.
bool WriteInfoText(const std::string& path, const std::string& text) {
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, text);
    fchmod(fd, kFileMode);
    close(fd);
    return ok;
}

bool WriteInfoTextAtomic(const std::string& path, const std::string& text) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text) && fchmod(fd, kFileMode) == 0;
    ok = close(fd) == 0 && ok;
    // rename replaces whatever is at the name, a link included, without following it.
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void WriteFile(platform::UsbInterface* intf, const thdata& record) {
    const std::string path = InfoFilePath(record.serial);
    if (intf == nullptr || path.empty()) return;
    const std::string text =
        ComposeInfoText(QueryInfoValues(intf, record.model, record.serial, record.markerFlags));
    CheckAndMake_CacheFolder();
    WriteInfoText(path, text);
}

void WriteFile(const char* serial) {
    const std::string path = InfoFilePath(serial);
    if (path.empty()) return;
    const std::string text = ComposeInfoText(OfflineInfoValues());
    CheckAndMake_CacheFolder();
    WriteInfoText(path, text);
}

int pdeFileCheck(const char* serial) {
    if (!IsSafeSerial(serial)) return 0;
    // Each marker name is "QP-40_" + serial + its suffix; entries match by prefix.
    struct Marker {
        const char* suffix;
        int flag;
        bool consumed;
    };
    static constexpr Marker kMarkers[] = {
        {"_PDE_", kMarkerPde, false},
        {"_TC_PDE", kMarkerTcPde, true},
        {"_UTIL", kMarkerUtil, false},
        {"_TC_UTIL", kMarkerTcUtil, true},
        {"_START_UTIL", kMarkerStartUtil, true},
    };
    std::string names[std::size(kMarkers)];
    for (size_t i = 0; i < std::size(kMarkers); ++i)
        names[i] = std::string("QP-40_") + serial + kMarkers[i].suffix;

    DIR* dir = opendir(paths::CacheFolder().c_str());
    if (dir == nullptr) return 0;
    int flags = 0;
    while (const dirent* entry = readdir(dir)) {
        for (size_t i = 0; i < std::size(kMarkers); ++i) {
            if (std::strncmp(entry->d_name, names[i].c_str(), names[i].size()) != 0) continue;
            if (kMarkers[i].consumed) unlinkat(dirfd(dir), names[i].c_str(), 0);
            flags |= kMarkers[i].flag;
        }
    }
    closedir(dir);
    return flags;
}

}  // namespace qp40::status
