#include "Backend.h"

#include <cups/backend.h>
#include <cups/http.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <set>

#include "BuildConfig.h"
#include "DeviceId.h"
#include "InfoFile.h"
#include "JobAccountFile.h"
#include "Messages.h"
#include "Paths.h"
#include "PrinterAccess.h"
#include "PhotoPrinterDevice.h"
#include "PhotoPrinterIF.h"
#include "PrintJob.h"
#include "SharedFolder.h"

namespace qp40::backend {

namespace {

using access::Printer;
using access::SendOutcome;
using access::Unescape20;

constexpr const char* kMakeAndModel = "MORVANE SYSTEMS QP-40";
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

// The backend's own words to CUPS, apart from the printer's conditions.
enum class Say {
    kWaitsForPerson,
    kSending,
    kBusy,
    kNotConnected,
    kDisconnected,
    kStalled,
    kSendFailed,
    kPrintsSkipped,
};
const std::pair<Say, const char*> kMessages[] = {
    {Say::kWaitsForPerson, "The job waits and goes on when the printer is ready."},
    {Say::kSending, "Sending data to printer."},
    {Say::kBusy, "Printer busy; waiting."},
    {Say::kNotConnected, "is not connected; the job will be retried."},
    {Say::kDisconnected, "The printer was disconnected; the job will be retried."},
    {Say::kStalled, "The printer stopped taking data; the job will be retried."},
    {Say::kSendFailed, "Unable to send data to the printer."},
    {Say::kPrintsSkipped, "print(s) of this job were already made; they are skipped."},
};
const char* Text(Say what) {
    for (const auto& [key, text] : kMessages)
        if (key == what) return text;
    return "";
}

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
        err_ << LocalizeLine(line, EnvironmentLanguage()) << '\n' << std::flush;
    }

    // Adds the reasons of status and removes the ones that are gone; the
    // first call also clears reasons left over from an earlier job.
    void Status(int status) {
        last_ = status;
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
        Line(std::string("INFO: ") + report.text +
             (report.blocksPrinting && jobWaits_ ? std::string(" ") + Text(Say::kWaitsForPerson)
                                                 : std::string()));
        Line("DEBUG: printer status " + std::to_string(status));
    }

    // Only a status that differs from the last one told is told again.
    void StatusChange(int status) {
        if (status != last_) Status(status);
    }
    // From now on a condition is shown as holding the job up.
    void JobWaits() { jobWaits_ = true; }

    void Markers(const std::string& initial, const std::string& remain) {
        Line("ATTR: marker-colors=#00FFFF#FF00FF#FFFF00 marker-levels=" +
             std::to_string(access::MarkerLevel(initial, remain)) +
             " marker-names=Ribbon marker-types=ink-ribbon");
    }

  private:
    std::ostream& err_;
    std::set<std::string> active_;
    bool clearedStale_ = false;
    bool jobWaits_ = false;
    int last_ = -1;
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
    access::PrintJobHooks Hooks();
    int Send(int fd);
    int GoBack(const access::JobAccount& account, int code);
    int Finish();

    Context& ctx_;
    Reporter& rep_;
    Printer printer_;
    std::string serial_;
    std::string jobFile_;      // its name in the shared folder, once written
    std::string accountFile_;  // where the job's account is kept between attempts
};

int Job::Run(int argc, char* argv[], const char* deviceUri) {
    const auto serial = access::SerialFromUri(deviceUri);
    if (!serial) {
        rep_.Line(std::string("ERROR: Bad device URI \"") + (deviceUri ? deviceUri : "") + "\".");
        return CUPS_BACKEND_STOP;
    }
    serial_ = *serial;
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
    if (auto name = JobAccountName(ctx_.queue, argv[1])) accountFile_ = *name;
    rep_.Markers(values.mediaInitial, values.mediaRemain);
    rep_.JobWaits();
    rep_.Status(*values.status);
    if (int rc = WaitForPrinter(*values.status); rc != CUPS_BACKEND_OK || Canceled()) return rc;

    rep_.Line(std::string("INFO: ") + Text(Say::kSending));
    return Send(fd);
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
            if (attempt > 0) rep_.Line("STATE: -connecting-to-device");  // status clears offline
            rep_.Line("DEBUG: found QP-40 " + status::PlainDeviceText(printer_.serial) +
                      " model \"" + printer_.model + "\"");
            return CUPS_BACKEND_OK;
        }
        if (attempt == 0) {
            // Away as far as anyone can tell: shown as the job shows a
            // printer lost mid-job (cupsd drops that when a job ends).
            rep_.Line("STATE: +connecting-to-device");
            rep_.Line("STATE: +offline-report");
            rep_.Line("INFO: Waiting for printer QP-40 (" + shown + ") to become available.");
        }
        if (attempt + 1 < ctx_.findAttempts) Sleep(ctx_.findIntervalMs);
    }
    rep_.Line("STATE: -connecting-to-device");
    rep_.Line("INFO: Printer QP-40 (" + shown + ") " + Text(Say::kNotConnected));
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

// A printer that needs the user's hand holds the job until it is ready or
// the job is cancelled: a ribbon change takes as long as it takes.
int Job::WaitForPrinter(int status) {
    while (ReportFor(status).blocksPrinting) {
        if (Canceled()) return CUPS_BACKEND_OK;
        Sleep(ctx_.statusPollMs);
        if (status == access::OfflineStatus()) {
            // Unplugged or switched off since it was opened, the printer
            // comes back as a new device: the old handle never answers again.
            printer_ = Printer{};
            if (int rc = FindPrinter(serial_); rc != CUPS_BACKEND_OK || Canceled()) return rc;
        }
        status = access::PrinterStatus(printer_.intf.get());
        rep_.StatusChange(status);
    }
    return CUPS_BACKEND_OK;
}

// What the print-by-print sender reports, and how it finds the printer again.
access::PrintJobHooks Job::Hooks() {
    access::PrintJobHooks hooks;
    hooks.canceled = [this] { return Canceled(); };
    hooks.sleepMs = [this](unsigned ms) { Sleep(ms); };
    hooks.status = [this](int status) { rep_.StatusChange(status); };
    hooks.blocks = [](int status) { return ReportFor(status).blocksPrinting; };
    hooks.reconnect = [this](Printer* printer) {
        if (FindPrinter(serial_) != CUPS_BACKEND_OK || Canceled()) return false;
        *printer = std::move(printer_);
        return true;
    };
    hooks.finished = [this](long long number) {
        rep_.Line("DEBUG: print " + std::to_string(number) + " finished");
    };
    hooks.debug = [this](const std::string& text) { rep_.Line("DEBUG: " + text); };
    hooks.busy = [this](bool busy) {
        rep_.Line(std::string("INFO: ") + Text(busy ? Say::kBusy : Say::kSending));
    };
    hooks.stallLimitMs = ctx_.stallLimitMs;
    hooks.pollMs = ctx_.statusPollMs;
    hooks.bufferPrints = ctx_.printerBufferPrints;
    hooks.nextJobWaiting = ctx_.nextJobWaiting;
    return hooks;
}

// Print by print, skipping what an earlier attempt of the job finished.
int Job::Send(int fd) {
    const access::PrintJobHooks hooks = Hooks();
    access::JobAccount account;
    if (!accountFile_.empty()) account = LoadJobAccount(accountFile_);
    if (account.unconfirmed > 0 && !access::SettleAccount(printer_, hooks, &account))
        return Canceled() ? CUPS_BACKEND_OK : GoBack(account, CUPS_BACKEND_RETRY);
    if (account.finished > 0)
        rep_.Line("INFO: " + std::to_string(account.finished) + " " + Text(Say::kPrintsSkipped));
    const auto pending = PendingName(ctx_.queue);
    const auto kept = KeptName(ctx_.queue);
    if (pending) account.earlierUntil = TakePending(*pending);
    if (kept) account.kept = TakeKept(*kept);
    access::PrintReader reader(fd, [this] { return Canceled(); });
    const access::PrintJobOutcome outcome = access::SendPrintJob(printer_, reader, hooks, &account);
    // The prints in the printer go on, the earlier jobs' it was told of
    // included, however this one ends: the next job makes room for them, and
    // sends again those of them it finds lost.
    if (pending && account.untilAllFinished >= 0) SavePending(*pending, account.untilAllFinished);
    if (kept) SaveKept(*kept, account.untilAllFinished >= 0 ? account.kept : std::vector<access::KeptPrint>{});
    switch (outcome) {
        case access::PrintJobOutcome::kDone:
            return Finish();
        case access::PrintJobOutcome::kCanceled:
            if (!accountFile_.empty()) RemoveJobAccount(accountFile_);
            return CUPS_BACKEND_OK;
        case access::PrintJobOutcome::kGone:
            rep_.Line("STATE: +offline-report");
            rep_.Line(std::string("ERROR: ") + Text(Say::kDisconnected));
            return GoBack(account, CUPS_BACKEND_RETRY);
        case access::PrintJobOutcome::kStalled:
            rep_.Line(std::string("ERROR: ") + Text(Say::kStalled));
            return GoBack(account, CUPS_BACKEND_RETRY);
        case access::PrintJobOutcome::kFailed:
            rep_.Line(std::string("ERROR: ") + Text(Say::kSendFailed));
            return GoBack(account, CUPS_BACKEND_FAILED);
        case access::PrintJobOutcome::kReadError:
            rep_.Line(std::string("ERROR: Unable to read print data: ") + std::strerror(errno));
            return GoBack(account, CUPS_BACKEND_FAILED);
    }
    return CUPS_BACKEND_FAILED;
}

// The job goes back to CUPS with its account kept for the next attempt.
int Job::GoBack(const access::JobAccount& account, int code) {
    rep_.Line("DEBUG: " + std::to_string(account.finished) + " print(s) finished, " +
              std::to_string(account.unconfirmed) + " not confirmed");
    if (!accountFile_.empty() && !SaveJobAccount(accountFile_, account))
        rep_.Line("DEBUG: cannot keep the job's account " + accountFile_);
    return code;
}

// Every print is in the printer, so it is between frames and can be asked
// how it is doing now.
int Job::Finish() {
    if (!accountFile_.empty()) RemoveJobAccount(accountFile_);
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

bool SetPrinterSearch(const char* seconds, Context* ctx) {
    if (seconds == nullptr || *seconds == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(seconds, &end, 10);
    if (*end != '\0' || errno != 0 || value < 1 || value > 3600) return false;
    ctx->findAttempts = static_cast<unsigned>(value) + 1;
    return true;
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
