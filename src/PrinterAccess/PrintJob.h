// Sending a job print by print with the printer's counter as the account.
//
// The printer raises its lifetime counter when a print is finished, and that
// is all it tells a host about its prints. So the sender hands the printer a
// print only while fewer than bufferPrints of the job's prints are
// unfinished, asks for the status and the counter between prints, and counts
// a print finished only when the counter says so. A condition (ribbon, paper,
// cover, jam) stops the sending for as long as it lasts. When the printer
// goes away the sender finds it again, waits until it is idle (every print it
// held finished or lost) and sends again, from its first print the counter
// does not show as finished.
//
// The limit of the printer's answers: the counter does not say whose print
// was finished. The account holds while nobody else prints on the printer
// during the job. When another job waits, a job ends when its last print is
// in the printer (so the next job's first print reaches it before this one
// is finished); the next job is told where
// the counter stands once those are finished
// (JobAccount::earlierUntil), so it does not take that rise for its own, and
// is handed the bytes of the prints still in the printer
// (JobAccount::kept): a power cut loses them, and only the next job is left
// to send them again, once the idle printer's counter shows them missing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "PrintStream.h"
#include "PrinterAccess.h"

namespace qp40::access {

// The printer's lifetime counter; nothing when it does not answer.
std::optional<long long> LifetimeCounter(platform::UsbInterface* intf);

// A print handed to the printer that the counter did not show finished yet,
// kept so that it can be sent again should the printer lose it.
struct KeptPrint {
    long long until = 0;  // where the counter stands once it is finished
    // Its job's setting frames, then the print as it was sent: the printer
    // may have lost the settings with it.
    std::vector<unsigned char> bytes;
};

// Where a job stands: prints of the job finished for certain, and prints
// handed to the printer that the counter did not show finished yet, with the
// counter they are measured from.
struct JobAccount {
    long long finished = 0;
    long long unconfirmed = 0;
    long long counter = -1;  // the counter when the finished ones were counted
    // Where the counter stands once an earlier job's prints, still in the
    // printer when this job starts, are finished; -1 when there are none.
    // Until then a rise of the counter is theirs, not this job's.
    long long earlierUntil = -1;
    // Where the counter will stand once every print known to be in the
    // printer when the sending stopped, the earlier jobs' and this job's, is
    // finished; -1 when none is. The next job's earlierUntil: told too little,
    // it would hand the printer a print it has no room for and take a later
    // rise for it.
    long long untilAllFinished = -1;
    // In: the earlier jobs' prints kept for sending again, oldest first
    // (what is left of them once the counter passed theirs). Out: those not
    // shown finished, and, when the job is done, its own still in the
    // printer; at most bufferPrints, the newest. A cancelled job's own or
    // one that goes back (its account sends them again) are not kept.
    std::vector<KeptPrint> kept;
};

// The status code the printer gives while it is idle and holds no print.
inline constexpr int kStatusIdle = 0;

struct PrintJobHooks {
    std::function<bool()> canceled;
    std::function<void(unsigned ms)> sleepMs;
    // Every status seen (each poll), for the messages and reasons.
    std::function<void(int status)> status;
    // Whether a status stops sending (a condition that needs a person).
    std::function<bool(int status)> blocks;
    // Finds the printer again after it went away; false: not found (the job
    // goes back with its account).
    std::function<bool(Printer* printer)> reconnect;
    // A print finished (its number in the job, from 1).
    std::function<void(long long number)> finished;
    std::function<void(const std::string&)> debug;
    // The printer stopped taking data in the middle of a print (true) or
    // went on (false); after stallLimitMs of nothing the job goes back.
    std::function<void(bool)> busy;
    unsigned stallLimitMs = 5 * 60 * 1000;
    unsigned pollMs = 500;
    int bufferPrints = 2;
    // End when the last print is in the printer (true) or finished (false).
    bool overlapLastPrint = true;
    // Whether another job waits for the printer. Only then does a job end
    // with prints in the printer (the next one takes them over); with none
    // behind it, it stays until they are finished, so a print lost at a
    // power cut is made within the job, not with some later guest's.
    // Unset: taken as yes.
    std::function<bool()> nextJobWaiting;
    // Ask the printer while the stream waits for the next print (the
    // backend, whose filter is another process); see the application's
    // sender for why it does not.
    bool askWhileReading = true;
};

enum class PrintJobOutcome { kDone, kCanceled, kGone, kStalled, kFailed, kReadError };

// Sends the job read by reader to printer, skipping its first account->finished
// prints (made by an earlier attempt); *account follows the job as it goes.
PrintJobOutcome SendPrintJob(Printer& printer, PrintReader& reader, const PrintJobHooks& hooks,
                             JobAccount* account);

// An earlier attempt's account against the printer now: once the printer is
// idle, its unconfirmed prints that the counter shows finished are added.
// False when the printer does not answer.
bool SettleAccount(Printer& printer, const PrintJobHooks& hooks, JobAccount* account);

}  // namespace qp40::access
