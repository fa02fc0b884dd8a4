// The emulated QP-40: the printer side of the USB conversation.
//
// It answers the query set from a state that tests and the emulator program
// set, consumes job streams written in any pieces (every frame is checked by
// the stream decoder), keeps each print with its planes and settings, does
// the media and counter bookkeeping of a real printer, and misbehaves on
// request. Every member function is safe to call from any thread: the USB
// attachment calls the UsbFunction side from its worker thread while tests
// read and change the state from theirs.
//
// Answers. Every answer is a response frame: eight digits of body length,
// then the body, which ends with a carriage return. A new query drops any
// answer the host has not read yet. The bodies:
//
//   STATUS                  "%d\r" of the status code            e.g. "1000\r"
//   INFO FVER               firmware text                        "1.53\r"
//   INFO MEDIA              "MS" + "%05d" loaded medium code     "MS00310\r"
//   INFO MQTY_DEFAULT       "MQDF" + "%04d" initial quantity     "MQDF0200\r"
//   INFO MQTY               "MQTY" + "%04d" remaining prints     "MQTY0120\r"
//   INFO RQTY               "RQTY" + "%04d" remaining half prints "RQTY0240\r"
//   INFO SERIAL_NUMBER      serial text, spaces kept             "QP4 0012 345\r"
//   INFO MEDIA_CLASS_RFID   media class text                     "01\r"
//   MNT_RD COUNTER_LIFE     "CL" + "%08lld" lifetime counter     "CL00001234\r"
//
// The prefixes are what the daemon's information file cuts off (two
// characters of MEDIA and COUNTER_LIFE, four of the quantities). A loaded
// medium code of 0 or less means no medium: MEDIA answers "MS\r". Unknown
// query items get no answer.
//
// GET_DEVICE_ID (class request 0xA1/0) returns the IEEE 1284 device ID with
// its two-byte big-endian length prefix (which counts itself), cut to the
// request's length.
//
// Mechanism. A complete print that the printer accepts goes into its buffer
// of received prints (bufferPrints of them, the one printing included) and
// is printed in order, each taking printMs (0: finished on arrival). The
// bookkeeping below happens when a print is finished, not when it arrives:
// the lifetime counter is the host's only sign of a finished print. The
// mechanism stops while the status is an error (1000 and above): a print
// under way when it stops (ribbon end, paper end, cover, jam) is not
// finished and is printed again from its start once the condition is
// cleared. A print that is to start with no sheet left sets status 1200 and
// waits for a medium to be loaded. While the printer is printing and has no
// error, STATUS answers 1 (printing). Unplugged, the printer goes on with
// the prints it holds; powered off, it loses them (they are marked lost).
// A print that arrives while the buffer is full is refused: the model has
// no USB flow control, so a host must pace its prints by the counter.
//
// Bookkeeping of a complete print that the printer accepts:
//  - a half-size print (one 5x3.5, 6x4 or 6x4.5 picture on a loaded medium
//    that holds two of them: 210 holds 5x3.5, 310 also 6x4, 400 also 6x4.5)
//    takes the leftover half sheet when the half count is odd, otherwise it
//    cuts a new sheet (remaining - 1) and leaves half of it (half count - 1);
//  - any other print takes a whole sheet: remaining - 1, half count - 2;
//  - the lifetime counter rises by one per print.
// A print is refused on arrival (kept, marked not printed, counts unchanged)
// while the status is an error (1000 or above), when it is incomplete, when
// the buffer is full, or when no sheet is left; running out of sheets sets
// status 1200 (ribbon end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "StreamDecoder.h"
#include "UsbFunction.h"

namespace qp40::emu {

struct PrinterState {
    int status = 0;
    std::string firmware = "1.53";
    int mediaCode = 310;  // loaded medium: 210, 301, 310 or 400; 0 = none
    int mediaInitial = 200;
    int mediaRemain = 200;
    int mediaRemainHalf = 400;
    std::string serial = "QP4 0012 345";
    long long lifetimeCounter = 0;
    std::string mediaClass = "01";
    std::string deviceId =
        "MFG:MORVANE SYSTEMS;MDL:QP-40;CMD:QPL;CLS:PRINTER;DES:MORVANE SYSTEMS QP-40;";
    // The mechanism: how long one print takes, how many received prints the
    // printer holds (the one printing included).
    long long printMs = 0;
    int bufferPrints = 2;
};

// The conditions a person causes or clears at the printer.
enum class Condition { kRibbonEnd, kPaperEnd, kCoverOpen, kJam };

// How the printer spoils its answers while a fault is set.
enum class AnswerFault {
    kNone,
    kNoAnswer,         // nothing comes back: the host's read times out
    kGarbledHeader,    // the length header holds a letter
    kShortAnswer,      // the header is right but only half of the body comes
    kOversizedHeader,  // the header claims 99999999 bytes
};

// One print as the printer received it.
struct ReceivedPrint {
    decode::Print print;      // media code, settings, planes
    bool printed = false;     // finished; false: held, refused or lost (see reason)
    bool held = false;        // in the printer's buffer, not finished yet
    bool lost = false;        // held when the power went off
    std::string reason;       // why it was refused
    bool halfSheet = false;   // took half a sheet
    int remainAfter = 0;      // MQTY after the print
    int remainHalfAfter = 0;  // RQTY after the print
};

class EmulatedQP40 : public UsbFunction {
  public:
    explicit EmulatedQP40(PrinterState initial = PrinterState{});
    ~EmulatedQP40() override;
    EmulatedQP40(const EmulatedQP40&) = delete;
    EmulatedQP40& operator=(const EmulatedQP40&) = delete;

    // The USB side (called by the attachment).
    int OnControl(const ControlSetup& setup, unsigned char* data, size_t capacity) override;
    void OnBulkOut(const unsigned char* data, size_t length) override;
    size_t OnBulkIn(unsigned char* data, size_t capacity) override;
    bool WantsUnplug() override;

    // State.
    PrinterState State() const;
    void SetState(const PrinterState& state);
    void SetStatus(int status);
    void SetMedia(int code, int initial, int remain, int remainHalf);
    void SetSerial(const std::string& serial);
    // A person at the printer: a condition arises (the print under way is
    // not finished) or is cleared (ribbon and paper end by loading a medium).
    void Raise(Condition condition);
    void Clear(Condition condition);
    void LoadMedia(int code, int initial, int remain, int remainHalf);
    // Power: off unplugs the printer and loses every print it holds; on
    // plugs it in again with the same serial.
    void PowerOff();
    void PowerOn();
    bool Powered() const;
    void SetPrintMs(long long ms);
    // The mechanism's clock in milliseconds (default: the steady clock);
    // tests step it by hand.
    void SetClock(std::function<long long()> nowMs);

    // Raw bytes for GET_DEVICE_ID instead of the built one (length prefix
    // included), to test hosts against broken device IDs; empty restores.
    void SetRawDeviceId(const std::vector<uint8_t>& bytes);

    // Misbehaviour. The fault spoils the next count answers (-1: all) to
    // queries whose item is `item` ("STATUS" or the parameter, such as
    // "SERIAL_NUMBER"; empty: every query).
    void SetAnswerFault(AnswerFault fault, int count = -1, const std::string& item = "");
    // Asks to be unplugged at once, or once that many more bulk-out bytes
    // have arrived (the rest of that write and everything after is lost).
    void Unplug();
    void UnplugAfterBulkOutBytes(size_t bytes);
    // Appends every bulk-out byte that arrives to the file at path.
    bool CaptureBulkOut(const std::string& path);
    // Back on the bus with a fresh input buffer (a new attachment).
    void Replug();

    // Observations.
    size_t PrintCount() const;
    // Prints received and not finished (held in the buffer).
    size_t HeldCount() const;
    // Milliseconds the mechanism stood idle between two prints while no
    // condition stopped it, and the number of such gaps (after the first
    // print); the back-to-back figure of the fault campaign.
    long long IdleMsBetweenPrints() const;
    ReceivedPrint GetPrint(size_t index) const;
    std::vector<ReceivedPrint> Prints() const;
    std::vector<decode::Problem> Problems() const;
    // Every query received, in order: "STATUS", "INFO MQTY", ...
    std::vector<std::string> Queries() const;
    size_t BulkOutBytes() const;

    // The response frame the printer sends for a query right now.
    std::string AnswerFor(const std::string& command, const std::string& parameter) const;
    // A text summary: state, then one line per print with its settings.
    std::string Summary() const;
    // Writes print-N.png for every received print and summary.txt into dir.
    bool WriteOutput(const std::string& dir) const;

  private:
    std::string AnswerLocked(const std::string& command, const std::string& parameter) const;
    std::string BodyLocked(const std::string& command, const std::string& parameter) const;
    void OnFrameLocked(const decode::Frame& frame);
    void OnPrintLocked(decode::Print&& print);
    // Runs the mechanism up to now: finishes the prints whose time is up.
    void AdvanceLocked() const;
    bool RunningLocked() const;
    bool HasSheetFor(const decode::Print& print) const;
    void FinishLocked(ReceivedPrint& print) const;
    void StopPrintLocked() const;
    void SetStatusLocked(int status);
    std::string SummaryLocked() const;

    mutable std::mutex mutex_;
    // The mechanism runs lazily on every call, so what it changes is mutable.
    mutable PrinterState state_;
    std::function<long long()> clock_;
    mutable std::deque<size_t> held_;   // indexes into prints_, oldest first
    mutable long long headStart_ = -1;  // when the oldest held print started; -1 not yet
    mutable long long nextStart_ = 0;   // the earliest the next print may start
    mutable long long lastFinish_ = -1;
    mutable long long idleMs_ = 0;
    bool powered_ = true;
    std::vector<uint8_t> rawDeviceId_;
    decode::StreamParser parser_;
    std::deque<uint8_t> pendingAnswer_;
    mutable std::vector<ReceivedPrint> prints_;
    std::vector<decode::Problem> problems_;
    std::vector<std::string> queries_;
    size_t bulkOutBytes_ = 0;
    std::FILE* capture_ = nullptr;

    AnswerFault fault_ = AnswerFault::kNone;
    int faultCount_ = -1;
    std::string faultItem_;

    bool unplugged_ = false;
    bool unplugArmed_ = false;
    size_t unplugAt_ = 0;  // bulkOutBytes_ at which the printer goes away
};

// The body and frame for a query from a given state, without faults.
std::string ResponseFrame(const std::string& body);

}  // namespace qp40::emu
