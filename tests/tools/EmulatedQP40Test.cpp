/*
 * Tests EmulatedQP40 with no USB stack in between: bytes go in through OnBulkOut, answers come
 * back through OnBulkIn, class requests go through OnControl, and State, GetPrint, Problems and
 * Summary are read back to check the result. The cases cover each query's exact answer bytes, also
 * as parsed by the host's DeviceRecv reader, jobs split at any byte, media and counter bookkeeping
 * per print, injected answer faults, unplug, power loss and soft reset. The Mechanism fixture runs
 * print timing on a clock it steps by hand. One test reads state from a second thread while a job
 * arrives, and the last writes previews and a summary to disk.
 */
#include "EmulatedQP40.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "DeviceRecv.h"
#include "JobStreamBuilder.h"

namespace qp40::emu {
namespace {

using qp40::testing::Append;
using qp40::testing::Bytes;
using qp40::testing::MakeFrame;
using qp40::testing::MakePrint;
using qp40::testing::PrintRecipe;

// Values chosen so each answer has a known padded form: media 310 answers "MS00310", 120 sheets
// "MQTY0120", counter 1234 "CL00001234".
PrinterState Configured() {
    PrinterState s;
    s.status = 1000;
    s.firmware = "1.53";
    s.mediaCode = 310;
    s.mediaInitial = 200;
    s.mediaRemain = 120;
    s.mediaRemainHalf = 240;
    s.serial = "QP4 0012 345";
    s.lifetimeCounter = 1234;
    return s;
}

// Hands the whole buffer over in a single OnBulkOut call.
void Send(EmulatedQP40& printer, const Bytes& bytes) {
    printer.OnBulkOut(bytes.data(), bytes.size());
}

// Reads what the printer has to say, in pieces of at most `piece` bytes.
std::string ReadAnswer(EmulatedQP40& printer, size_t piece = 4096) {
    std::string out;
    unsigned char buffer[4096];
    size_t n;
    // Drains the pending answer: OnBulkIn returns 0 once nothing is left, and each read is capped
    // at the 4096-byte buffer.
    while ((n = printer.OnBulkIn(buffer, std::min(piece, sizeof buffer))) > 0) {
        out.append(reinterpret_cast<char*>(buffer), n);
    }
    return out;
}

std::string Query(EmulatedQP40& printer, const char* command, const char* parameter) {
    Send(printer, MakeFrame(command, parameter));
    return ReadAnswer(printer);
}

// One query, the full frame the printer must send for it, and the text DeviceRecv should extract
// from that frame.
struct AnswerCase {
    const char* command;
    const char* parameter;
    std::string frame;
    const char* text;  // what the host's response reader extracts
};

TEST(EmulatedQP40Test, AnswersEveryQueryWithExactBytes) {
    // Each header counts the body with its carriage return: "1.53\r" is 5 bytes, so the header is
    // "00000005".
    const AnswerCase cases[] = {
        {"STATUS", nullptr, std::string("00000005") + "1000\r", "1000"},
        {"INFO", "FVER", std::string("00000005") + "1.53\r", "1.53"},
        {"INFO", "MEDIA", std::string("00000008") + "MS00310\r", "MS00310"},
        {"INFO", "MQTY_DEFAULT", std::string("00000009") + "MQDF0200\r", "MQDF0200"},
        {"INFO", "MQTY", std::string("00000009") + "MQTY0120\r", "MQTY0120"},
        {"INFO", "RQTY", std::string("00000009") + "RQTY0240\r", "RQTY0240"},
        {"INFO", "SERIAL_NUMBER", std::string("00000013") + "QP4 0012 345\r", "QP4 0012 345"},
        {"INFO", "MEDIA_CLASS_RFID", std::string("00000003") + "01\r", "01"},
        {"MNT_RD", "COUNTER_LIFE", std::string("00000011") + "CL00001234\r", "CL00001234"},
    };
    EmulatedQP40 printer(Configured());
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + (c.parameter ? c.parameter : ""));
        const std::string answer = Query(printer, c.command, c.parameter);
        EXPECT_EQ(answer, c.frame);
        // The host's reader takes it: STATUS as fixed length 8, the rest variable.
        DeviceRecv recv(c.parameter == nullptr ? 8 : kVariableAnswer, nullptr);
        // Alloc returns 0 on success. The answer is then copied in, cut to the buffer's length.
        ASSERT_EQ(recv.Alloc(), 0);
        std::memcpy(recv.buffer, answer.data(),
                    std::min<size_t>(answer.size(), size_t(recv.GetBufferLength())));
        // CheckData returns 0 when the header and body pass the host reader's own checks.
        EXPECT_EQ(recv.CheckData(), 0);
        char text[64];
        ASSERT_EQ(recv.GetEffectiveDataAsString(text, sizeof text), 0);
        EXPECT_STREQ(text, c.text);
    }
    // Queries records each command with its parameter after a space, STATUS alone, in the order
    // the queries were asked.
    EXPECT_EQ(printer.Queries(),
              (std::vector<std::string>{"STATUS", "INFO FVER", "INFO MEDIA", "INFO MQTY_DEFAULT",
                                        "INFO MQTY", "INFO RQTY", "INFO SERIAL_NUMBER",
                                        "INFO MEDIA_CLASS_RFID", "MNT_RD COUNTER_LIFE"}));
}

TEST(EmulatedQP40Test, AnswerComesInWhateverPiecesTheHostReads) {
    EmulatedQP40 printer(Configured());
    Send(printer, MakeFrame("INFO", "SERIAL_NUMBER"));
    unsigned char header[8];
    // The 8-byte header comes first, on its own.
    ASSERT_EQ(printer.OnBulkIn(header, 8), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 8), "00000013");
    // The 13-byte body is read 3 bytes at a time: "QP4", " 00", "12 ", "345", "\r".
    EXPECT_EQ(ReadAnswer(printer, 3), "QP4 0012 345\r");
    unsigned char more[8];
    EXPECT_EQ(printer.OnBulkIn(more, sizeof more), 0u);  // nothing left: the host times out
}

TEST(EmulatedQP40Test, NoMediumAndOddStates) {
    PrinterState s;
    s.mediaCode = 0;
    s.status = -7;
    s.serial = "";
    EmulatedQP40 printer(s);
    // Media code 0 answers "MS" with no digits: 2 characters plus the carriage return, so length
    // 3.
    EXPECT_EQ(Query(printer, "INFO", "MEDIA"), "00000003MS\r");
    EXPECT_EQ(Query(printer, "STATUS", nullptr), "00000003-7\r");
    // An empty serial still gets a frame: just the carriage return, length 1.
    EXPECT_EQ(Query(printer, "INFO", "SERIAL_NUMBER"), "00000001\r");
    EXPECT_EQ(Query(printer, "INFO", "BOGUS"), "");  // unknown items get no answer
    EXPECT_EQ(printer.Problems().size(), 1u);
}

TEST(EmulatedQP40Test, ANewQueryDropsTheUnreadAnswer) {
    EmulatedQP40 printer(Configured());
    Send(printer, MakeFrame("INFO", "MQTY"));
    unsigned char part[4];
    // Reads 4 of the 17 bytes of the MQTY answer and leaves 13 unread.
    ASSERT_EQ(printer.OnBulkIn(part, 4), 4u);
    // The new query discards the 13 leftover bytes, so only the STATUS answer comes back.
    EXPECT_EQ(Query(printer, "STATUS", nullptr), "000000051000\r");
}

TEST(EmulatedQP40Test, DeviceIdCarriesItsBigEndianLength) {
    EmulatedQP40 printer;
    const std::string id =
        "MFG:MORVANE SYSTEMS;MDL:QP-40;CMD:QPL;CLS:PRINTER;DES:MORVANE SYSTEMS QP-40;";
    unsigned char buffer[512] = {};
    // The fields are request type, request, value, index and length. 0xA1 is a class request from
    // the interface to the host, request 0 is the printer class GET_DEVICE_ID, and 256 is the
    // host's wLength.
    const ControlSetup request{0xA1, 0, 0, 0, 256};
    const int n = printer.OnControl(request, buffer, sizeof buffer);
    ASSERT_EQ(n, int(id.size() + 2));
    // This ID is shorter than 254 characters, so the high length byte is 0 and the low byte holds
    // the whole length.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], id.size() + 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 2), id.size()), id);

    // Cut to the request's length and to the buffer.
    EXPECT_EQ(printer.OnControl(ControlSetup{0xA1, 0, 0, 0, 10}, buffer, sizeof buffer), 10);
    EXPECT_EQ(printer.OnControl(request, buffer, 5), 5);

    // A long ID uses both length bytes.
    PrinterState s;
    // The 24-character prefix, 300 Qs and the closing ';' make 325 characters, so the length field
    // holds 327: bytes 1 and 71.
    s.deviceId = "MFG:MORVANE SYSTEMS;MDL:" + std::string(300, 'Q') + ";";
    printer.SetState(s);
    const int m = printer.OnControl(ControlSetup{0xA1, 0, 0, 0, 512}, buffer, sizeof buffer);
    EXPECT_EQ(m, int(s.deviceId.size() + 2));
    EXPECT_EQ(buffer[0] * 256 + buffer[1], int(s.deviceId.size() + 2));

    // A raw ID replaces the built one and is sent as it was set, here just a 2-byte prefix.
    printer.SetRawDeviceId({0x00, 0x02});
    EXPECT_EQ(printer.OnControl(request, buffer, sizeof buffer), 2);
    EXPECT_EQ(buffer[1], 0x02);
}

TEST(EmulatedQP40Test, OtherControlRequests) {
    EmulatedQP40 printer;
    unsigned char buffer[8] = {};
    EXPECT_EQ(printer.OnControl(ControlSetup{0xA1, 1, 0, 0, 1}, buffer, sizeof buffer), 1);
    // GET_PORT_STATUS (request 1) answers with one byte. 0x18 sets the printer class's selected
    // and not-error bits.
    EXPECT_EQ(buffer[0], 0x18);
    // SOFT_RESET (request 2) goes from host to device and carries no data, so it returns 0.
    EXPECT_EQ(printer.OnControl(ControlSetup{0x21, 2, 0, 0, 0}, buffer, sizeof buffer), 0);
    // An unknown class request (9) and the standard GET_DESCRIPTOR request (0x80, 6) are both
    // refused with -1.
    EXPECT_EQ(printer.OnControl(ControlSetup{0xA1, 9, 0, 0, 8}, buffer, sizeof buffer), -1);
    EXPECT_EQ(printer.OnControl(ControlSetup{0x80, 6, 0x0100, 0, 8}, buffer, sizeof buffer), -1);
}

// Each plane gets its own formula of column and row, so a byte that lands in the wrong plane or
// place breaks the comparison.
PrintRecipe Patterned(int code, uint32_t lines) {
    PrintRecipe s;
    s.mediaCode = code;
    s.lines = lines;
    s.y = [](uint32_t x, uint32_t r) { return uint8_t(x ^ r); };
    s.m = [](uint32_t x, uint32_t r) { return uint8_t(x + 2 * r); };
    s.c = [](uint32_t x, uint32_t r) { return uint8_t(r * 3 - x); };
    return s;
}

// A job with a query in its middle, as the daemon may ask while the backend writes.
Bytes TwoPrintJob(uint32_t width) {
    // Media 402 with 1240 lines and media 12 with 2498 lines. The bookkeeping cases below treat
    // 402 as a half sheet and 12 as a full sheet.
    PrintRecipe first = Patterned(402, 1240);
    PrintRecipe second = Patterned(12, 2498);
    first.width = second.width = width;
    // The second print carries non-default cutter and overcoat settings, which are checked on the
    // reference below.
    second.cutter = 120;
    second.overcoat = 1;
    Bytes job = MakePrint(first);
    Append(job, MakeFrame("INFO", "MQTY"));
    Append(job, MakePrint(second));
    return job;
}

// Feeds a job in pieces, reading answers after each; returns what came back.
std::string FeedInPieces(EmulatedQP40& printer, const Bytes& job,
                         const std::function<size_t()>& pieceSize) {
    std::string answers;
    // pieceSize is called once per piece and clamped to what remains. Answers are drained after
    // every piece, so a query inside the job is caught as soon as its frame completes.
    for (size_t pos = 0; pos < job.size();) {
        const size_t n = std::min(pieceSize(), job.size() - pos);
        printer.OnBulkOut(job.data() + pos, n);
        pos += n;
        answers += ReadAnswer(printer);
    }
    return answers;
}

void ExpectSameAs(const EmulatedQP40& printer, const EmulatedQP40& reference) {
    ASSERT_EQ(printer.PrintCount(), reference.PrintCount());
    for (size_t i = 0; i < printer.PrintCount(); ++i) {
        // Compares the settings and every sample of the three planes, print by print.
        const ReceivedPrint a = printer.GetPrint(i), b = reference.GetPrint(i);
        EXPECT_EQ(a.printed, b.printed);
        EXPECT_EQ(a.print.settings, b.print.settings);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(a.print.planes[p].samples, b.print.planes[p].samples);
    }
    EXPECT_EQ(printer.Problems().size(), reference.Problems().size());
    EXPECT_EQ(printer.State().mediaRemain, reference.State().mediaRemain);
    EXPECT_EQ(printer.State().lifetimeCounter, reference.State().lifetimeCounter);
}

TEST(EmulatedQP40Test, JobSplitAnywhereGivesTheSamePrints) {
    // Whole frames at once first: the reference.
    const Bytes job = TwoPrintJob(1920);
    EmulatedQP40 reference;
    // Feeding the whole job as one piece gives the reference. The answer shows 199 because the
    // MQTY frame comes after the first print, which used one of the default 200 sheets.
    EXPECT_EQ(FeedInPieces(reference, job, [&] { return job.size(); }), "00000009MQTY0199\r");
    EXPECT_TRUE(reference.Problems().empty());
    ASSERT_EQ(reference.PrintCount(), 2u);
    const ReceivedPrint second = reference.GetPrint(1);
    EXPECT_TRUE(second.printed);
    EXPECT_EQ(second.print.mediaCode, 12);
    EXPECT_EQ(second.print.Setting("CUTTER"), 120);
    EXPECT_EQ(second.print.Setting("OVERCOAT"), 1);

    // The fixed seed 99 makes the random piece sizes, from 1 to 100000, the same on every run.
    std::mt19937 random(99);
    for (int round = 0; round < 3; ++round) {
        EmulatedQP40 printer;
        EXPECT_EQ(FeedInPieces(printer, job, [&] { return size_t(1 + random() % 100000); }),
                  "00000009MQTY0199\r");  // asked after the first print
        ExpectSameAs(printer, reference);
        EXPECT_EQ(printer.BulkOutBytes(), job.size());
    }

    // Every small piece size, over a job of narrow (refused) prints.
    const Bytes narrow = TwoPrintJob(16);
    EmulatedQP40 narrowReference;
    FeedInPieces(narrowReference, narrow, [&] { return narrow.size(); });
    ASSERT_EQ(narrowReference.PrintCount(), 2u);
    // Piece sizes 1 to 40 cut the frame headers at every possible byte.
    for (size_t piece = 1; piece <= 40; ++piece) {
        SCOPED_TRACE(piece);
        EmulatedQP40 printer;
        EXPECT_EQ(FeedInPieces(printer, narrow, [&] { return piece; }), "00000009MQTY0200\r");
        ExpectSameAs(printer, narrowReference);
    }
}

// One print's bookkeeping: the printer's starting status, medium and whole- and half-sheet counts,
// the print's media code and line count, and the expected outcome with the counts, status and
// lifetime counter after it.
struct Bookkeeping {
    const char* name;
    int status, medium, remain, half;
    int printCode;
    uint32_t lines;
    bool printed, halfSheet;
    int remainAfter, halfAfter, statusAfter;
    long long counterAfter;
};

// Lets gtest name a failing parameter by its case name.
void PrintTo(const Bookkeeping& b, std::ostream* os) {
    *os << b.name;
}

class EmulatedQP40BookkeepingTest : public ::testing::TestWithParam<Bookkeeping> {};

TEST_P(EmulatedQP40BookkeepingTest, MediaAndCounter) {
    const Bookkeeping& b = GetParam();
    PrinterState s;
    s.status = b.status;
    s.mediaCode = b.medium;
    s.mediaRemain = b.remain;
    s.mediaRemainHalf = b.half;
    // The counter starts at 10, so a printed case expects 11 and a refused one 10.
    s.lifetimeCounter = 10;
    EmulatedQP40 printer(s);
    PrintRecipe recipe;
    recipe.mediaCode = b.printCode;
    recipe.lines = b.lines;
    Send(printer, MakePrint(recipe));
    ASSERT_EQ(printer.PrintCount(), 1u);
    const ReceivedPrint p = printer.GetPrint(0);
    EXPECT_EQ(p.printed, b.printed) << p.reason;
    EXPECT_EQ(p.halfSheet, b.halfSheet);
    const PrinterState after = printer.State();
    EXPECT_EQ(after.mediaRemain, b.remainAfter);
    EXPECT_EQ(after.mediaRemainHalf, b.halfAfter);
    EXPECT_EQ(after.status, b.statusAfter);
    EXPECT_EQ(after.lifetimeCounter, b.counterAfter);
    EXPECT_EQ(p.remainAfter, b.remainAfter);
    EXPECT_EQ(p.remainHalfAfter, b.halfAfter);
    char mqty[32];
    // The MQTY answer must agree with the counts: remainAfter 199 gives "00000009MQTY0199\r".
    std::snprintf(mqty, sizeof mqty, "00000009MQTY%04d\r", b.remainAfter);
    EXPECT_EQ(Query(printer, "INFO", "MQTY"), mqty);
}

// Traced: FullSheet uses a sheet, 200/400 to 199/398. HalfCutsANewSheet cuts a sheet and keeps its
// other half, 200/400 to 199/399. HalfUsesLeftover takes that kept half, 199/399 to 199/398.
// NoSheetLeft is refused with status 1200, and CoverOpen and PaperEnd keep their status and
// counts. CoolingStillPrints prints at status 500. Incomplete sends 1240 lines where FullSheet
// sends 2436 for the same code, so nothing is printed.
INSTANTIATE_TEST_SUITE_P(
    Prints, EmulatedQP40BookkeepingTest,
    ::testing::Values(
        Bookkeeping{"FullSheet", 0, 310, 200, 400, 4, 2436, true, false, 199, 398, 0, 11},
        Bookkeeping{"HalfCutsANewSheet", 0, 310, 200, 400, 402, 1240, true, true, 199, 399, 0, 11},
        Bookkeeping{"HalfUsesLeftover", 0, 310, 199, 399, 402, 1240, true, true, 199, 398, 0, 11},
        Bookkeeping{"TwoUpIsAFullSheet", 0, 310, 200, 400, 12, 2498, true, false, 199, 398, 0, 11},
        Bookkeeping{"SmallOnPlainMedium", 0, 301, 50, 0, 402, 1240, true, false, 49, 0, 0, 11},
        Bookkeeping{"SmallThatDoesNotPairUp", 0, 210, 10, 20, 402, 1240, true, false, 9, 18, 0, 11},
        Bookkeeping{"FiveBySevenHalves", 0, 210, 10, 20, 401, 1088, true, true, 9, 19, 0, 11},
        Bookkeeping{"LastLeftoverHalf", 0, 400, 0, 1, 430, 1386, true, true, 0, 0, 0, 11},
        Bookkeeping{"NoSheetLeft", 0, 310, 0, 0, 402, 1240, false, false, 0, 0, 1200, 10},
        Bookkeeping{"CoverOpen", 1000, 310, 5, 10, 4, 2436, false, false, 5, 10, 1000, 10},
        Bookkeeping{"PaperEnd", 1100, 310, 5, 10, 4, 2436, false, false, 5, 10, 1100, 10},
        Bookkeeping{"CoolingStillPrints", 500, 310, 5, 10, 4, 2436, true, false, 4, 8, 500, 11},
        Bookkeeping{"Incomplete", 0, 310, 5, 10, 4, 1240, false, false, 5, 10, 0, 10}),
    [](const ::testing::TestParamInfo<Bookkeeping>& info) { return info.param.name; });

TEST(EmulatedQP40Test, SettingsCarryOverBetweenPrints) {
    EmulatedQP40 printer;
    PrintRecipe first;
    first.speed = 10;
    first.retry = 0;
    Bytes job = MakePrint(first);
    Bytes second = MakePrint(PrintRecipe{});
    // This removes 160 bytes, the first four 40-byte frames. The second print then keeps the first
    // one's speed 10 and retry 0, which shows as BUFFCNTRL 0.
    second.erase(second.begin(), second.begin() + 4 * 40);  // no control frames at all
    Append(job, second);
    Send(printer, job);
    ASSERT_EQ(printer.PrintCount(), 2u);
    EXPECT_TRUE(printer.GetPrint(1).print.controls.empty());
    EXPECT_EQ(printer.GetPrint(1).print.Setting("PRINTSPEED"), 10);
    EXPECT_EQ(printer.GetPrint(1).print.Setting("BUFFCNTRL"), 0);
}

struct FaultCase {
    AnswerFault fault;
    std::string answer;
};

TEST(EmulatedQP40Test, FaultsSpoilAnswersAsAsked) {
    // The header "00000005" spoiled three ways: a digit replaced by X, the body cut to 2 of its 5
    // bytes, or the length set to 99999999 over the same 5 bytes. kNoAnswer sends nothing at all.
    const FaultCase cases[] = {
        {AnswerFault::kNoAnswer, ""},
        {AnswerFault::kGarbledHeader, "0000X0051000\r"},
        {AnswerFault::kShortAnswer, "0000000510"},
        {AnswerFault::kOversizedHeader, "999999991000\r"},
    };
    for (const FaultCase& c : cases) {
        EmulatedQP40 printer(Configured());
        // Without a count or an item, the fault holds for every query until it is set back to
        // kNone.
        printer.SetAnswerFault(c.fault);
        EXPECT_EQ(Query(printer, "STATUS", nullptr), c.answer);
        EXPECT_EQ(Query(printer, "STATUS", nullptr), c.answer);  // until cleared
        printer.SetAnswerFault(AnswerFault::kNone);
        EXPECT_EQ(Query(printer, "STATUS", nullptr), "000000051000\r");
    }
}

TEST(EmulatedQP40Test, FaultCountAndItem) {
    EmulatedQP40 printer(Configured());
    // Count 2, for SERIAL_NUMBER only. Other queries pass untouched and do not use up the count,
    // and the third SERIAL_NUMBER query is answered.
    printer.SetAnswerFault(AnswerFault::kNoAnswer, 2, "SERIAL_NUMBER");
    EXPECT_EQ(Query(printer, "INFO", "MQTY"), "00000009MQTY0120\r");
    EXPECT_EQ(Query(printer, "INFO", "SERIAL_NUMBER"), "");
    EXPECT_EQ(Query(printer, "STATUS", nullptr), "000000051000\r");
    EXPECT_EQ(Query(printer, "INFO", "SERIAL_NUMBER"), "");
    EXPECT_EQ(Query(printer, "INFO", "SERIAL_NUMBER"), "00000013QP4 0012 345\r");

    // A new fault replaces the old one. The item "STATUS" matches the STATUS query, which has no
    // parameter.
    printer.SetAnswerFault(AnswerFault::kOversizedHeader, 1, "STATUS");
    EXPECT_EQ(Query(printer, "INFO", "FVER"), "000000051.53\r");
    EXPECT_EQ(Query(printer, "STATUS", nullptr), "999999991000\r");
    EXPECT_EQ(Query(printer, "STATUS", nullptr), "000000051000\r");
}

TEST(EmulatedQP40Test, UnplugMidJobLosesTheHalfReceivedPrint) {
    EmulatedQP40 printer;
    const Bytes job = MakePrint(PrintRecipe{});
    // The threshold counts bytes taken in total, across calls.
    printer.UnplugAfterBulkOutBytes(job.size() / 2);
    EXPECT_FALSE(printer.WantsUnplug());
    // 1000 bytes stay below the threshold.
    printer.OnBulkOut(job.data(), 1000);
    EXPECT_FALSE(printer.WantsUnplug());
    printer.OnBulkOut(job.data() + 1000, job.size() - 1000);
    // The second call crosses the threshold. Only the bytes up to it are counted, and the print
    // never completes.
    EXPECT_TRUE(printer.WantsUnplug());
    EXPECT_EQ(printer.BulkOutBytes(), job.size() / 2);
    EXPECT_EQ(printer.PrintCount(), 0u);
    // Gone: nothing answers, nothing is taken.
    Send(printer, MakeFrame("STATUS", nullptr));
    // While the printer is unplugged, the frame is dropped and no answer is queued.
    EXPECT_EQ(ReadAnswer(printer), "");
    unsigned char buffer[8];
    EXPECT_EQ(printer.OnControl(ControlSetup{0xA1, 0, 0, 0, 8}, buffer, 8), -1);

    // Plugged in again, the next job prints whole.
    printer.Replug();
    EXPECT_FALSE(printer.WantsUnplug());
    Send(printer, job);
    EXPECT_EQ(printer.PrintCount(), 1u);
    EXPECT_TRUE(printer.GetPrint(0).printed);
    EXPECT_TRUE(printer.Problems().empty());

    // Unplug with no byte threshold takes effect at once.
    printer.Unplug();
    EXPECT_TRUE(printer.WantsUnplug());
}

// A print cut off in its middle leaves the printer inside a frame: it takes
// what follows for that frame's data. A soft reset, addressed either way
// the class request is sent, drops the half-received print and nothing
// else.
TEST(EmulatedQP40Test, SoftResetDropsTheHalfReceivedPrintOnly) {
    const Bytes job = MakePrint(PrintRecipe{});
    // 0x21 addresses the interface and 0x23 the other recipient type; both must reset the printer.
    for (const uint8_t requestType : {uint8_t{0x21}, uint8_t{0x23}}) {
        SCOPED_TRACE(int(requestType));
        EmulatedQP40 printer;
        Send(printer, job);
        // Sending half the job again after a full one leaves the decoder inside a frame.
        printer.OnBulkOut(job.data(), job.size() / 2);
        Send(printer, MakeFrame("STATUS", nullptr));
        EXPECT_EQ(ReadAnswer(printer), "");  // swallowed as image data

        // Request 2 is SOFT_RESET, which returns 0 data bytes.
        EXPECT_EQ(printer.OnControl(ControlSetup{requestType, 2, 0, 0, 0}, nullptr, 0), 0);
        Send(printer, MakeFrame("STATUS", nullptr));
        EXPECT_NE(ReadAnswer(printer), "");
        Send(printer, job);
        // Two prints: the first full job and the one sent after the reset. The half job left no
        // entry.
        ASSERT_EQ(printer.PrintCount(), 2u);
        EXPECT_TRUE(printer.GetPrint(0).printed);
        EXPECT_TRUE(printer.GetPrint(1).printed);
    }
}

// The mechanism on a clock the test steps: prints take their time, the
// counter and media counts move when a print is finished, the buffer holds
// what it can.
class Mechanism : public ::testing::Test {
  protected:
    // Prints take 1000 ms on the stepped clock, at most 2 are held, and the counter starts at 50.
    Mechanism() {
        PrinterState s;
        s.printMs = 1000;
        s.bufferPrints = 2;
        s.lifetimeCounter = 50;
        printer.SetState(s);
        // The emulator reads time through this lambda, so assigning now moves its clock.
        printer.SetClock([this] { return now; });
    }
    void SendPrint() { Send(printer, MakePrint(PrintRecipe{})); }
    void SendFullSheet() {
        PrintRecipe recipe;
        recipe.mediaCode = 4;
        recipe.lines = 2436;
        Send(printer, MakePrint(recipe));
    }
    long long Counter() { return printer.State().lifetimeCounter; }
    // Drops the 8-byte header, leaving the body and its carriage return.
    std::string Status() { return Query(printer, "STATUS", nullptr).substr(8); }

    long long now = 0;
    EmulatedQP40 printer;
};

TEST_F(Mechanism, PrintsTakeTheirTimeAndTheCounterRisesWhenOneIsFinished) {
    SendPrint();
    SendPrint();
    EXPECT_EQ(printer.HeldCount(), 2u);
    SendPrint();  // a third does not fit
    // The refused third print is still recorded, at index 2.
    EXPECT_EQ(printer.GetPrint(2).reason, "buffer full");
    // Status "1" while a print is under way, "0" once the printer is idle, as below.
    EXPECT_EQ(Status(), "1\r");
    // At 999 ms the first print is one millisecond short of done, so the counter and sheet count
    // are unchanged.
    now = 999;
    EXPECT_EQ(Counter(), 50);
    EXPECT_EQ(Query(printer, "INFO", "MQTY"), "00000009MQTY0200\r");
    // At 1000 the first print finishes, giving counter 51 and 199 sheets, and the second starts.
    now = 1000;
    EXPECT_EQ(Counter(), 51);
    EXPECT_EQ(Query(printer, "INFO", "MQTY"), "00000009MQTY0199\r");
    EXPECT_TRUE(printer.GetPrint(0).printed);
    EXPECT_TRUE(printer.GetPrint(1).held);
    SendPrint();  // room again: queued behind the one printing
    now = 3000;
    // The second print finished at 2000 and the queued third at 3000, so the counter reads 53.
    EXPECT_EQ(Counter(), 53);
    EXPECT_EQ(Status(), "0\r");
    // No gap so far: each print started as the previous one finished.
    EXPECT_EQ(printer.IdleMsBetweenPrints(), 0);
    now = 3500;  // the next print comes late: the mechanism stood idle
    SendPrint();
    now = 4500;
    EXPECT_EQ(Counter(), 54);
    // The mechanism stood idle from 3000, when the third print finished, to 3500, when the fourth
    // arrived: 500 ms.
    EXPECT_EQ(printer.IdleMsBetweenPrints(), 500);
}

// A condition during a print: that print is not finished, the status shows
// the condition, and once it is cleared the print is made again from its
// start; the counter rises once per print.
TEST_F(Mechanism, ConditionsStopThePrintUnderWayUntilCleared) {
    struct Case {
        Condition condition;
        const char* status;
        std::function<void(EmulatedQP40&)> clear;
    };
    const Case cases[] = {
        {Condition::kRibbonEnd, "1200\r", [](EmulatedQP40& p) { p.LoadMedia(310, 200, 200, 400); }},
        {Condition::kPaperEnd, "1100\r", [](EmulatedQP40& p) { p.LoadMedia(310, 200, 200, 400); }},
        {Condition::kCoverOpen, "1000\r", [](EmulatedQP40& p) { p.Clear(Condition::kCoverOpen); }},
        {Condition::kJam, "1300\r", [](EmulatedQP40& p) { p.Clear(Condition::kJam); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const long long before = Counter();
        SendPrint();
        SendPrint();
        now += 1500;  // the first is finished, the second half made
        EXPECT_EQ(Counter(), before + 1);
        // The condition is raised while the second print is half made.
        printer.Raise(c.condition);
        EXPECT_EQ(Status(), c.status);
        // An hour passes with no progress while the condition stands.
        now += 60 * 60 * 1000;
        EXPECT_EQ(Counter(), before + 1);
        EXPECT_EQ(printer.HeldCount(), 1u);
        // Ribbon end and paper end are cleared by loading media, cover open and jam by Clear.
        c.clear(printer);
        EXPECT_EQ(Status(), "1\r");
        // The stopped print starts again from its beginning, so it needs the full 1000 ms, not the
        // 500 ms it had left.
        now += 999;
        EXPECT_EQ(Counter(), before + 1);
        now += 1;
        EXPECT_EQ(Counter(), before + 2);
        EXPECT_EQ(printer.HeldCount(), 0u);
    }
}

TEST_F(Mechanism, RunningOutOfSheetsHoldsTheNextPrintUntilAKitIsLoaded) {
    // Leaves 1 sheet, so only the first of the two full-sheet prints can be made.
    printer.SetMedia(310, 200, 1, 2);
    SendFullSheet();
    SendFullSheet();
    // By 5000 the first print finished at 1000 and the second has been waiting since. Status shows
    // 1200, the ribbon-end status above, and 0 sheets remain.
    now = 5000;
    EXPECT_EQ(Counter(), 51);
    EXPECT_EQ(Status(), "1200\r");
    EXPECT_EQ(Query(printer, "INFO", "MQTY"), "00000009MQTY0000\r");
    EXPECT_TRUE(printer.GetPrint(1).held);
    printer.LoadMedia(310, 200, 200, 400);
    // Media is loaded at 5000, so the held print finishes at 6000: counter 52 and 199 of the new
    // 200 sheets.
    now = 6000;
    EXPECT_EQ(Counter(), 52);
    EXPECT_EQ(Query(printer, "INFO", "MQTY"), "00000009MQTY0199\r");
}

// Unplugged, the printer goes on printing what it holds; switched off, it
// loses it. Either way it comes back with the same serial.
TEST_F(Mechanism, UnplugKeepsTheHeldPrintsAndPowerOffLosesThem) {
    SendPrint();
    SendPrint();
    // While unplugged, the mechanism keeps running, and both prints finish by 2000.
    printer.Unplug();
    now = 2000;
    EXPECT_EQ(Counter(), 52);
    printer.Replug();
    EXPECT_EQ(Query(printer, "INFO", "SERIAL_NUMBER"), "00000013QP4 0012 345\r");

    SendPrint();
    SendPrint();
    now = 2500;
    // At 2500 the third print is half made and the fourth is waiting. Power off loses both, so the
    // counter stays at 52.
    printer.PowerOff();
    EXPECT_TRUE(printer.WantsUnplug());
    printer.Replug();
    EXPECT_TRUE(printer.WantsUnplug());  // still off
    now = 9000;
    // Powering on brings the printer back on the bus with an empty buffer.
    printer.PowerOn();
    EXPECT_FALSE(printer.WantsUnplug());
    EXPECT_EQ(Counter(), 52);
    EXPECT_EQ(printer.HeldCount(), 0u);
    EXPECT_TRUE(printer.GetPrint(2).lost);
    EXPECT_TRUE(printer.GetPrint(3).lost);
    EXPECT_NE(printer.Summary().find("lost (power off)"), std::string::npos);
    EXPECT_EQ(Query(printer, "INFO", "SERIAL_NUMBER"), "00000013QP4 0012 345\r");
}

TEST(EmulatedQP40Test, MalformedFramesAreReportedAndSkipped) {
    EmulatedQP40 printer;
    // Two stray bytes before the first frame: one problem is reported at offset 0, and decoding
    // picks up again at the print.
    Bytes job = {'x', 'y'};
    Append(job, MakePrint(PrintRecipe{}));
    Send(printer, job);
    ASSERT_EQ(printer.Problems().size(), 1u);
    EXPECT_EQ(printer.Problems()[0].offset, 0u);
    EXPECT_EQ(printer.PrintCount(), 1u);
    EXPECT_TRUE(printer.GetPrint(0).printed);
}

// The USB side runs on one thread while a test reads on another.
TEST(EmulatedQP40Test, StateIsReadableWhileAJobArrives) {
    EmulatedQP40 printer;
    const Bytes job = MakePrint(PrintRecipe{});
    std::atomic<bool> done{false};
    // Three whole jobs go in 16384-byte pieces on a second thread while this thread reads
    // PrintCount, State and Summary in a loop.
    std::thread usb([&] {
        for (int i = 0; i < 3; ++i) {
            for (size_t pos = 0; pos < job.size(); pos += 16384) {
                printer.OnBulkOut(job.data() + pos, std::min<size_t>(16384, job.size() - pos));
            }
        }
        done = true;
    });
    size_t seen = 0;
    while (!done) {
        seen = std::max(seen, printer.PrintCount());
        (void)printer.State();
        (void)printer.Summary();
    }
    usb.join();
    EXPECT_EQ(printer.PrintCount(), 3u);
    // The default state counts from 0, so three prints give 3.
    EXPECT_EQ(printer.State().lifetimeCounter, 3);
}

TEST(EmulatedQP40Test, WritesPreviewsAndSummary) {
    EmulatedQP40 printer(Configured());
    // Status 0 lets the first two prints through; status 1000, set below, refuses the third.
    printer.SetStatus(0);
    Bytes job = MakePrint(Patterned(402, 1240));
    Append(job, MakePrint(PrintRecipe{}));
    Send(printer, job);
    printer.SetStatus(1000);
    Send(printer, MakePrint(PrintRecipe{}));

    // Output goes under a per-process directory, which is removed whole at the end.
    const std::string dir =
        ::testing::TempDir() + "emulated-qp40-" + std::to_string(getpid()) + "/out";
    ASSERT_TRUE(printer.WriteOutput(dir));
    for (const char* name : {"print-1.png", "print-2.png", "print-3.png"}) {
        EXPECT_GT(std::filesystem::file_size(dir + "/" + name), 1000u) << name;
    }
    std::ifstream in(dir + "/summary.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string summary = text.str();
    EXPECT_NE(summary.find("serial=QP4 0012 345\n"), std::string::npos);
    EXPECT_NE(summary.find("status=1000\n"), std::string::npos);
    EXPECT_NE(summary.find("media_remain=119\n"), std::string::npos);
    EXPECT_NE(summary.find("media_remain_half=238\n"), std::string::npos);
    // The counter ends at 1234 + 2 = 1236 for the two printed prints. The refused third print adds
    // nothing.
    EXPECT_NE(summary.find("lifetime_counter=1236\n"), std::string::npos);
    EXPECT_NE(summary.find("prints_received=3\nprints_printed=2\n"), std::string::npos);
    EXPECT_NE(summary.find("print 1: media 402 (6x4in) BUFFCNTRL=1 CUTTER=0 OVERCOAT=0 PRINTSPEED=0"
                           " planes 1920x1240 at 300 dpi complete Y@quarter=246 M@quarter=44"
                           " C@quarter=226 printed half-sheet\n"),
              std::string::npos)
        << summary;
    // The third print's entry names the status that refused it.
    EXPECT_NE(summary.find("refused (printer status 1000)"), std::string::npos);
    std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}

}  // namespace
}  // namespace qp40::emu
