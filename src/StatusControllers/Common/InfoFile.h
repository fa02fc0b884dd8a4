// The printer information file, the cache folder it lives in, and the
// daemon's side of the marker files that ask for fresh information.
//
// The information file is sixteen text lines (see ComposeInfoText); the
// status window reads it, and the backend writes the same layout for each
// job ("Print_" + job-id + ".log") for the raster filter.
#pragma once

#include <optional>
#include <string>

#include "Usb.h"
#include "thdata.h"

namespace qp40::status {

// Marker flags: which marker files of a printer are present.
enum MarkerFlag : int {
    kMarkerPde = 1,         // "_PDE_" prefix; kept
    kMarkerTcPde = 2,       // "_TC_PDE"; deleted once seen
    kMarkerUtil = 4,        // "_UTIL"; kept
    kMarkerTcUtil = 8,      // "_TC_UTIL"; deleted once seen
    kMarkerStartUtil = 16,  // "_START_UTIL"; deleted once seen
};

// Creates the shared folders where they are missing (vendor folder 0755,
// model folder 01777; see SharedFolder.h); folders that exist are left as
// they are. Only root can create them under /run: for anyone else this does
// nothing, and systemd-tmpfiles has made them at boot.
void CheckAndMake_CacheFolder();
void CheckAndMake_CacheSubFolder();

// Whether an (escaped) serial can be part of a file name in the cache
// folder: no "/", no "..", no control characters. The empty serial is safe.
bool IsSafeSerial(const char* serial);

// "QP-40_<serial>.log", the information file's name in the shared folder;
// empty for an unsafe serial.
std::string InfoFileName(const char* serial);

// "<cache folder>/QP-40_<serial>.log"; empty for an unsafe serial.
std::string InfoFilePath(const char* serial);

// The values of one information file. An empty text is written as no value;
// a number without value as no value.
struct InfoValues {
    std::string model;
    std::optional<int> status;
    std::optional<int> message;
    std::string version;
    std::string serial;
    std::string mediaSize;
    std::string mediaInitial;
    std::string mediaRemain;
    std::string mediaRemainHalf;
    std::string totalCount;
};

// Asks the printer in the order it must see the queries: the total counter
// first when a marker asks for it, the status, the counter after the status
// for a fresh status window, the firmware, then the four media values.
InfoValues QueryInfoValues(platform::UsbInterface* intf, const char* model, const char* serial,
                           int markerFlags);

// The values of a printer that is gone: status 99999, message 6.
InfoValues OfflineInfoValues();

// The sixteen lines of the file.
std::string ComposeInfoText(const InfoValues& values);

// Writes text as the entry name of the shared folder (made when missing):
// a fresh file renamed over the name, mode 0644, so readers see the old
// file or the whole new one and nothing planted at the name is written
// through. False when not written.
bool WriteSharedText(const std::string& name, const std::string& text);

// Live form: queries the printer over its claimed interface and writes the
// file of record.serial. A null interface (it could not be opened) leaves
// the file as it was.
void WriteFile(platform::UsbInterface* intf, const thdata& record);

// Offline form for serial; nothing for a null or unsafe serial.
void WriteFile(const char* serial);

// Scans the cache folder for the markers of serial, deletes the one-shot
// ones and returns their flags; 0 when the folder cannot be listed. An
// open-window marker counts only while a live window holds it; a stale one
// is removed.
int pdeFileCheck(const char* serial);

}  // namespace qp40::status
