// The printer utility's reading of a queue's device URI: the serial it takes
// becomes part of file names in the shared folder, so whatever the URI
// holds, a serial it gives never leaves that folder nor carries a control
// character, and its marker and information file names stay single names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Launcher.h"
#include "Markers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string uri(reinterpret_cast<const char*>(data), size);
    const auto serial = qp40::statusutility::SerialFromDeviceUri(uri);
    if (!serial) return 0;
    if (serial->empty() || serial->find('/') != std::string::npos ||
        serial->find("..") != std::string::npos || serial->find('\0') != std::string::npos)
        std::abort();
    for (const char c : *serial)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    const std::string marker = qp40::statusinfo::MarkerName(*serial, "_UTIL");
    if (!marker.empty() && marker.find('/') != std::string::npos) std::abort();
    if (qp40::statusinfo::LogFilePath(*serial).empty()) std::abort();
    return 0;
}
