/*
 * Maps printer status codes to PAPPL printer reasons through the backend's table. It also keeps a
 * mutex-guarded map from each waiting job to its message. ReportJobWaits fills the map and
 * ReportJobGoesOn empties it; the web pages read it through WaitingMessage(job). WaitingMessages
 * walks the table's codes to list every message a waiting job could show.
 */
#include "StateReport.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "Backend.h"
#include "PrinterAccess.h"
#include "UsbScheme.h"

namespace qp40::app {

namespace {

// Said after the printer's own words while a job waits: nothing needs doing
// with the job itself.
constexpr const char* kJobWaits = "The job waits and goes on when the printer is ready.";

// Only these reasons need attention; any reason outside them, such as a low-supply warning, counts
// as a warning.
constexpr pappl_preason_t kAttentionReasons =
    PAPPL_PREASON_OTHER | PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_INPUT_TRAY_MISSING |
    PAPPL_PREASON_MARKER_SUPPLY_EMPTY | PAPPL_PREASON_MARKER_WASTE_FULL | PAPPL_PREASON_MEDIA_EMPTY |
    PAPPL_PREASON_MEDIA_JAM | PAPPL_PREASON_MEDIA_NEEDED | PAPPL_PREASON_OFFLINE |
    PAPPL_PREASON_TONER_EMPTY | PAPPL_PREASON_DOOR_OPEN;

// The jobs waiting now and their messages (the web pages ask from their own
// threads).
std::mutex gMutex;
std::map<pappl_job_t*, std::string> gWaiting;

std::string WaitingMessage(int status) {
    // Gives the backend's text for the code, then a space, then kJobWaits.
    return std::string(backend::ReportFor(status).text) + " " + kJobWaits;
}

}  // namespace

void ReportPrinterStatus(pappl_printer_t* printer, int status) {
    const pappl_preason_t reasons = ReasonsFor(status);
    // Only device-status bits missing from the new set are cleared. A cover-open status sets
    // COVER_OPEN, clears a stale MEDIA_EMPTY, and leaves reasons from other causes as they are.
    papplPrinterSetReasons(printer, reasons, PAPPL_PREASON_DEVICE_STATUS & ~reasons);
}

void ReportJobWaits(pappl_job_t* job, int status) {
    const std::string message = WaitingMessage(status);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // Each look overwrites the job's entry, so the map holds one message per job.
        gWaiting[job] = message;
    }
    papplJobSetReasons(job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "%s", message.c_str());
}

void ReportJobGoesOn(pappl_job_t* job, const char* message) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gWaiting.erase(job);
    }
    papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
    papplJobSetMessage(job, "%s", message);
}

std::optional<std::string> WaitingMessage(pappl_job_t* job) {
    std::lock_guard<std::mutex> lock(gMutex);
    const auto it = gWaiting.find(job);
    if (it == gWaiting.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> WaitingMessages() {
    // The printer's status codes are multiples of ten below 10000.
    std::vector<std::string> messages{WaitingMessage(access::OfflineStatus())};
    for (int status = 0; status < 10000; status += 10) {
        if (!backend::ReportFor(status).blocksPrinting) continue;
        const std::string message = WaitingMessage(status);
        if (std::find(messages.begin(), messages.end(), message) == messages.end())
            messages.push_back(message);
    }
    return messages;
}

bool NeedsAttention(pappl_preason_t reasons) {
    // Given only PAPPL_PREASON_MEDIA_LOW, this returns false.
    return (reasons & kAttentionReasons) != 0;
}

}  // namespace qp40::app
