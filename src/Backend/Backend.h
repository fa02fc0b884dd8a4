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
    unsigned findAttempts = 61;
    unsigned findIntervalMs = 1000;
    // The pause between status checks while the job waits for the printer
    // (as long as it takes: only a cancel ends the wait) and between prints.
    unsigned statusPollMs = 1000;
    // How long the printer may accept no data at all in the middle of a
    // print before the job is given back to CUPS.
    unsigned stallLimitMs = 5 * 60 * 1000;
    // Prints the printer holds besides the one it prints, plus that one.
    int printerBufferPrints = 2;
    // The CUPS queue (PRINTER), which with the job id names the job's
    // account between attempts.
    std::string queue;
    // The job file is removed when the backend is done with it.
    bool removeJobFile = true;
    // Whether another job of the queue waits (asked while the job's last
    // prints are in the printer); unset: taken as yes.
    std::function<bool()> nextJobWaiting;
};

// The CUPS backend entry: argc/argv as CUPS passes them, the device URI
// (DEVICE_URI). Returns a CUPS_BACKEND_* exit code.
int BackendMain(int argc, char* argv[], const char* deviceUri, Context& ctx);

// QP40_PRINTER_SEARCH_SECONDS: how long a printer that is not on the bus is
// looked for (1 to 3600 s; 60 when unset) before the job goes back to CUPS,
// every 5 s, or every second below 10 s. False, nothing changed, for any
// other text. cupsd sets a backend's environment (SetEnv in
// cups-files.conf), so only root chooses it.
bool SetPrinterSearch(const char* seconds, Context* ctx);

// What the backend tells CUPS about one printer status.
struct StatusReport {
    int status;
    std::vector<const char*> reasons;  // printer-state-reasons while it lasts
    bool blocksPrinting;               // wait before sending a job
    const char* text;                  // for the INFO line
};
const StatusReport& ReportFor(int status);

}  // namespace qp40::backend
