/*
 * Gathers what a sender needs for one QP-40. It opens a device and keeps the first interface that
 * answers a serial query, and turns status and media answers into codes and percentages. SendBytes
 * writes print data with stall tracking. The qelbackend URI helpers build and parse device URIs;
 * the serial in a URI stays escaped and is matched through SameSerial.
 */
#include "PrinterAccess.h"

#include <cups/http.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "DeviceId.h"
#include "InfoFile.h"
#include "PhotoPrinterDevice.h"
#include "PhotoPrinterIF.h"

namespace qp40::access {

namespace {

using platform::UsbResult;

constexpr const char* kScheme = "qelbackend";

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it, so "A%20B" becomes "A B", while
        // "%zz" or a trailing "%2" is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

bool OpenQp40(platform::UsbHost& host, const platform::UsbDeviceRef& ref, Printer* printer,
              const std::function<void(const std::string&)>& debug) {
    printer->device = host.Open(ref);
    if (!printer->device) {
        debug("cannot open USB device " + std::to_string(ref.bus) + ":" +
              std::to_string(ref.address));
        return false;
    }
    for (int i = 0; i < printer->device->InterfaceCount(); ++i) {
        // An interface that cannot be claimed, or does not answer the serial query, is dropped at
        // the end of its iteration, and the next one is tried.
        auto intf = printer->device->OpenInterface(i);
        if (!intf) {
            debug("cannot claim interface " + std::to_string(i) + " (in use?)");
            continue;
        }
        char serial[status::kAnswerSize];
        if (status::GetSerialNo(intf.get(), serial) < 0) continue;
        printer->serial = serial;
        status::GetDeviceIdString(intf.get(), &printer->deviceId);
        std::string model;
        if (status::ModelFromDeviceId(printer->deviceId, &model))
            printer->model = status::CutUtf8(status::PlainDeviceText(model),
                                             sizeof(status::thdata::model) - 1);
        printer->intf = std::move(intf);
        return true;
    }
    // No interface answered, so the device is closed again before returning false.
    printer->device.reset();
    return false;
}

bool SameSerial(const std::string& fromUri, const std::string& escaped) {
    // "AB%2012" and "AB 12" from a URI both match the escaped "AB%2012": the first matches
    // directly, and the second equals its %20 turned back into a space.
    return fromUri == escaped || PercentDecode(fromUri) == Unescape20(escaped);
}

int OfflineStatus() {
    return status::kStatusOffline;
}

int PrinterStatus(platform::UsbInterface* intf) {
    const int32_t status = status::GetStatus(intf);
    // The failure code becomes the offline code, so callers see one code for a printer that does
    // not answer.
    return status == status::kStatusFailure ? status::kStatusOffline : status;
}

bool MediaCounts(platform::UsbInterface* intf, std::string* initial, std::string* remain) {
    char full[status::kAnswerSize], left[status::kAnswerSize];
    if (status::GetMediaInitial(intf, full) < 0 || status::GetMediaRemain(intf, left) < 0 ||
        std::strlen(full) < 4 || std::strlen(left) < 4)
        return false;
    *initial = full + 4;
    *remain = left + 4;
    return true;
}

int MarkerLevel(const std::string& initial, const std::string& remain) {
    const auto number = [](const std::string& text) {
        // At most nine digits, so the value fits a long; anything else, including empty text,
        // gives -1.
        if (text.empty() || text.size() > 9 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1L;
        return std::stol(text);
    };
    const long full = number(initial), left = number(remain);
    // A zero full count would divide by zero. Otherwise 350 left of 700 gives 50, and 800 of 700
    // gives 114, which is clamped to 100.
    if (full <= 0 || left < 0) return -1;
    return static_cast<int>(std::clamp(left * 100 / full, 0L, 100L));
}

// Bytes go out unchanged in the transport's chunks. A time-out means the
// printer's buffer is full: what it took is kept and the rest is offered
// again until the printer has stood still for the stall limit.
SendOutcome SendBytes(platform::UsbInterface& intf, const unsigned char* data, size_t length,
                      const SendHooks& hooks, unsigned long long* sent) {
    size_t offset = 0;
    unsigned stalledMs = 0;
    bool busyShown = false;
    while (offset < length) {
        if (hooks.canceled && hooks.canceled()) return SendOutcome::kCanceled;
        const int chunk = status::NextChunkSize(static_cast<int>(
            std::min<size_t>(length - offset, static_cast<size_t>(INT32_MAX))));
        int transferred = 0;
        const UsbResult result =
            intf.BulkWrite(data + offset, chunk, &transferred, platform::usbTimeouts().writeMs);
        // A reported count outside 0..chunk is clamped, so offset never passes length. Bytes taken
        // are counted before a gone or error result ends the send.
        transferred = std::clamp(transferred, 0, chunk);
        offset += static_cast<size_t>(transferred);
        if (sent != nullptr) *sent += static_cast<unsigned long long>(transferred);
        if (result == UsbResult::kNoDevice) return SendOutcome::kGone;
        if (result == UsbResult::kError) return SendOutcome::kFailed;
        // Any progress ends a stall, and busy(false) is sent only after a busy(true).
        if (transferred > 0) {
            if (busyShown && hooks.busy) hooks.busy(false);
            stalledMs = 0;
            busyShown = false;
            continue;
        }
        // Each empty write adds the write time-out, at least 1 ms, so the limit is always reached.
        // With a 5000 ms time-out, the default 300000 ms limit stops the send after 60 empty
        // writes.
        stalledMs += std::max(platform::usbTimeouts().writeMs, 1u);
        if (!busyShown && hooks.busy) hooks.busy(true);
        busyShown = true;
        if (stalledMs >= hooks.stallLimitMs) return SendOutcome::kStalled;
    }
    return SendOutcome::kSent;
}

std::string Unescape20(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only "%20" is turned back, so "A%20B%21" becomes "A B%21".
        if (s.compare(i, 3, "%20") == 0) {
            out += ' ';
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Characters that would break the URI or the quoted listing line.
bool FitsInUri(const std::string& serial) {
    return !serial.empty() && std::none_of(serial.begin(), serial.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // A NUL byte is caught by the control-character test before strchr, which would otherwise
        // match the string's terminator.
        return u < 0x20 || u == 0x7F || std::strchr("\"\\#&?", c) != nullptr;
    });
}

std::string DeviceUriFor(const std::string& escapedSerial) {
    return std::string(kScheme) + "://MORVANE%20SYSTEMS/QP-40?serial=" + escapedSerial;
}

std::optional<std::string> SerialFromUri(const char* uri) {
    if (uri == nullptr) return std::nullopt;
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    // CUPS is asked for no decoding, so the serial comes back still escaped; the host part is
    // never compared.
    if (httpSeparateURI(HTTP_URI_CODING_NONE, uri, scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return std::nullopt;
    if (std::strcmp(scheme, kScheme) != 0) return std::nullopt;
    const char* query = std::strchr(resource, '?');
    if (query == nullptr || std::strncmp(resource, "/QP-40?", 7) != 0) return std::nullopt;
    for (const char* p = query + 1; *p != '\0';) {
        const char* end = std::strchr(p, '&');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // Parameters are split at '&', and the first serial= with a non-empty value is returned;
        // an empty one is passed over.
        if (n > 7 && std::strncmp(p, "serial=", 7) == 0) return std::string(p + 7, n - 7);
        if (end == nullptr) break;
        p = end + 1;
    }
    return std::nullopt;
}

}  // namespace qp40::access
