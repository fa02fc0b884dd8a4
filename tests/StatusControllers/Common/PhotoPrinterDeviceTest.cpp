// Queries: the frame each one puts on the wire, the answer it hands back,
// and the status-to-message table.
#include "PhotoPrinterDevice.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "FakePrinter.h"

namespace qp40::status {
namespace {

using test::FakePrinter;
using test::QueryFrame;

using TextQueryFn = int64_t (*)(UsbInterface*, char*, size_t);

// The function name is only for output; name and param give the frame the function must write and
// the key of its answer.
struct QueryCase {
    const char* function;
    TextQueryFn fn;
    const char* name;
    const char* param;
};
void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.function;
}

class TextQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(TextQueries, SendOneFrameAndReturnTheAnswerText) {
    const auto& c = GetParam();
    FakePrinter printer;
    printer.answers[std::string(c.name) + " " + c.param] = "ANSWER 1.23\r\n";
    char dest[kAnswerSize];
    // The 13-byte answer "ANSWER 1.23\r\n" comes back as the 11 characters before "\r\n", and the
    // host wrote exactly one query frame.
    EXPECT_EQ(c.fn(&printer, dest, sizeof dest), 11) << c.function;
    EXPECT_STREQ(dest, "ANSWER 1.23") << c.function;
    EXPECT_EQ(printer.received, QueryFrame(c.name, c.param)) << c.function;
}

TEST_P(TextQueries, FailLeavingTheDestinationEmpty) {
    const auto& c = GetParam();
    FakePrinter printer;  // never answers
    char dest[kAnswerSize] = "stale";
    // A fake with no answers never replies, so the read times out, -1 is returned and the
    // prefilled text is cleared.
    EXPECT_EQ(c.fn(&printer, dest, sizeof dest), -1) << c.function;
    EXPECT_STREQ(dest, "") << c.function;
}

INSTANTIATE_TEST_SUITE_P(
    All, TextQueries,
    ::testing::Values(QueryCase{"GetTotalCount", GetTotalCount, "MNT_RD", "COUNTER_LIFE"},
                      QueryCase{"GetFirmVersion", GetFirmVersion, "INFO", "FVER"},
                      QueryCase{"GetMediaSize", GetMediaSize, "INFO", "MEDIA"},
                      QueryCase{"GetMediaInitial", GetMediaInitial, "INFO", "MQTY_DEFAULT"},
                      QueryCase{"GetMediaRemain", GetMediaRemain, "INFO", "MQTY"},
                      QueryCase{"GetMediaRemainHalf", GetMediaRemainHalf, "INFO", "RQTY"},
                      QueryCase{"GetMediaClass", GetMediaClass, "INFO", "MEDIA_CLASS_RFID"}));

TEST(TextQuery, AnswerOfOnlyACarriageReturnIsAnEmptySuccess) {
    FakePrinter printer;
    printer.answers["INFO FVER"] = "\r";
    char dest[kAnswerSize] = "stale";
    // 0 with an empty string is a success, not the -1 of failure.
    EXPECT_EQ(GetFirmVersion(&printer, dest), 0);
    EXPECT_STREQ(dest, "");
}

TEST(TextQuery, NullArgumentsSendNothing) {
    FakePrinter printer;
    char dest[kAnswerSize];
    // Null text, null interface or size 0 each give -1 before anything goes on the wire.
    EXPECT_EQ(GetMediaSize(&printer, nullptr), -1);
    EXPECT_EQ(GetMediaSize(nullptr, dest), -1);
    EXPECT_EQ(GetMediaSize(&printer, dest, 0), -1);
    EXPECT_TRUE(printer.received.empty());
}

TEST(TextQuery, AnAnswerThatDoesNotFitIsRefusedNotCut) {
    FakePrinter printer;
    printer.answers["INFO FVER"] = std::string(64, '9') + "\r";
    char small[kAnswerSize] = "stale";
    // A 64-character answer does not fit the kAnswerSize buffer, so -1 is returned with the buffer
    // emptied rather than a cut answer; the 128-byte buffer gets all 64.
    EXPECT_EQ(GetFirmVersion(&printer, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    char large[128];
    EXPECT_EQ(GetFirmVersion(&printer, large, sizeof large), 64);
    // The largest answer the window holds still fits a large enough buffer.
    printer.answers["INFO FVER"] = std::string(4087, 'v') + "\r";
    std::string huge(4096, '\0');
    EXPECT_EQ(GetFirmVersion(&printer, huge.data(), huge.size()), 4087);
}

struct StatusCase {
    const char* name;
    std::string reply;
    int32_t status;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class Status : public ::testing::TestWithParam<StatusCase> {};

// The number is read from the start of the body: "00000007  2610\r" has a 7-byte body and gives
// 2610 after the blanks; letters give 0, a sign is kept, and a body without "\r" or a non-digit
// header gives INT32_MIN.
TEST_P(Status, IsTheLeadingNumberOfTheBody) {
    FakePrinter printer;
    printer.rawReplies.push_back(GetParam().reply);
    EXPECT_EQ(GetStatus(&printer), GetParam().status) << GetParam().name;
    EXPECT_EQ(printer.received, QueryFrame("STATUS", ""));
}

INSTANTIATE_TEST_SUITE_P(Answers, Status,
                         ::testing::Values(StatusCase{"digits", "000000051000\r", 1000},
                                           StatusCase{"leading blanks", "00000007  2610\r", 2610},
                                           StatusCase{"no terminator", "0000000800002610",
                                                      INT32_MIN},
                                           StatusCase{"letters", "00000004ABC\r", 0},
                                           StatusCase{"signed", "00000003-5\r", -5},
                                           StatusCase{"bad header", "0000x005", INT32_MIN}));

TEST(Status, SilenceAndNullGiveTheFailureValue) {
    FakePrinter printer;
    // No answer and a null interface both give INT32_MIN.
    EXPECT_EQ(GetStatus(&printer), INT32_MIN);
    EXPECT_EQ(GetStatus(nullptr), INT32_MIN);
}

struct SerialCase {
    const char* name;
    std::string answer;
    int64_t length;
    const char* escaped;
};
void PrintTo(const SerialCase& c, std::ostream* os) {
    *os << c.name;
}

class Serial : public ::testing::TestWithParam<SerialCase> {};

// Each space becomes "%20", so "AB 12 CD" (8 bytes) gives 12; valid UTF-8 bytes stay raw, so "N°"
// plus " 7" (5 bytes) gives 7; invalid, overlong or cut UTF-8 gives -1.
TEST_P(Serial, IsEscapedOrRefused) {
    const auto& c = GetParam();
    FakePrinter printer;
    printer.answers["INFO SERIAL_NUMBER"] = c.answer + "\r";
    char dest[kAnswerSize] = "stale";
    EXPECT_EQ(GetSerialNo(&printer, dest), c.length) << c.name;
    EXPECT_STREQ(dest, c.escaped) << c.name;
    EXPECT_EQ(printer.received, QueryFrame("INFO", "SERIAL_NUMBER"));
}

INSTANTIATE_TEST_SUITE_P(Answers, Serial,
                         ::testing::Values(SerialCase{"plain", "QP40A12345", 10, "QP40A12345"},
                                           SerialCase{"two spaces", "AB 12 CD", 12, "AB%2012%20CD"},
                                           SerialCase{"utf-8", "N\xc2\xb0 7", 7, "N\xc2\xb0%207"},
                                           SerialCase{"escaped too long",
                                                      std::string(61, 'S') + " ", -1, ""},
                                           SerialCase{"not utf-8",
                                                      "AB\xff"
                                                      "CD",
                                                      -1, ""},
                                           SerialCase{"overlong utf-8", "A\xc0\xaf", -1, ""},
                                           SerialCase{"cut utf-8", "A\xe2\x82", -1, ""}));

TEST(Serial, SixtyThreeEscapedBytesFitTheBuffer) {
    FakePrinter printer;
    printer.answers["INFO SERIAL_NUMBER"] = std::string(60, 'S') + " \r";
    char dest[kAnswerSize];
    // 60 characters plus "%20" make 63 bytes, which still fit.
    ASSERT_EQ(GetSerialNo(&printer, dest), 63);
    EXPECT_EQ(std::string(dest), std::string(60, 'S') + "%20");
}

TEST(Message, TableLookups) {
    const int table[][2] = {{0, 1},      {1, 2},      {500, 3},    {510, 4},    {900, 5},
                            {1000, 100}, {1010, 101}, {1100, 102}, {1200, 103}, {1300, 104},
                            {1400, 105}, {1500, 106}, {1600, 107}, {2000, 200}, {2100, 201},
                            {2200, 202}, {2300, 203}, {2400, 204}, {2500, 205}, {2600, 206},
                            {2610, 207}, {2700, 208}, {2800, 209}, {3000, 210}, {99999, 6}};
    // Each listed status maps to its message number.
    for (const auto& row : table) EXPECT_EQ(GetMessage(row[0]), row[1]) << row[0];
    // Anything unlisted gives -1, including neighbours such as 2, 1001 and 2900 and the extremes.
    for (int unlisted : {42, -1, 2, 1001, 2900, 100000, INT32_MIN})
        EXPECT_EQ(GetMessage(unlisted), -1);
}

}  // namespace
}  // namespace qp40::status
