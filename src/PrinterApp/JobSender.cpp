#include "JobSender.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Backend.h"
#include "PrintJob.h"
#include "PrintStream.h"
#include "StateReport.h"
#include "UsbScheme.h"

namespace qp40::app {

namespace {

// Polls between prints: a condition reaches clients within a second.
constexpr unsigned kPollMs = 500;

// Where each printer's counter stands once the prints an ended job left in
// it are finished, and those prints' bytes (by device URI): the next job
// does not take those rises for its own, and sends the prints again when the
// printer lost them. Jobs of one printer run one after the other in this
// process.
struct Pending {
    long long until = -1;
    std::vector<access::KeptPrint> kept;
};
std::mutex gPendingMutex;
std::map<std::string, Pending> gPending;

void TakePending(const std::string& uri, access::JobAccount* account) {
    std::lock_guard<std::mutex> lock(gPendingMutex);
    const auto it = gPending.find(uri);
    if (it == gPending.end()) return;
    account->earlierUntil = it->second.until;
    account->kept = std::move(it->second.kept);
    gPending.erase(it);
}

void SavePending(const std::string& uri, access::JobAccount* account) {
    if (account->untilAllFinished < 0) return;
    std::lock_guard<std::mutex> lock(gPendingMutex);
    gPending[uri] = {account->untilAllFinished, std::move(account->kept)};
}

// A job stops waiting when it is cancelled or the application shuts down.
bool Stopping(pappl_job_t* job) {
    return papplJobIsCanceled(job) ||
           papplSystemIsShutdown(papplPrinterGetSystem(papplJobGetPrinter(job)));
}

access::PrintJobHooks HooksFor(pappl_job_t* job, pappl_device_t* device, int* shown) {
    access::PrintJobHooks hooks;
    hooks.canceled = [job] { return Stopping(job); };
    hooks.sleepMs = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    hooks.status = [job, shown](int status) {
        if (status == *shown) return;
        *shown = status;
        ReportJobStatus(job, status);
    };
    hooks.blocks = [](int status) { return backend::ReportFor(status).blocksPrinting; };
    // No CUPS to retry the job later: it waits for the printer to come back.
    hooks.reconnect = [job, device](access::Printer*) {
        return ReopenPrinter(device, [job] { return Stopping(job); });
    };
    hooks.finished = [job](long long number) {
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Print %lld finished.", number);
    };
    hooks.debug = [job](const std::string& text) {
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s", text.c_str());
    };
    hooks.pollMs = kPollMs;
    // The job's own thread makes the next print under PAPPL's locks; asking
    // the printer from this thread meanwhile hung the application once (a
    // photo job right after another, a raster stream refused beside it),
    // so it waits for the print as before.
    hooks.askWhileReading = false;
    return hooks;
}

// Why a job that did not get all its prints to the printer ended.
const char* FailureText(access::PrintJobOutcome outcome) {
    switch (outcome) {
        case access::PrintJobOutcome::kGone:
            return "The printer was disconnected.";
        case access::PrintJobOutcome::kStalled:
            return "The printer stopped taking data.";
        case access::PrintJobOutcome::kReadError:
            return "The print data could not be read.";
        default:
            return "Unable to send data to the printer.";
    }
}

}  // namespace

void ReportJobStatus(pappl_job_t* job, int status) {
    ReportPrinterStatus(papplJobGetPrinter(job), status);
    if (backend::ReportFor(status).blocksPrinting)
        ReportJobWaits(job, status);
    else
        ReportJobGoesOn(job, "Printing.");
}

bool SendJobPrints(pappl_job_t* job, pappl_device_t* device, int fd) {
    access::Printer* printer = PrinterOf(device);
    if (printer == nullptr) return false;
    int shown = access::kStatusIdle;
    const access::PrintJobHooks hooks = HooksFor(job, device, &shown);
    const std::string uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
    access::JobAccount account;
    TakePending(uri, &account);
    access::PrintReader reader(fd, hooks.canceled);
    const access::PrintJobOutcome outcome = access::SendPrintJob(*printer, reader, hooks, &account);
    if (shown != access::kStatusIdle && backend::ReportFor(shown).blocksPrinting)
        ReportJobStatus(job, access::kStatusIdle);
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%lld print(s) finished, %lld not confirmed yet.",
                account.finished, account.unconfirmed);
    // The prints in the printer go on, however the job ends: the next job
    // makes room for them, and sends again those of them it finds lost.
    SavePending(uri, &account);
    if (outcome == access::PrintJobOutcome::kDone || outcome == access::PrintJobOutcome::kCanceled)
        return true;
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", FailureText(outcome));
    return false;
}

}  // namespace qp40::app
