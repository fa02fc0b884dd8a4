/*
 * Builds the printer information file and handles the marker files in the shared cache folder.
 * QueryInfoValues asks the printer over a claimed interface for its status, firmware and media
 * values, plus the total counter when markers ask for it. OfflineInfoValues gives the values of a
 * printer that is gone. ComposeInfoText turns either set into the file's text, each value quoted
 * after PlainDeviceText, and WriteSharedText replaces the file by name. IsSafeSerial checks a
 * serial before it becomes part of any file or marker name, and pdeFileCheck turns the markers it
 * finds into flags that steer the next query.
 */
#include "InfoFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "DeviceId.h"
#include "Paths.h"
#include "PhotoPrinterDevice.h"
#include "SharedFolder.h"

namespace qp40::status {

namespace {

// The status named idle and ready; at this status the counter query after the status, asked for by
// a _START_UTIL marker, is skipped.
constexpr int kStatusIdleReady = 900;
// Message written for a printer that is gone; it is the same code the status table gives status
// 99999.
constexpr int kOfflineMessage = 6;

// The text of an answer from byte `from` on; empty when it is shorter.
std::string From(const char* answer, size_t from) {
    // For answer "ABCDEF" and from 4 this gives "EF"; an answer of four bytes or fewer gives the
    // empty text instead of an out-of-range substring.
    const size_t n = std::strlen(answer);
    return n > from ? std::string(answer + from, n - from) : std::string();
}

void AppendHead(std::string& out, const char* head) {
    out += head;
    out += '\n';
}

// Every value may hold printer text; none may end its line or its quotes.
void AppendText(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += "=\"";
    out += PlainDeviceText(value);
    out += "\"\n";
}

void AppendNumber(std::string& out, const char* key, const std::optional<int>& value) {
    // A number with no value becomes an empty quoted value, the same as an empty text.
    if (!value) {
        AppendText(out, key, std::string());
        return;
    }
    // Zero-padded to five digits: 900 gives "00900" and 6 gives "00006"; sixteen bytes hold any
    // int with its sign.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", *value);
    AppendText(out, key, digits);
}

}  // namespace

void CheckAndMake_CacheFolder() {
    platform::OpenSharedFolder(true);
}

void CheckAndMake_CacheSubFolder() {
    platform::OpenSharedFolder(true);
}

bool IsSafeSerial(const char* serial) {
    // Rejects a null pointer, any slash and any "..", so the serial cannot name anything outside
    // the cache folder, then any control byte or DEL.
    if (serial == nullptr) return false;
    if (std::strchr(serial, '/') != nullptr || std::strstr(serial, "..") != nullptr) return false;
    for (const char* p = serial; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string InfoFileName(const char* serial) {
    if (!IsSafeSerial(serial)) return {};
    return std::string(paths::kInfoFilePrefix) + serial + std::string(paths::kLogSuffix);
}

std::string InfoFilePath(const char* serial) {
    const std::string name = InfoFileName(serial);
    // An unsafe serial gives an empty path, not the bare folder followed by a slash.
    return name.empty() ? name : paths::CacheFolder() + "/" + name;
}

InfoValues QueryInfoValues(platform::UsbInterface* intf, const char* model, const char* serial,
                           int markerFlags) {
    InfoValues v;
    v.model = model != nullptr ? model : "";
    v.serial = serial != nullptr ? serial : "";
    // Reused by each query below; a value is taken only from a query that did not return -1.
    char answer[kAnswerSize] = {};

    char counter[kAnswerSize] = {};
    bool counterRead = false;
    // Counter first: a _TC_PDE or _TC_UTIL marker wants it read before the status query.
    if (markerFlags & (kMarkerTcPde | kMarkerTcUtil))
        counterRead = GetTotalCount(intf, counter) != -1;

    int32_t status = GetStatus(intf);
    // A failed status exchange is written as offline, not as the failure code.
    if (status == kStatusFailure) status = kStatusOffline;
    v.status = status;

    // A _START_UTIL marker asks for the counter after the status, unless it was already read or
    // the printer is idle and ready.
    if (!counterRead && status != kStatusIdleReady && (markerFlags & kMarkerStartUtil))
        counterRead = GetTotalCount(intf, counter) != -1;

    // A status without a table entry leaves message empty, so it is written as an empty value.
    if (const int message = GetMessage(status); message != -1) v.message = message;

    if (GetFirmVersion(intf, answer) != -1) v.version = answer;
    // The media answers carry leading bytes that are not part of the value: the size drops two,
    // the three counts drop four.
    if (GetMediaSize(intf, answer) != -1) v.mediaSize = From(answer, 2);
    if (GetMediaInitial(intf, answer) != -1) v.mediaInitial = From(answer, 4);
    if (GetMediaRemain(intf, answer) != -1) v.mediaRemain = From(answer, 4);
    if (GetMediaRemainHalf(intf, answer) != -1) v.mediaRemainHalf = From(answer, 4);
    // The counter is written only when some marker is present and it was read; otherwise
    // TOTAL_COUNT stays empty.
    if (markerFlags != 0 && counterRead) v.totalCount = From(counter, 2);
    return v;
}

InfoValues OfflineInfoValues() {
    InfoValues v;
    v.status = kStatusOffline;
    v.message = kOfflineMessage;
    return v;
}

// Three sections, each a heading, its KEY="value" lines and a blank line: 7 + 6 + 3 makes the
// sixteen lines.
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

bool WriteSharedText(const std::string& name, const std::string& text) {
    // Passing true makes the folder when it is missing; the result is false when the folder cannot
    // be opened or the replace fails.
    const platform::UniqueFd folder = platform::OpenSharedFolder(true);
    return folder && platform::ReplaceSharedFile(folder.get(), name, text);
}

void WriteFile(platform::UsbInterface* intf, const thdata& record) {
    const std::string name = InfoFileName(record.serial);
    // A null interface or an unsafe serial writes nothing, so the file keeps its last contents.
    if (intf == nullptr || name.empty()) return;
    WriteSharedText(name, ComposeInfoText(QueryInfoValues(intf, record.model, record.serial,
                                                          record.markerFlags)));
}

void WriteFile(const char* serial) {
    const std::string name = InfoFileName(serial);
    if (name.empty()) return;
    WriteSharedText(name, ComposeInfoText(OfflineInfoValues()));
}

int pdeFileCheck(const char* serial) {
    // An unsafe serial is refused before it becomes part of any marker name.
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
    // For serial "A1" the names are "QP-40_A1_PDE_", "QP-40_A1_TC_PDE" and so on; an entry matches
    // when it starts with one of them.
    std::string names[std::size(kMarkers)];
    for (size_t i = 0; i < std::size(kMarkers); ++i)
        names[i] = std::string("QP-40_") + serial + kMarkers[i].suffix;

    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    // The folder is not created here: with no folder there can be no markers, so the result is 0.
    if (!folder) return 0;
    // The listing gets a descriptor of its own; entries are named relative to `folder`.
    DIR* dir = fdopendir(dup(folder.get()));
    if (dir == nullptr) return 0;
    std::vector<std::string> stale;
    int flags = 0;
    while (const dirent* entry = readdir(dir)) {
        for (size_t i = 0; i < std::size(kMarkers); ++i) {
            if (std::strncmp(entry->d_name, names[i].c_str(), names[i].size()) != 0) continue;
            // An open-window marker counts only when ProbeMarker finds it live; a stale one adds
            // no flag and is set aside for removal.
            if (kMarkers[i].flag == kMarkerUtil) {
                // Only a window that still holds its marker keeps the refresh going.
                if (platform::ProbeMarker(folder.get(), entry->d_name).state !=
                    platform::MarkerProbe::kLive) {
                    stale.emplace_back(entry->d_name);
                    continue;
                }
            } else if (kMarkers[i].consumed) {
                // One-shot markers are deleted once seen, so the next scan no longer reports them.
                platform::RemoveSharedEntry(folder.get(), names[i]);
            }
            // Flags combine: a live _UTIL window plus a fresh _TC_PDE gives 4 | 2 = 6.
            flags |= kMarkers[i].flag;
        }
    }
    closedir(dir);
    // Stale window markers are deleted only after the listing is closed, each by its full entry
    // name.
    for (const std::string& name : stale) platform::RemoveSharedEntry(folder.get(), name);
    return flags;
}

}  // namespace qp40::status
