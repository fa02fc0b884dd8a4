// qelbackend: the CUPS backend of the QP-40.
//
// Without arguments it lists every QP-40 on USB as a "direct" device. For a
// job it finds the printer whose serial number the device URI names, writes
// the job's printer information file ("Print_" + job-id + ".log", the layout
// of the daemon's information file) for the raster filter, and passes the
// print data unchanged to the printer's bulk OUT pipe. Printer conditions go
// to CUPS as STATE:, ATTR:, INFO: and DEBUG: lines on standard error.
//
// Everything runs against injected parts (USB host, streams, input, clock,
// cancellation) so the whole backend runs inside a test.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Usb.h"

namespace qp40::backend {

struct Context {
    platform::UsbHost* host = nullptr;
    std::ostream* out = nullptr;                // device listing
    std::ostream* err = nullptr;                // messages to CUPS
    int inputFd = 0;                            // print data when no file is named
    const std::atomic<bool>* cancel = nullptr;  // set by SIGTERM
    std::function<void(unsigned ms)> sleepMs;   // default: nanosleep

    // Looking for the printer: attempts, and the pause between them.
    unsigned findAttempts = 12;
    unsigned findIntervalMs = 5000;
    // While the printer reports an error before the job: the pause between
    // status checks, and how long to wait before giving the job back to CUPS.
    unsigned statusPollMs = 5000;
    unsigned errorWaitMs = 10 * 60 * 1000;
    // How long the printer may accept no data at all before the job is
    // given back to CUPS.
    unsigned stallLimitMs = 5 * 60 * 1000;
    // The job file is removed when the backend is done with it.
    bool removeJobFile = true;
};

// The CUPS backend entry: argc/argv as CUPS passes them, the device URI
// (DEVICE_URI). Returns a CUPS_BACKEND_* exit code.
int BackendMain(int argc, char* argv[], const char* deviceUri, Context& ctx);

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

// What the backend tells CUPS about one printer status.
struct StatusReport {
    int status;
    std::vector<const char*> reasons;  // printer-state-reasons while it lasts
    bool blocksPrinting;               // wait before sending a job
    const char* text;                  // for the INFO line
};
const StatusReport& ReportFor(int status);

}  // namespace qp40::backend
