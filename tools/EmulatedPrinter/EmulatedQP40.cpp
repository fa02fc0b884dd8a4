/*
 * Emulates a QP-40 printer as a UsbFunction. Control requests answer GET_DEVICE_ID, port status
 * and soft reset. Bulk-out bytes go to a frame parser whose callbacks log queries, set the pending
 * answer and accept or refuse prints, and bulk-in hands that answer out. Printing is simulated
 * lazily: held prints wait in a queue, and AdvanceLocked, called from bulk-out and from the state
 * and print accessors, finishes every print whose printMs has passed on clock_, debiting media and
 * the lifetime counter. State sits under mutex_, and the Locked methods expect it to be held.
 */
#include "EmulatedQP40.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

namespace qp40::emu {

namespace {

constexpr uint8_t kRequestTypeClassIn = 0xA1;
// SOFT_RESET comes addressed to the interface or, as the class document
// has it, to "other".
constexpr uint8_t kRequestTypeClassOut = 0x21;
constexpr uint8_t kRequestTypeClassOutOther = 0x23;
constexpr uint8_t kGetDeviceId = 0;
constexpr uint8_t kGetPortStatus = 1;
constexpr uint8_t kSoftReset = 2;
// Port status: selected, no error, paper present.
constexpr uint8_t kPortStatusReady = 0x18;
// A status at or above this is an error: it stops the held queue and refuses new prints. Cover
// open shares the value 1000.
constexpr int kStatusErrorFirst = 1000;
constexpr int kStatusRibbonEnd = 1200;
constexpr int kStatusPaperEnd = 1100;
constexpr int kStatusCoverOpen = 1000;
constexpr int kStatusJam = 1300;
// Reported for STATUS while status is 0 and at least one print is held.
constexpr int kStatusPrinting = 1;

int StatusOf(Condition condition) {
    switch (condition) {
        case Condition::kRibbonEnd:
            return kStatusRibbonEnd;
        case Condition::kPaperEnd:
            return kStatusPaperEnd;
        case Condition::kCoverOpen:
            return kStatusCoverOpen;
        case Condition::kJam:
            return kStatusJam;
    }
    // Returned for any value the switch does not list.
    return kStatusErrorFirst;
}

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// snprintf cuts any output longer than 127 characters.
std::string Format(const char* format, auto... args) {
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// The small pictures a loaded medium takes two to a sheet.
bool IsHalfOf(int loadedMedium, int printCode) {
    // Medium 210 takes only print code 401 two to a sheet, 310 adds 402, and 400 adds 402 and 430;
    // any other medium has no half-size pictures.
    switch (loadedMedium) {
        case 210:
            return printCode == 401;
        case 310:
            return printCode == 401 || printCode == 402;
        case 400:
            return printCode == 401 || printCode == 402 || printCode == 430;
        default:
            return false;
    }
}

}  // namespace

// The body is preceded by its length as eight zero-padded decimal digits: a body of "1\r" gives
// "00000002" followed by "1\r".
std::string ResponseFrame(const std::string& body) {
    return Format("%08zu", body.size()) + body;
}

// Time starts on the steady clock in milliseconds; SetClock can replace it.
EmulatedQP40::EmulatedQP40(PrinterState initial) : state_(std::move(initial)), clock_(SteadyMs) {
    // These callbacks run inside parser_.Feed, which OnBulkOut calls with mutex_ held; that is why
    // they call the Locked handlers.
    parser_.onFrame = [this](const decode::Frame& frame, const uint8_t*) { OnFrameLocked(frame); };
    parser_.onPrint = [this](decode::Print&& print) { OnPrintLocked(std::move(print)); };
    parser_.onProblem = [this](const decode::Problem& problem) { problems_.push_back(problem); };
}

// The printer-class requests; anything else stalls.
int EmulatedQP40::OnControl(const ControlSetup& setup, unsigned char* data, size_t capacity) {
    std::lock_guard lock(mutex_);
    // While unplugged, every control request stalls with -1.
    if (unplugged_) return -1;
    // An answer never exceeds either the caller's buffer or the request's wLength.
    const size_t room = std::min<size_t>(capacity, setup.length);
    if (setup.requestType == kRequestTypeClassIn && setup.request == kGetDeviceId) {
        // A raw ID set by SetRawDeviceId is sent exactly as given, length bytes included.
        std::vector<uint8_t> id = rawDeviceId_;
        if (id.empty()) {
            // The two-byte big-endian length counts itself: a 40-byte ID gives a total of 42, sent
            // as bytes 0x00 0x2A.
            const size_t total = state_.deviceId.size() + 2;
            id.push_back(uint8_t(total >> 8));
            id.push_back(uint8_t(total & 0xFF));
            id.insert(id.end(), state_.deviceId.begin(), state_.deviceId.end());
        }
        // A short buffer gets only the first bytes; with room 2, just the length is returned.
        const size_t n = std::min(room, id.size());
        std::copy_n(id.begin(), n, data);
        return int(n);
    }
    if (setup.requestType == kRequestTypeClassIn && setup.request == kGetPortStatus) {
        if (room < 1) return 0;
        data[0] = kPortStatusReady;
        return 1;
    }
    if ((setup.requestType == kRequestTypeClassOut ||
         setup.requestType == kRequestTypeClassOutOther) &&
        setup.request == kSoftReset) {
        // The frame half received is dropped; prints received whole stay.
        parser_.Reset();
        // An answer not yet read is dropped as well.
        pendingAnswer_.clear();
        return 0;
    }
    return -1;
}

EmulatedQP40::~EmulatedQP40() {
    if (capture_ != nullptr) std::fclose(capture_);
}

bool EmulatedQP40::CaptureBulkOut(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (capture_ != nullptr) std::fclose(capture_);
    capture_ = std::fopen(path.c_str(), "ab");
    return capture_ != nullptr;
}

void EmulatedQP40::OnBulkOut(const unsigned char* data, size_t length) {
    std::lock_guard lock(mutex_);
    // Prints that are due by now finish first, so the buffer-full check for prints in this data
    // sees the places they freed.
    AdvanceLocked();
    if (unplugged_) return;
    size_t take = length;
    // With an armed unplug, only the bytes up to the limit are taken. Example: 100 bytes received
    // so far, limit 150, 80 offered: 50 are taken and the printer leaves the bus.
    if (unplugArmed_ && bulkOutBytes_ + length >= unplugAt_) {
        take = unplugAt_ - bulkOutBytes_;
        unplugged_ = true;
    }
    bulkOutBytes_ += take;
    if (capture_ != nullptr) {
        // The capture holds exactly the bytes the parser gets, flushed after each write.
        std::fwrite(data, 1, take, capture_);
        std::fflush(capture_);
    }
    parser_.Feed(data, take);
    // Unplugged mid-frame: whatever was half received is lost.
    if (unplugged_) {
        parser_.Reset();
        pendingAnswer_.clear();
    }
}

size_t EmulatedQP40::OnBulkIn(unsigned char* data, size_t capacity) {
    std::lock_guard lock(mutex_);
    if (unplugged_) return 0;
    // The pending answer can be read in pieces across several reads; 0 is returned once it is used
    // up.
    const size_t n = std::min(capacity, pendingAnswer_.size());
    std::copy_n(pendingAnswer_.begin(), n, data);
    pendingAnswer_.erase(pendingAnswer_.begin(), pendingAnswer_.begin() + std::ptrdiff_t(n));
    return n;
}

bool EmulatedQP40::WantsUnplug() {
    std::lock_guard lock(mutex_);
    return unplugged_;
}

std::string EmulatedQP40::BodyLocked(const std::string& command,
                                     const std::string& parameter) const {
    const PrinterState& s = state_;
    if (command == "STATUS" && parameter.empty()) {
        const bool printing = s.status == 0 && !held_.empty();
        return Format("%d\r", printing ? kStatusPrinting : s.status);
    }
    if (command == "MNT_RD" && parameter == "COUNTER_LIFE") {
        // Example: a lifetime counter of 1234 gives "CL00001234".
        return Format("CL%08lld\r", s.lifetimeCounter);
    }
    // An unknown command or parameter gives an empty body, which means no answer is sent.
    if (command != "INFO") return {};
    if (parameter == "FVER") return s.firmware + "\r";
    // With no medium loaded (code 0 or below), the answer is a bare "MS".
    if (parameter == "MEDIA") return s.mediaCode > 0 ? Format("MS%05d\r", s.mediaCode) : "MS\r";
    if (parameter == "MQTY_DEFAULT") return Format("MQDF%04d\r", s.mediaInitial);
    if (parameter == "MQTY") return Format("MQTY%04d\r", s.mediaRemain);
    if (parameter == "RQTY") return Format("RQTY%04d\r", s.mediaRemainHalf);
    if (parameter == "SERIAL_NUMBER") return s.serial + "\r";
    if (parameter == "MEDIA_CLASS_RFID") return s.mediaClass + "\r";
    return {};
}

std::string EmulatedQP40::AnswerLocked(const std::string& command,
                                       const std::string& parameter) const {
    const std::string body = BodyLocked(command, parameter);
    return body.empty() ? std::string() : ResponseFrame(body);
}

std::string EmulatedQP40::AnswerFor(const std::string& command,
                                    const std::string& parameter) const {
    std::lock_guard lock(mutex_);
    return AnswerLocked(command, parameter);
}

// A query replaces any unread answer; a set fault spoils the new one.
void EmulatedQP40::OnFrameLocked(const decode::Frame& frame) {
    // Frames other than queries leave the pending answer alone.
    if (frame.kind != decode::FrameKind::kQuery) return;
    // Every query is logged, well formed or not, as its command or as command and parameter.
    queries_.push_back(frame.parameter.empty() ? frame.command
                                               : frame.command + " " + frame.parameter);
    // Cleared before any check, so an ill-formed or unknown query leaves nothing to read.
    pendingAnswer_.clear();
    if (!frame.wellFormed) return;
    const std::string body = BodyLocked(frame.command, frame.parameter);
    if (body.empty()) return;
    std::string answer = ResponseFrame(body);

    const std::string item = frame.parameter.empty() ? frame.command : frame.parameter;
    AnswerFault fault = AnswerFault::kNone;
    // An empty faultItem_ matches every item. faultCount_ 0 turns the fault off, a positive count
    // spoils that many answers, and a negative count spoils every matching answer.
    if (fault_ != AnswerFault::kNone && faultCount_ != 0 &&
        (faultItem_.empty() || faultItem_ == item)) {
        fault = fault_;
        if (faultCount_ > 0 && --faultCount_ == 0) fault_ = AnswerFault::kNone;
    }
    switch (fault) {
        case AnswerFault::kNone:
            break;
        case AnswerFault::kNoAnswer:
            return;
        case AnswerFault::kGarbledHeader:
            // Position 4 lies inside the eight-digit length, so the header can no longer be read
            // as a number.
            answer[4] = 'X';
            break;
        case AnswerFault::kShortAnswer:
            // Keeps the header and half the body, while the header still states the full length: a
            // 10-byte body leaves 13 bytes.
            answer.resize(8 + body.size() / 2);
            break;
        case AnswerFault::kOversizedHeader:
            answer.replace(0, 8, "99999999");
            break;
    }
    pendingAnswer_.assign(answer.begin(), answer.end());
}

// A print on arrival: refused, or held for the mechanism.
void EmulatedQP40::OnPrintLocked(decode::Print&& print) {
    ReceivedPrint received;
    PrinterState& s = state_;
    // The refusal reasons are checked in this order, and the first that applies is recorded.
    if (!print.complete) {
        received.reason = "incomplete print";
    } else if (s.status >= kStatusErrorFirst) {
        received.reason = Format("printer status %d", s.status);
    } else if (int(held_.size()) >= std::max(s.bufferPrints, 1)) {
        received.reason = "buffer full";
    } else if (!HasSheetFor(print)) {
        received.reason = "no media left";
        // Running out of media on arrival raises ribbon end, which also stops the held queue.
        s.status = kStatusRibbonEnd;
    } else {
        received.held = true;
    }
    // Records the media left at arrival; FinishLocked overwrites these values once the print is
    // printed.
    received.remainAfter = s.mediaRemain;
    received.remainHalfAfter = s.mediaRemainHalf;
    received.print = std::move(print);
    prints_.push_back(std::move(received));
    if (prints_.back().held) {
        // A print arriving at an empty queue starts no earlier than now. Example: the last print
        // ended at 1000 ms and this one arrives at 5000 ms, so it starts at 5000 and 4000 ms count
        // as idle.
        if (held_.empty()) nextStart_ = std::max(nextStart_, clock_());
        held_.push_back(prints_.size() - 1);
        // With printMs 0, the print finishes here at once.
        AdvanceLocked();
    }
}

bool EmulatedQP40::HasSheetFor(const decode::Print& print) const {
    const bool half = IsHalfOf(state_.mediaCode, print.mediaCode);
    // A half-size picture can use the spare half of a cut sheet (odd mediaRemainHalf); otherwise
    // any print needs a whole sheet. With remain 0 and half 1, a half print fits but a full one
    // does not.
    return (half && state_.mediaRemainHalf % 2 == 1) || state_.mediaRemain > 0;
}

bool EmulatedQP40::RunningLocked() const {
    return powered_ && state_.status < kStatusErrorFirst;
}

// The media and counter bookkeeping of a finished print.
void EmulatedQP40::FinishLocked(ReceivedPrint& received) const {
    PrinterState& s = state_;
    const bool half = IsHalfOf(s.mediaCode, received.print.mediaCode);
    const bool leftoverHalf = half && s.mediaRemainHalf % 2 == 1;
    received.held = false;
    received.printed = true;
    received.halfSheet = half;
    // Example starting from remain 5, half 10: a half print cuts a new sheet (4, 9) and leaves a
    // spare half, the next half print uses that spare (4, 8), and a full print then gives (3, 6).
    if (leftoverHalf) {
        s.mediaRemainHalf -= 1;
    } else if (half) {
        s.mediaRemain -= 1;
        s.mediaRemainHalf = std::max(0, s.mediaRemainHalf - 1);
    } else {
        s.mediaRemain -= 1;
        s.mediaRemainHalf = std::max(0, s.mediaRemainHalf - 2);
    }
    s.lifetimeCounter += 1;
    received.remainAfter = s.mediaRemain;
    received.remainHalfAfter = s.mediaRemainHalf;
}

void EmulatedQP40::AdvanceLocked() const {
    const long long now = clock_();
    // Finishes the head prints in order, stopping at the first one still printing, when the queue
    // is empty, or when the printer is not running.
    while (!held_.empty() && RunningLocked()) {
        ReceivedPrint& head = prints_[held_.front()];
        if (headStart_ < 0) {
            // Media is checked when a print would start. Running out raises ribbon end, and
            // setting lastFinish_ to -1 keeps the wait for new media out of idle time.
            if (!HasSheetFor(head.print)) {
                state_.status = kStatusRibbonEnd;
                lastFinish_ = -1;
                break;
            }
            // A print starts where the previous one ended, not at now, so prints run back to back.
            // Example: printMs 1000 and two prints held at 0; at now 2500 they finish at 1000 and
            // 2000.
            headStart_ = nextStart_;
            // A start later than the last finish counts as idle time between prints.
            if (lastFinish_ >= 0 && headStart_ > lastFinish_) idleMs_ += headStart_ - lastFinish_;
        }
        // A negative printMs counts as 0.
        const long long end = headStart_ + std::max(state_.printMs, 0LL);
        if (end > now) break;
        FinishLocked(head);
        held_.pop_front();
        headStart_ = -1;
        nextStart_ = end;
        lastFinish_ = end;
    }
}

// A condition spoils the print under way: it starts again once cleared, and
// the pause is no idle time of the host's making.
void EmulatedQP40::StopPrintLocked() const {
    // The head print starts again from the beginning; with lastFinish_ at -1, no idle time is
    // counted up to its restart.
    headStart_ = -1;
    lastFinish_ = -1;
}

void EmulatedQP40::SetStatusLocked(int status) {
    // Prints that were due under the old status finish before the status changes.
    AdvanceLocked();
    const bool wasRunning = RunningLocked();
    state_.status = status;
    if (wasRunning && !RunningLocked()) StopPrintLocked();
    // When running resumes, the restarted print starts now rather than at the old nextStart_.
    if (!wasRunning && RunningLocked()) nextStart_ = clock_();
    AdvanceLocked();
}

void EmulatedQP40::Raise(Condition condition) {
    std::lock_guard lock(mutex_);
    SetStatusLocked(StatusOf(condition));
}

void EmulatedQP40::Clear(Condition condition) {
    std::lock_guard lock(mutex_);
    // Clears only if that condition is the current status; any other status stays.
    if (state_.status == StatusOf(condition)) SetStatusLocked(0);
}

// A new media kit ends a ribbon or paper end.
void EmulatedQP40::LoadMedia(int code, int initial, int remain, int remainHalf) {
    // SetMedia takes mutex_ itself, so it runs before the lock is taken here.
    SetMedia(code, initial, remain, remainHalf);
    std::lock_guard lock(mutex_);
    if (state_.status == kStatusRibbonEnd || state_.status == kStatusPaperEnd)
        SetStatusLocked(0);
}

void EmulatedQP40::PowerOff() {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    // Held prints become lost rather than refused; prints finished by now stay printed.
    for (size_t index : held_) {
        prints_[index].held = false;
        prints_[index].lost = true;
        prints_[index].reason = "power off";
    }
    held_.clear();
    StopPrintLocked();
    powered_ = false;
    unplugged_ = true;
    // Any armed byte-count unplug is dropped.
    unplugArmed_ = false;
    parser_.Reset();
    pendingAnswer_.clear();
}

void EmulatedQP40::PowerOn() {
    std::lock_guard lock(mutex_);
    powered_ = true;
    unplugged_ = false;
    // The held queue is empty after a power-off, so timing starts fresh from now.
    nextStart_ = clock_();
    parser_.Reset();
    pendingAnswer_.clear();
}

bool EmulatedQP40::Powered() const {
    std::lock_guard lock(mutex_);
    return powered_;
}

void EmulatedQP40::SetPrintMs(long long ms) {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    state_.printMs = std::max(ms, 0LL);
}

void EmulatedQP40::SetClock(std::function<long long()> nowMs) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(nowMs);
    // nextStart_ moves to the new clock's now, so times from the old clock are not mixed in.
    nextStart_ = clock_();
}

size_t EmulatedQP40::HeldCount() const {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    return held_.size();
}

long long EmulatedQP40::IdleMsBetweenPrints() const {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    return idleMs_;
}

PrinterState EmulatedQP40::State() const {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    return state_;
}

void EmulatedQP40::SetState(const PrinterState& state) {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    state_ = state;
}

void EmulatedQP40::SetStatus(int status) {
    std::lock_guard lock(mutex_);
    SetStatusLocked(status);
}

void EmulatedQP40::SetMedia(int code, int initial, int remain, int remainHalf) {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    state_.mediaCode = code;
    state_.mediaInitial = initial;
    state_.mediaRemain = remain;
    state_.mediaRemainHalf = remainHalf;
}

void EmulatedQP40::SetSerial(const std::string& serial) {
    std::lock_guard lock(mutex_);
    state_.serial = serial;
}

void EmulatedQP40::SetRawDeviceId(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    rawDeviceId_ = bytes;
}

void EmulatedQP40::SetAnswerFault(AnswerFault fault, int count, const std::string& item) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    faultCount_ = count;
    faultItem_ = item;
}

void EmulatedQP40::Unplug() {
    std::lock_guard lock(mutex_);
    unplugged_ = true;
    parser_.Reset();
    pendingAnswer_.clear();
}

void EmulatedQP40::UnplugAfterBulkOutBytes(size_t bytes) {
    std::lock_guard lock(mutex_);
    unplugArmed_ = true;
    // Counted from the bytes already received, so a value of 0 unplugs on the next bulk-out.
    unplugAt_ = bulkOutBytes_ + bytes;
}

void EmulatedQP40::Replug() {
    std::lock_guard lock(mutex_);
    unplugged_ = !powered_;  // a printer switched off stays off the bus
    unplugArmed_ = false;
    parser_.Reset();
    pendingAnswer_.clear();
}

size_t EmulatedQP40::PrintCount() const {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    return prints_.size();
}

ReceivedPrint EmulatedQP40::GetPrint(size_t index) const {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    // An out-of-range index gives a default ReceivedPrint.
    return index < prints_.size() ? prints_[index] : ReceivedPrint{};
}

std::vector<ReceivedPrint> EmulatedQP40::Prints() const {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    return prints_;
}

std::vector<decode::Problem> EmulatedQP40::Problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

std::vector<std::string> EmulatedQP40::Queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

size_t EmulatedQP40::BulkOutBytes() const {
    std::lock_guard lock(mutex_);
    return bulkOutBytes_;
}

std::string EmulatedQP40::SummaryLocked() const {
    const PrinterState& s = state_;
    std::string out;
    out += "serial=" + s.serial + "\n";
    out += Format("status=%d\n", s.status);
    out += "firmware=" + s.firmware + "\n";
    out += Format("media=%d\n", s.mediaCode);
    out += Format("media_initial=%d\n", s.mediaInitial);
    out += Format("media_remain=%d\n", s.mediaRemain);
    out += Format("media_remain_half=%d\n", s.mediaRemainHalf);
    out += Format("lifetime_counter=%lld\n", s.lifetimeCounter);
    out += Format("print_ms=%lld\n", s.printMs);
    out += Format("prints_held=%zu\n", held_.size());
    out += Format("idle_ms_between_prints=%lld\n", idleMs_);
    size_t printed = 0;
    for (const ReceivedPrint& p : prints_) printed += p.printed ? 1 : 0;
    out += Format("prints_received=%zu\n", prints_.size());
    out += Format("prints_printed=%zu\n", printed);
    out += Format("problems=%zu\n", problems_.size());
    for (const ReceivedPrint& p : prints_) {
        out += decode::DescribePrint(p.print);
        // The planes' samples a quarter down the middle (inside the first
        // picture of any layout), which tell prints apart.
        for (const decode::Plane& plane : p.print.planes)
            if (plane.present && plane.width > 0 && plane.height > 0 &&
                plane.samples.size() >= size_t(plane.width) * plane.height)
                out += Format(" %c@quarter=%d", "YMC"[&plane - p.print.planes.data()],
                              plane.Sample(plane.width / 2, plane.height / 4));
        // A print is shown as printed, held, lost or refused, in that order of precedence.
        out += p.printed ? (p.halfSheet ? " printed half-sheet" : " printed")
               : p.held  ? std::string(" held")
               : p.lost  ? std::string(" lost (power off)")
                         : " refused (" + p.reason + ")";
        out += "\n";
    }
    for (const decode::Problem& problem : problems_) {
        out += Format("problem @%zu: ", problem.offset) + problem.message + "\n";
    }
    return out;
}

std::string EmulatedQP40::Summary() const {
    std::lock_guard lock(mutex_);
    AdvanceLocked();
    return SummaryLocked();
}

bool EmulatedQP40::WriteOutput(const std::string& dir) const {
    std::error_code error;
    // Errors creating the directory are not checked here; they show up as failed writes below.
    std::filesystem::create_directories(dir, error);
    // The summary first: after a long run the copy of every print and the
    // previews take a while, and a caller that stops waiting still has the count.
    std::ofstream out(dir + "/summary.txt", std::ios::trunc);
    out << Summary();
    out.close();
    bool ok = !out.fail();
    std::vector<ReceivedPrint> prints;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock; the PNGs are then written without it, so the emulation keeps
        // answering meanwhile.
        prints = prints_;
    }
    for (const ReceivedPrint& p : prints) {
        const std::string path = dir + "/print-" + std::to_string(p.print.number) + ".png";
        // A print without any plane has no picture to show.
        const bool anyPlane = std::any_of(p.print.planes.begin(), p.print.planes.end(),
                                          [](const decode::Plane& plane) { return plane.present; });
        // A failed preview makes the result false, but the remaining previews are still written.
        if (anyPlane && !decode::WritePreviewPng(p.print, path)) ok = false;
    }
    return ok;
}

}  // namespace qp40::emu
