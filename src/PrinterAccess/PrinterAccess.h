// The printer access that the CUPS backend and the printer application
// share: finding a QP-40 on USB by its serial, the device URI that names it,
// the status and counter queries, and sending print data.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Usb.h"

namespace qp40::access {

// The device URI of a printer: the daemon's queues use the same form.
std::string DeviceUriFor(const std::string& escapedSerial);
// The escaped serial named by a qelbackend URI; nullopt for any other URI.
std::optional<std::string> SerialFromUri(const char* uri);

// One opened QP-40: the interface is released before the device closes.
struct Printer {
    std::unique_ptr<platform::UsbDevice> device;
    std::unique_ptr<platform::UsbInterface> intf;
    std::string serial;  // escaped
    std::string deviceId;
    std::string model;
};

// Opens a device and claims the first interface that tells its serial
// number; false (device closed again) when none does. Whoever holds an
// interface holds it alone: a claim another program (daemon, backend,
// printer application) holds makes this fail for now. debug gets the reasons.
bool OpenQp40(platform::UsbHost& host, const platform::UsbDeviceRef& ref, Printer* printer,
              const std::function<void(const std::string&)>& debug);

// True when a serial from a device URI (escaped or percent-encoded) names
// the printer whose escaped serial is given.
bool SameSerial(const std::string& fromUri, const std::string& escaped);

// The serial as people read it: every "%20" a space again.
std::string Unescape20(const std::string& escaped);
// False for a serial with characters that would break a device URI or a
// quoted device listing.
bool FitsInUri(const std::string& serial);

// The printer's status code; the offline code when it does not answer.
int PrinterStatus(platform::UsbInterface* intf);
// The media kit's counts as the printer gives them (prints per kit, prints
// left); false when either query fails.
bool MediaCounts(platform::UsbInterface* intf, std::string* initial, std::string* remain);
// The offline status code (the information file's).
int OfflineStatus();

// The media kit left as a percentage of a full one, from the printer's
// counts (digits only); -1 when unknown.
int MarkerLevel(const std::string& initial, const std::string& remain);

// Sending print data: how it ended.
enum class SendOutcome { kSent, kCanceled, kGone, kFailed, kStalled };
struct SendHooks {
    std::function<bool()> canceled;   // looked at before every chunk
    std::function<void(bool)> busy;   // the printer stopped (true) or went on taking data
    unsigned stallLimitMs = 5 * 60 * 1000;
};
// Writes length bytes in the transport's chunks; *sent (may be null) grows
// by what went through.
SendOutcome SendBytes(platform::UsbInterface& intf, const unsigned char* data, size_t length,
                      const SendHooks& hooks, unsigned long long* sent);

}  // namespace qp40::access
