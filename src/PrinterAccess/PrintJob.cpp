#include "PrintJob.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include "PhotoPrinterDevice.h"

namespace qp40::access {

namespace {

using Bytes = std::vector<unsigned char>;

// A print of this job handed over (or to be handed over again), with the
// setting frames in force for it.
struct Handed {
    Bytes bytes;
    Bytes settings;
};

// Idle polls in a row, with prints unconfirmed, before they count as lost:
// one could fall between the end of a transfer and the printer taking it up.
constexpr int kIdlePollsForLost = 2;
// A printer found again that does not answer is looked for this often.
constexpr int kReconnectRounds = 3;

class Sender {
  public:
    Sender(Printer& printer, PrintReader& reader, const PrintJobHooks& hooks, JobAccount* account)
        : printer_(printer), reader_(reader), hooks_(hooks), account_(*account) {
        TakeKept();
    }

    PrintJobOutcome Run();
    // Sets account_.untilAllFinished from what the printer holds now.
    void NoteUntil();
    // Sets account_.kept: what the next job may have to send again.
    void NoteKept(PrintJobOutcome outcome);
    // Waits until the printer is idle, counting what it finished; false
    // when it does not answer, with canceled_ set when the job was canceled.
    bool WaitIdle();

  private:
    bool Canceled() const { return hooks_.canceled && hooks_.canceled(); }
    bool NextJobWaits() const { return !hooks_.nextJobWaiting || hooks_.nextJobWaiting(); }
    void Sleep() { hooks_.sleepMs(hooks_.pollMs); }
    bool Poll(int* status);
    void Count(long long counter);
    PrintJobOutcome Reconnect();
    PrintJobOutcome Send(Bytes bytes, bool isPrint, Bytes settings = {});
    PrintJobOutcome SendEarlier();
    PrintJobOutcome Transfer(const Bytes& out, bool ownPrint);
    void DropHalfSent();
    bool ReadAhead(PrintJobOutcome* stop);
    void TakeKept();
    void LostInPrinter();
    void EarlierLost();
    // The earlier jobs' prints in the printer now (not those to send again).
    long long EarlierHeld() const {
        const long long outstanding = account_.earlierUntil - account_.counter;
        return std::max(0LL, outstanding - static_cast<long long>(earlierToSend_));
    }
    void DropUnsent() {
        window_.pop_back();
        account_.unconfirmed = static_cast<long long>(window_.size() + resend_.size());
    }
    void Debug(const std::string& text) {
        if (hooks_.debug) hooks_.debug(text);
    }

    Printer& printer_;
    PrintReader& reader_;
    const PrintJobHooks& hooks_;
    JobAccount& account_;
    std::deque<Handed> window_;  // handed over, not shown finished; oldest first
    std::deque<Handed> resend_;  // lost by the printer; to be sent again first
    // The earlier jobs' kept prints the counter did not pass yet, oldest
    // first; the newest earlierToSend_ of them were lost and go again before
    // anything of this job.
    std::deque<KeptPrint> earlier_;
    size_t earlierToSend_ = 0;
    bool earlierResent_ = false;  // one of them went again in this job
    long long skip_ = 0;        // prints an earlier attempt finished
    bool readerDone_ = false;
    Bytes ahead_;  // the stream's next piece, read before there is room for it
    PrintReader::Piece aheadKind_ = PrintReader::Piece::kEnd;
    bool haveAhead_ = false;
    bool needSettings_ = false;  // the printer may have lost the job's settings
    int idlePolls_ = 0;
    // A condition was seen with prints unconfirmed: the one handed over as it
    // arose may have been refused, and a later print's rise of the counter
    // would be taken for it. So nothing more is handed over, and the job does
    // not end, until each of them is counted or found lost.
    bool unsure_ = false;
    // The printer was asked while the reader waited for the stream: what
    // the loop decided before may be stale.
    bool askedWhileReading_ = false;
};

// Status, then counter: a printer idle at the first answer holds nothing, so
// whatever the counter does not show by the second is lost.
bool Sender::Poll(int* status) {
    const int32_t s = status::GetStatus(printer_.intf.get());
    if (s == status::kStatusFailure) return false;
    const auto counter = LifetimeCounter(printer_.intf.get());
    if (!counter) return false;
    *status = s;
    if (hooks_.status) hooks_.status(s);
    // The rise goes to an earlier job's prints first: they were in the
    // printer before this job's, and one may have been finished while the
    // printer was away. Idle, the printer holds nothing more of theirs; the
    // kept ones it did not finish are found lost by the caller, which makes
    // sure the printer is settled first.
    Count(*counter);
    if (s == kStatusIdle && earlier_.empty()) account_.earlierUntil = -1;
    return true;
}

void Sender::Count(long long counter) {
    if (account_.counter < 0 || counter < account_.counter) {
        account_.counter = counter;  // the start, or another printer's counter
    }
    if (account_.earlierUntil > account_.counter) {
        account_.counter = std::min(counter, account_.earlierUntil);  // their rises
    }
    const long long risen = counter - account_.counter;
    const long long mine = std::min<long long>(risen, static_cast<long long>(window_.size()));
    for (long long i = 0; i < mine; ++i) {
        window_.pop_front();
        ++account_.finished;
        if (hooks_.finished) hooks_.finished(account_.finished);
    }
    if (risen > mine) Debug("counter rose by " + std::to_string(risen - mine) + " more than sent");
    account_.counter = counter;
    account_.unconfirmed = static_cast<long long>(window_.size() + resend_.size());
    while (!earlier_.empty() && earlier_.front().until <= counter) earlier_.pop_front();
    earlierToSend_ = std::min(earlierToSend_, earlier_.size());
    if (account_.earlierUntil <= counter) earlierResent_ = false;
}

// The earlier jobs' kept prints, as far as they fit what the job was told:
// in the order they finish, each before the counter target, no more than the
// printer's room. Anything else could only be sent on a guess.
void Sender::TakeKept() {
    std::vector<KeptPrint>& kept = account_.kept;
    const size_t room = static_cast<size_t>(std::max(hooks_.bufferPrints, 1));
    long long last = -1;
    for (KeptPrint& print : kept) {
        if (print.until <= last || print.until > account_.earlierUntil || print.bytes.empty())
            break;
        last = print.until;
        earlier_.push_back(std::move(print));
    }
    if (earlier_.size() < kept.size()) Debug("kept prints that do not fit the counter are dropped");
    while (earlier_.size() > room) earlier_.pop_front();
    kept.clear();
}

// The printer is idle and settled: what it held and did not finish is lost.
// This job's go again from its first; so do the earlier jobs' kept ones,
// first of all, while the earlier prints nothing was kept of are gone.
void Sender::LostInPrinter() {
    EarlierLost();
    while (!window_.empty()) {
        resend_.push_front(std::move(window_.back()));
        window_.pop_back();
    }
    needSettings_ = true;
}

void Sender::EarlierLost() {
    long long at = std::max(account_.counter, 0LL);
    for (KeptPrint& kept : earlier_) kept.until = ++at;
    earlierToSend_ = earlier_.size();
    account_.earlierUntil = earlier_.empty() ? -1 : at;
    if (!earlier_.empty())
        Debug("sending " + std::to_string(earlier_.size()) + " print(s) of an earlier job again");
}

bool Sender::WaitIdle() {
    for (;;) {
        if (Canceled()) return false;
        int status = 0;
        if (!Poll(&status)) return false;
        if (status == kStatusIdle) return true;
        Sleep();
    }
}

// The printer went away: find it again, wait until it holds nothing, and
// send again what it did not finish.
PrintJobOutcome Sender::Reconnect() {
    for (int round = 0;; ++round) {
        if (round == kReconnectRounds) return PrintJobOutcome::kGone;
        if (hooks_.status) hooks_.status(OfflineStatus());
        printer_.intf.reset();
        printer_.device.reset();
        if (Canceled()) return PrintJobOutcome::kCanceled;
        if (!hooks_.reconnect || !hooks_.reconnect(&printer_))
            return Canceled() ? PrintJobOutcome::kCanceled : PrintJobOutcome::kGone;
        if (WaitIdle()) break;
        if (Canceled()) return PrintJobOutcome::kCanceled;
    }
    LostInPrinter();
    if (!resend_.empty()) Debug("sending " + std::to_string(resend_.size()) + " print(s) again");
    return PrintJobOutcome::kDone;
}

// A print is sent with the setting frames in force for it (the reader's
// latest unless given), kept in case it must go again after the job ended.
PrintJobOutcome Sender::Send(Bytes bytes, bool isPrint, Bytes settings) {
    if (isPrint && needSettings_) {
        Bytes withSettings = reader_.Settings();
        withSettings.insert(withSettings.end(), bytes.begin(), bytes.end());
        bytes.swap(withSettings);
        needSettings_ = false;
    }
    if (!isPrint) return Transfer(bytes, false);
    window_.push_back({std::move(bytes), settings.empty() ? reader_.Settings() : std::move(settings)});
    account_.unconfirmed = static_cast<long long>(window_.size() + resend_.size());
    return Transfer(window_.back().bytes, true);
}

// The oldest earlier print found lost goes again, with its own job's
// settings before it.
PrintJobOutcome Sender::SendEarlier() {
    const Bytes& bytes = earlier_[earlier_.size() - earlierToSend_].bytes;
    --earlierToSend_;  // in the printer once sent; a transfer cut short is not
    earlierResent_ = true;
    const PrintJobOutcome rc = Transfer(bytes, false);
    if (rc == PrintJobOutcome::kCanceled || rc == PrintJobOutcome::kStalled)
        earlierToSend_ = std::min(earlierToSend_ + 1, earlier_.size());
    return rc;
}

// Hands bytes to the printer; kDone once it has them all (or, when it went
// away, once it is found again).
PrintJobOutcome Sender::Transfer(const Bytes& out, bool ownPrint) {
    SendHooks sendHooks;
    sendHooks.canceled = hooks_.canceled;
    sendHooks.busy = hooks_.busy;
    sendHooks.stallLimitMs = hooks_.stallLimitMs;
    unsigned long long sent = 0;
    const SendOutcome outcome = SendBytes(*printer_.intf, out.data(), out.size(), sendHooks, &sent);
    if (outcome != SendOutcome::kSent && outcome != SendOutcome::kGone && sent > 0 &&
        sent < out.size())
        DropHalfSent();
    switch (outcome) {
        case SendOutcome::kSent:
            return PrintJobOutcome::kDone;
        case SendOutcome::kCanceled:
            // Cut off before its end: the printer never holds it.
            if (ownPrint) DropUnsent();
            return PrintJobOutcome::kCanceled;
        case SendOutcome::kGone:
            return Reconnect();
        case SendOutcome::kFailed:
            return PrintJobOutcome::kFailed;
        case SendOutcome::kStalled:
            if (ownPrint) DropUnsent();
            return PrintJobOutcome::kStalled;
    }
    return PrintJobOutcome::kFailed;
}

// A transfer cut off in the middle leaves the printer inside a frame: it
// would take the next job's queries for the rest of that frame's data and
// answer none of them. The class request makes it drop what it half has.
void Sender::DropHalfSent() {
    const platform::UsbResult result = printer_.intf->SoftReset();
    Debug(result == platform::UsbResult::kOk ? "the printer dropped the print cut off"
                                             : "the printer refused to drop the print cut off");
}

// Reads the stream's next piece ahead of the room for it, so that a job
// whose last print is in the printer knows it is over without waiting for
// the print before to be finished: the next job gets the printer's whole
// buffer to fill. Prints an earlier attempt finished are passed over.
// False when the job cannot go on (*stop set).
bool Sender::ReadAhead(PrintJobOutcome* stop) {
    for (;;) {
        const PrintReader::Piece piece = reader_.Next(&ahead_);
        if (piece == PrintReader::Piece::kPrint || piece == PrintReader::Piece::kRest) {
            if (skip_ > 0) {  // a print made before, or the frames after it
                if (piece == PrintReader::Piece::kPrint) --skip_;
                needSettings_ = true;
                continue;
            }
            aheadKind_ = piece;
            haveAhead_ = true;
            return true;
        }
        if (piece == PrintReader::Piece::kEnd) {
            readerDone_ = true;
            return true;
        }
        *stop = Canceled() ? PrintJobOutcome::kCanceled : PrintJobOutcome::kReadError;
        return false;
    }
}

PrintJobOutcome Sender::Run() {
    skip_ = account_.finished;
    account_.unconfirmed = 0;
    account_.counter = -1;
    const size_t buffer = static_cast<size_t>(std::max(hooks_.bufferPrints, 1));
    const size_t leftAtEnd = hooks_.overlapLastPrint ? 1 : 0;
    // The filter may take seconds for the next print (its wait for the job
    // file, a big photo): the printer is asked meanwhile, so a condition
    // reaches the user within a poll or two, not once the print is ready.
    if (hooks_.askWhileReading)
        reader_.WhileWaiting(hooks_.pollMs, [this] {
            int status = 0;
            if (!Poll(&status) && hooks_.status) hooks_.status(OfflineStatus());
            askedWhileReading_ = true;
        });
    for (;;) {
        if (Canceled()) return PrintJobOutcome::kCanceled;
        int status = 0;
        if (!Poll(&status)) {
            if (PrintJobOutcome rc = Reconnect(); rc != PrintJobOutcome::kDone) return rc;
            continue;
        }
        // An earlier print sent again may be refused at a condition as well.
        const bool resentHeld = earlierResent_ && EarlierHeld() > 0;
        if (hooks_.blocks && hooks_.blocks(status)) {
            unsure_ = !window_.empty() || resentHeld;
            idlePolls_ = 0;
            Sleep();
            continue;
        }
        // Idle with prints unaccounted: the printer lost them.
        const bool held = !window_.empty() || (!earlier_.empty() && EarlierHeld() > 0);
        idlePolls_ = status == kStatusIdle && held ? idlePolls_ + 1 : 0;
        if (idlePolls_ >= kIdlePollsForLost) {
            Debug("the printer is idle and did not finish " + std::to_string(window_.size()) +
                  " print(s)");
            LostInPrinter();
            idlePolls_ = 0;
        }
        if (window_.empty() && !(earlierResent_ && EarlierHeld() > 0)) unsure_ = false;
        // The printer's room: an earlier job's prints still in it count too.
        const size_t earlier = static_cast<size_t>(EarlierHeld());
        // Idle with kept earlier prints not shown finished: nothing goes out
        // until the next poll tells lost from not yet taken up, or a print
        // of this job would be taken for theirs.
        const bool earlierUnsure = status == kStatusIdle && !earlier_.empty() && earlier > 0;
        // The same for this job's own: idle with one unconfirmed, the
        // printer may have refused it at a condition no answer showed, and a
        // print sent now would be finished first and counted for it.
        const bool ownUnsure = status == kStatusIdle && !window_.empty();
        if (!haveAhead_ && !readerDone_) {
            PrintJobOutcome stop = PrintJobOutcome::kDone;
            askedWhileReading_ = false;
            if (!ReadAhead(&stop)) return stop;
            if (askedWhileReading_) continue;  // decide on the printer as it is now
        }
        if (window_.size() + earlier < buffer && !unsure_ && !earlierUnsure && !ownUnsure) {
            if (earlierToSend_ > 0) {
                if (PrintJobOutcome rc = SendEarlier(); rc != PrintJobOutcome::kDone) return rc;
                continue;
            }
            if (!resend_.empty()) {
                Handed print = std::move(resend_.front());
                resend_.pop_front();
                if (PrintJobOutcome rc = Send(std::move(print.bytes), true, std::move(print.settings));
                    rc != PrintJobOutcome::kDone)
                    return rc;
                continue;
            }
            // Bytes that end no print go on as they come, with no query
            // between them (they need not end on a frame).
            while (haveAhead_ && aheadKind_ == PrintReader::Piece::kRest) {
                haveAhead_ = false;
                if (PrintJobOutcome rc = Send(std::move(ahead_), false); rc != PrintJobOutcome::kDone)
                    return rc;
                PrintJobOutcome stop = PrintJobOutcome::kDone;
                if (!readerDone_ && !ReadAhead(&stop)) return stop;
            }
            if (haveAhead_) {
                haveAhead_ = false;
                if (PrintJobOutcome rc = Send(std::move(ahead_), true); rc != PrintJobOutcome::kDone)
                    return rc;
                continue;
            }
        }
        if (readerDone_ && !haveAhead_ && resend_.empty() && earlierToSend_ == 0 &&
            (window_.empty() ||
             (window_.size() <= leftAtEnd && status != kStatusIdle && !unsure_ && NextJobWaits())))
            return PrintJobOutcome::kDone;
        Sleep();
    }
}

// Counted from the last poll: the earlier jobs' prints not yet finished,
// then this job's handed over and not shown finished (those to be sent again
// are not in the printer).
void Sender::NoteUntil() {
    if (account_.counter < 0) {
        account_.untilAllFinished = account_.earlierUntil;
        return;
    }
    const long long until =
        std::max(account_.counter, account_.earlierUntil) + static_cast<long long>(window_.size());
    account_.untilAllFinished = until > account_.counter ? until : -1;
}

// The earlier prints not shown finished, then, when the job is done, its own
// in the printer, finished in that order after the earlier ones: the newest
// bufferPrints of them, all the printer has room for.
void Sender::NoteKept(PrintJobOutcome outcome) {
    std::vector<KeptPrint> kept(std::make_move_iterator(earlier_.begin()),
                                std::make_move_iterator(earlier_.end()));
    if (outcome == PrintJobOutcome::kDone && account_.counter >= 0) {
        long long at = std::max(account_.counter, account_.earlierUntil);
        for (Handed& print : window_) {
            Bytes bytes = std::move(print.settings);
            bytes.insert(bytes.end(), print.bytes.begin(), print.bytes.end());
            kept.push_back({++at, std::move(bytes)});
        }
    }
    const size_t room = static_cast<size_t>(std::max(hooks_.bufferPrints, 1));
    if (kept.size() > room) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(room));
    account_.kept = std::move(kept);
}

}  // namespace

std::optional<long long> LifetimeCounter(platform::UsbInterface* intf) {
    char answer[status::kAnswerSize];
    if (status::GetTotalCount(intf, answer) < 0) return std::nullopt;
    // "CL" and eight digits.
    if (answer[0] != 'C' || answer[1] != 'L' || answer[2] == '\0') return std::nullopt;
    for (const char* p = answer + 2; *p != '\0'; ++p)
        if (*p < '0' || *p > '9' || p - answer > 17) return std::nullopt;
    return std::strtoll(answer + 2, nullptr, 10);
}

PrintJobOutcome SendPrintJob(Printer& printer, PrintReader& reader, const PrintJobHooks& hooks,
                             JobAccount* account) {
    Sender sender(printer, reader, hooks, account);
    const PrintJobOutcome outcome = sender.Run();
    reader.WhileWaiting(0, nullptr);  // the sender goes
    sender.NoteUntil();
    sender.NoteKept(outcome);
    return outcome;
}

bool SettleAccount(Printer& printer, const PrintJobHooks& hooks, JobAccount* account) {
    if (account->unconfirmed <= 0) return true;
    PrintReader none(-1, nullptr);
    JobAccount now;
    Sender sender(printer, none, hooks, &now);
    if (!sender.WaitIdle()) return false;
    const long long risen = std::max(0LL, now.counter - account->counter);
    account->finished += std::min(risen, account->unconfirmed);
    account->unconfirmed = 0;
    account->counter = now.counter;
    return true;
}

}  // namespace qp40::access
