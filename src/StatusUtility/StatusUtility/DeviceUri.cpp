// The serial number in a queue's device URI. Kept apart from the launcher's
// Qt parts, so the parser builds (and is fuzzed) on its own.
#include "Launcher.h"
#include "Markers.h"

namespace qp40::statusutility {

namespace {

constexpr std::string_view kSerialKey = "serial=";

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::optional<std::string> SerialFromDeviceUri(const std::string& uri) {
    if (!Contains(uri, "QP-40") || !Contains(uri, "MORVANE") || !Contains(uri, "qelbackend")) {
        return std::nullopt;
    }
    if (Contains(uri, "QP-40W")) return std::nullopt;
    const size_t at = uri.find(kSerialKey);
    if (at == std::string::npos) return std::nullopt;
    std::string serial = uri.substr(at + kSerialKey.size());
    if (serial.empty()) return std::nullopt;
    // The serial becomes part of file names in the cache folder.
    if (statusinfo::LogFilePath(serial).empty()) return std::nullopt;
    return serial;
}

}  // namespace qp40::statusutility
