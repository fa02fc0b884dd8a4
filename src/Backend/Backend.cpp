#include "Backend.h"

#include <cups/backend.h>
#include <cups/http.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <set>

#include "BuildConfig.h"
#include "DeviceId.h"
#include "InfoFile.h"
#include "Paths.h"
#include "PrinterAccess.h"
#include "PhotoPrinterDevice.h"
#include "PhotoPrinterIF.h"
#include "SharedFolder.h"

namespace qp40::backend {

namespace {

using access::Printer;
using access::SendOutcome;
using access::Unescape20;

constexpr const char* kMakeAndModel = "MORVANE SYSTEMS QP-40";
constexpr size_t kReadBlock = 65536;
constexpr size_t kMaxJobIdDigits = 10;

// Printer status -> what CUPS is told. Conditions that need the user's hand
// stop the job from being sent until they are gone; the media reasons use
// the printer's whole consumable (paper and ribbon come as one kit).
const StatusReport gStatusReports_QP40[] = {
    {0, {}, false, "Ready to print."},
    {1, {}, false, "Printing."},
    {500, {}, false, "Cooling down."},
    {510, {}, false, "Cooling down."},
    {900, {}, false, "Ready to print."},
    {1000, {"cover-open"}, true, "The printer cover is open."},
    {1010, {"other-error"}, true, "The scrap box is missing."},
    {1100, {"media-empty-error", "media-needed"}, true, "The paper has run out."},
    {1200,
     {"media-empty-error", "media-needed", "marker-supply-empty-error"},
     true,
     "The ribbon has run out."},
    {1300, {"media-jam"}, true, "Paper jam."},
    {1400, {"other-error"}, true, "Ribbon error."},
    {1500, {"other-error"}, true, "Paper error."},
    {1600, {"other-error"}, true, "System error."},
    {2000, {"other-error"}, true, "System error."},
    {2100, {"other-error"}, true, "System error."},
    {2200, {"other-error"}, true, "System error."},
    {2300, {"other-error"}, true, "System error."},
    {2400, {"other-error"}, true, "System error."},
    {2500, {"other-error"}, true, "System error."},
    {2600, {"other-error"}, true, "System error."},
    {2610, {"other-error"}, true, "System error."},
    {2700, {"other-error"}, true, "System error."},
    {2800, {"other-error"}, true, "System error."},
    {3000, {"other-error"}, true, "System error."},
    {status::kStatusOffline, {"offline-report"}, true, "The printer does not respond."},
};
// Codes the table does not know: errors from 1000 on, otherwise busy.
const StatusReport kUnknownError = {-1, {"other-error"}, true, "Printer error."};
const StatusReport kUnknownBusy = {-1, {}, false, "Printer busy."};

// The reasons this backend may have set, for clearing them at the start.
std::vector<const char*> AllReasons() {
    std::vector<const char*> all;
    for (const auto& report : gStatusReports_QP40)
        for (const char* reason : report.reasons)
            if (std::find_if(all.begin(), all.end(), [&](const char* r) {
                    return std::strcmp(r, reason) == 0;
                }) == all.end())
                all.push_back(reason);
    return all;
}

// Keeps CUPS's view of the printer's reasons in step with the printer.
class Reporter {
  public:
    explicit Reporter(std::ostream& err) : err_(err) {}

    // One message is one line: whatever text it carries, nothing in it can
    // start a line of its own (a STATE:, ATTR: or PPD: line CUPS would obey).
    void Line(const std::string& text) {
        std::string line = text;
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        err_ << line << '\n' << std::flush;
    }

    // Adds the reasons of status and removes the ones that are gone; the
    // first call also clears reasons left over from an earlier job.
    void Status(int status) {
        const StatusReport& report = ReportFor(status);
        std::set<std::string> wanted(report.reasons.begin(), report.reasons.end());
        std::set<std::string> clear;
        if (!clearedStale_) {
            for (const char* r : AllReasons()) clear.insert(r);
            clearedStale_ = true;
        }
        clear.insert(active_.begin(), active_.end());
        for (const auto& r : clear)
            if (!wanted.count(r)) Line("STATE: -" + r);
        for (const auto& r : wanted)
            if (!active_.count(r)) Line("STATE: +" + r);
        active_ = wanted;
        Line(std::string("INFO: ") + report.text);
        Line("DEBUG: printer status " + std::to_string(status));
    }

    void Markers(const std::string& initial, const std::string& remain) {
        Line("ATTR: marker-colors=#00FFFF#FF00FF#FFFF00 marker-levels=" +
             std::to_string(access::MarkerLevel(initial, remain)) +
             " marker-names=Ribbon marker-types=ink-ribbon");
    }

  private:
    std::ostream& err_;
    std::set<std::string> active_;
    bool clearedStale_ = false;
};

// Opens a device for the backend, with its messages as DEBUG: lines.
bool OpenPrinter(platform::UsbHost& host, const platform::UsbDeviceRef& ref, Printer* printer,
                 Reporter& rep) {
    return access::OpenQp40(host, ref, printer, [&](const std::string& text) { rep.Line("DEBUG: " + text); });
}

// A quoted field of a device line, escaped as cupsBackendReport does.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') out += '\\';
        out += (u < 0x20 && c != '\t') || u == 0x7F ? ' ' : c;
    }
    return out + "\"";
}

bool IsJobNumber(const char* id) {
    const size_t n = std::strlen(id);
    return n > 0 && n <= kMaxJobIdDigits &&
           std::all_of(id, id + n, [](char c) { return c >= '0' && c <= '9'; });
}

class Job {
  public:
    Job(Context& ctx, Reporter& rep) : ctx_(ctx), rep_(rep) {}
    ~Job() {
        if (jobFile_.empty() || !ctx_.removeJobFile) return;
        // In the sticky folder nobody but root can have replaced the file.
        const platform::UniqueFd folder = platform::OpenSharedFolder(false);
        if (folder) platform::RemoveSharedEntry(folder.get(), jobFile_);
    }

    int Run(int argc, char* argv[], const char* deviceUri);

  private:
    bool Canceled() const { return ctx_.cancel != nullptr && ctx_.cancel->load(); }
    void Sleep(unsigned ms) { ctx_.sleepMs(ms); }
    int FindPrinter(const std::string& serial);
    void WriteJobFile(const char* jobId, const status::InfoValues& values);
    int WaitForPrinter(int status);
    int Send(int fd);
    int SendBlock(const unsigned char* data, size_t length);
    int Finish();

    Context& ctx_;
    Reporter& rep_;
    Printer printer_;
    std::string jobFile_;  // its name in the shared folder, once written
    unsigned long long sent_ = 0;
};

int Job::Run(int argc, char* argv[], const char* deviceUri) {
    const auto serial = access::SerialFromUri(deviceUri);
    if (!serial) {
        rep_.Line(std::string("ERROR: Bad device URI \"") + (deviceUri ? deviceUri : "") + "\".");
        return CUPS_BACKEND_STOP;
    }
    int fd = ctx_.inputFd;
    std::unique_ptr<int, void (*)(int*)> fileCloser(nullptr, [](int* p) { close(*p); });
    if (argc == 7) {
        fd = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            rep_.Line(std::string("ERROR: Unable to open print file: ") + std::strerror(errno));
            return CUPS_BACKEND_FAILED;
        }
        fileCloser.reset(&fd);
    }

    if (int rc = FindPrinter(*serial); rc != CUPS_BACKEND_OK || Canceled()) return rc;

    const status::InfoValues values = status::QueryInfoValues(
        printer_.intf.get(), printer_.model.c_str(), printer_.serial.c_str(), 0);
    if (IsJobNumber(argv[1]))
        WriteJobFile(argv[1], values);
    else
        rep_.Line(std::string("DEBUG: job-id \"") + argv[1] +
                  "\" is not a job number; no job file");
    rep_.Markers(values.mediaInitial, values.mediaRemain);
    rep_.Status(*values.status);
    if (int rc = WaitForPrinter(*values.status); rc != CUPS_BACKEND_OK || Canceled()) return rc;

    rep_.Line("INFO: Sending data to printer.");
    if (int rc = Send(fd); rc != CUPS_BACKEND_OK || Canceled()) return rc;
    return Finish();
}

// Waits for the printer to appear; CUPS retries the job later when it does not.
int Job::FindPrinter(const std::string& serial) {
    const std::string shown = Unescape20(serial);
    for (unsigned attempt = 0; attempt < ctx_.findAttempts; ++attempt) {
        if (Canceled()) return CUPS_BACKEND_OK;
        for (const auto& ref : ctx_.host->Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID)) {
            Printer candidate;
            if (!OpenPrinter(*ctx_.host, ref, &candidate, rep_)) continue;
            if (!access::SameSerial(serial, candidate.serial)) continue;
            printer_ = std::move(candidate);
            if (attempt > 0) rep_.Line("STATE: -connecting-to-device");
            rep_.Line("DEBUG: found QP-40 " + status::PlainDeviceText(printer_.serial) +
                      " model \"" + printer_.model + "\"");
            return CUPS_BACKEND_OK;
        }
        if (attempt == 0) {
            rep_.Line("STATE: +connecting-to-device");
            rep_.Line("INFO: Waiting for printer QP-40 (" + shown + ") to become available.");
        }
        if (attempt + 1 < ctx_.findAttempts) Sleep(ctx_.findIntervalMs);
    }
    rep_.Line("STATE: -connecting-to-device");
    rep_.Line("INFO: Printer QP-40 (" + shown + ") is not connected; the job will be retried.");
    return CUPS_BACKEND_RETRY;
}

// The filter of the same job waits for this file and trusts it only as
// root's, so it is never written through a name a user planted.
void Job::WriteJobFile(const char* jobId, const status::InfoValues& values) {
    const std::string name =
        std::string(paths::kJobFilePrefix) + jobId + std::string(paths::kLogSuffix);
    const std::string path = paths::CacheFolder() + "/" + name;
    if (status::WriteSharedText(name, status::ComposeInfoText(values))) {
        jobFile_ = name;
        rep_.Line("DEBUG: wrote " + path);
    } else {
        rep_.Line("DEBUG: cannot write " + path + ": " + std::strerror(errno));
    }
}

// A printer that needs the user's hand gets time for it before the job goes
// back to CUPS.
int Job::WaitForPrinter(int status) {
    unsigned waited = 0;
    while (ReportFor(status).blocksPrinting) {
        if (Canceled()) return CUPS_BACKEND_OK;
        if (waited >= ctx_.errorWaitMs) {
            rep_.Line("INFO: The printer is not ready; the job will be retried.");
            return CUPS_BACKEND_RETRY;
        }
        Sleep(ctx_.statusPollMs);
        waited += ctx_.statusPollMs;
        status = status::GetStatus(printer_.intf.get());
        if (status == status::kStatusFailure) status = status::kStatusOffline;
        rep_.Status(status);
    }
    return CUPS_BACKEND_OK;
}

int Job::Send(int fd) {
    std::vector<unsigned char> block(kReadBlock);
    for (;;) {
        if (Canceled()) return CUPS_BACKEND_OK;
        const ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rep_.Line(std::string("ERROR: Unable to read print data: ") + std::strerror(errno));
            return CUPS_BACKEND_FAILED;
        }
        if (n == 0) return CUPS_BACKEND_OK;
        if (int rc = SendBlock(block.data(), static_cast<size_t>(n)); rc != CUPS_BACKEND_OK)
            return rc;
    }
}

// The backend's words for SendBytes's outcomes; CUPS retries a job whose
// printer went away or stood still.
int Job::SendBlock(const unsigned char* data, size_t length) {
    access::SendHooks hooks;
    hooks.canceled = [this] { return Canceled(); };
    hooks.busy = [this](bool busy) {
        rep_.Line(busy ? "INFO: Printer busy; waiting." : "INFO: Sending data to printer.");
    };
    hooks.stallLimitMs = ctx_.stallLimitMs;
    switch (access::SendBytes(*printer_.intf, data, length, hooks, &sent_)) {
        case SendOutcome::kSent:
        case SendOutcome::kCanceled:
            return CUPS_BACKEND_OK;
        case SendOutcome::kGone:
            rep_.Line("STATE: +offline-report");
            rep_.Line("ERROR: The printer was disconnected.");
            return CUPS_BACKEND_RETRY;
        case SendOutcome::kFailed:
            rep_.Line("ERROR: Unable to send data to the printer.");
            return CUPS_BACKEND_FAILED;
        case SendOutcome::kStalled:
            rep_.Line("ERROR: The printer stopped taking data; the job will be retried.");
            return CUPS_BACKEND_RETRY;
    }
    return CUPS_BACKEND_FAILED;
}

// The stream is complete, so the printer is between frames and can be
// asked how it is doing now.
int Job::Finish() {
    rep_.Line("DEBUG: sent " + std::to_string(sent_) + " bytes");
    const int status = access::PrinterStatus(printer_.intf.get());
    std::string initial, remain;
    if (access::MediaCounts(printer_.intf.get(), &initial, &remain)) rep_.Markers(initial, remain);
    rep_.Status(status);
    return CUPS_BACKEND_OK;
}

int ListDevices(Context& ctx, Reporter& rep) {
    for (const auto& ref : ctx.host->Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID)) {
        Printer printer;
        if (!OpenPrinter(*ctx.host, ref, &printer, rep)) continue;
        if (!access::FitsInUri(printer.serial)) {
            rep.Line("DEBUG: serial \"" + status::PlainDeviceText(printer.serial) +
                     "\" cannot form a device URI");
            continue;
        }
        *ctx.out << "direct " << access::DeviceUriFor(printer.serial) << ' ' << Quote(kMakeAndModel) << ' '
                 << Quote(std::string(kMakeAndModel) + " (" + Unescape20(printer.serial) + ")")
                 << ' ' << Quote(printer.deviceId) << ' ' << Quote("") << '\n';
    }
    ctx.out->flush();
    return CUPS_BACKEND_OK;
}

void DefaultSleep(unsigned ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);  // SIGTERM cuts it short; callers test the flag
}

}  // namespace

const StatusReport& ReportFor(int status) {
    for (const auto& report : gStatusReports_QP40)
        if (report.status == status) return report;
    return status >= 1000 ? kUnknownError : kUnknownBusy;
}

int BackendMain(int argc, char* argv[], const char* deviceUri, Context& ctx) {
    Reporter rep(*ctx.err);
    if (!ctx.sleepMs) ctx.sleepMs = DefaultSleep;
    if (argc != 1 && argc != 6 && argc != 7) {
        rep.Line("Usage: qelbackend job-id user title copies options [file]");
        return CUPS_BACKEND_FAILED;
    }
    if (ctx.host == nullptr) {
        rep.Line("ERROR: USB is not available.");
        return argc == 1 ? CUPS_BACKEND_OK : CUPS_BACKEND_RETRY;
    }
    if (argc == 1) return ListDevices(ctx, rep);
    Job job(ctx, rep);
    return job.Run(argc, argv, deviceUri);
}

}  // namespace qp40::backend
