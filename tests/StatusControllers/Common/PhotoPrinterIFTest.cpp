// Transport: chunking as the printer sees it, the response header checks and
// the failures that must end an exchange.
#include "PhotoPrinterIF.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "FakePrinter.h"

namespace qp40::status {
namespace {

using test::FakePrinter;
using test::QueryFrame;

// One write: the total length handed to deviceWrite and the sizes of the writes the printer must
// see, in order.
struct ChunkCase {
    int length;
    std::vector<int> chunks;
};
// Names each instance by its length alone, so a failing case is reported without printing the
// whole chunk list.
void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.length << " bytes";
}

class WriteChunking : public ::testing::TestWithParam<ChunkCase> {};

// Each instance writes a buffer of the stated length through deviceWrite and checks the sizes of
// the successive writes the fake printer saw, the bytes it received in order, and the timeout of
// every write.
TEST_P(WriteChunking, ArrivesInTheStatedChunks) {
    FakePrinter printer;
    std::vector<unsigned char> bytes(static_cast<size_t>(GetParam().length));
    // Filling with i * 7 (truncated to a byte) repeats only every 256 bytes, so a dropped, doubled
    // or reordered chunk changes the received string.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(deviceWrite(&printer, bytes.data(), GetParam().length), 0);
    EXPECT_EQ(printer.writeSizes, GetParam().chunks);
    EXPECT_EQ(printer.received, std::string(bytes.begin(), bytes.end()));
    // Every chunk, not just the first, must use the configured write timeout.
    for (unsigned t : printer.writeTimeouts) EXPECT_EQ(t, platform::usbTimeouts().writeMs);
}

// Below 512 bytes the cases expect one write; from 512 up the last 256 bytes go alone and the
// bytes before them go in writes of at most 65536. For 70000: 70000 - 256 = 69744, which splits
// into 65536 and 4208, then 256.
INSTANTIATE_TEST_SUITE_P(Lengths, WriteChunking,
                         ::testing::Values(ChunkCase{32, {32}}, ChunkCase{511, {511}},
                                           ChunkCase{512, {256, 256}}, ChunkCase{600, {344, 256}},
                                           ChunkCase{65792, {65536, 256}},
                                           ChunkCase{70000, {65536, 4208, 256}}));

// Null device, null data, zero length and an empty frame all return 3, and writeTimeouts stays
// empty, so no write was attempted.
TEST(DeviceWrite, RefusesInvalidArgumentsWithoutTraffic) {
    FakePrinter printer;
    const unsigned char byte = 0;
    EXPECT_EQ(deviceWrite(nullptr, &byte, 1), 3);
    EXPECT_EQ(deviceWrite(&printer, nullptr, 1), 3);
    EXPECT_EQ(deviceWrite(&printer, &byte, 0), 3);
    DeviceCmd empty;  // a frame that failed to build has no bytes
    EXPECT_EQ(deviceWrite(&printer, empty), 3);
    EXPECT_TRUE(printer.writeTimeouts.empty());
}

// The first 65536-byte chunk gets through and the second fails. Two recorded timeouts show that
// the 256-byte tail is never tried after the failure.
TEST(DeviceWrite, StopsAtTheFirstFailedChunk) {
    FakePrinter printer;
    printer.unplugAfterWrites = 1;
    std::vector<unsigned char> bytes(70000, 0x55);
    EXPECT_EQ(deviceWrite(&printer, bytes.data(), 70000), 1);
    EXPECT_EQ(printer.writeTimeouts.size(), 2u);  // the second chunk met the unplugged device
    EXPECT_EQ(printer.received.size(), 65536u);
}

// The printer takes 10 of the 32 bytes before the write stalls. The count reaches the caller
// through written, but the call still returns 1.
TEST(DeviceWrite, AWriteThatTimesOutPartwayIsAFailure) {
    FakePrinter printer;
    printer.stallWrites = 1;
    printer.stallAccept = 10;
    std::vector<unsigned char> bytes(32, 'x');
    int written = -1;
    EXPECT_EQ(USB_Write(&printer, bytes.data(), 32, &written), 1);
    EXPECT_EQ(written, 10);
}

// Each header is answered to a STATUS-sized (fixed 8) or variable request.
struct HeaderCase {
    const char* name;
    std::string reply;
    // 8 for a fixed-size answer, -1 for one whose length comes from the header.
    int dataLength;
    // The return value DeviceIO must give.
    int expected;
    size_t reads;  // BulkRead calls: 1 when the body was never asked for
};
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class ResponseHeader : public ::testing::TestWithParam<HeaderCase> {};

// The reply is queued as raw bytes. The first read is always the 8-byte header, and a second read
// happens only when the header passes the checks.
TEST_P(ResponseHeader, IsCheckedBeforeTheBody) {
    const auto& c = GetParam();
    FakePrinter printer;
    printer.rawReplies.push_back(c.reply);
    DeviceCmd cmd;
    ASSERT_EQ(cmd.MakeCmd("INFO", "MEDIA", -1, nullptr), 0);
    DeviceRecv recv(c.dataLength, nullptr);
    EXPECT_EQ(DeviceIO(&printer, &cmd, &recv), c.expected) << c.name;
    EXPECT_EQ(printer.readSizes.size(), c.reads) << c.name;
    EXPECT_EQ(printer.readSizes.front(), 8) << c.name;
    recv.Free();
}

// A header must be eight digits stating a nonzero length, at most 4088 for a variable request or 8
// for a fixed one. "window edge" gives 8 + 4087 letters + CR, 4088 bytes after the header, and is
// accepted. One more byte is refused before the body is read. Only a full fixed answer needs a
// terminator; a variable body without one is accepted.
INSTANTIATE_TEST_SUITE_P(
    Headers, ResponseHeader,
    ::testing::Values(
        HeaderCase{"zero", "00000000", -1, 3, 1}, HeaderCase{"space", "0000 006ABCDE\r", -1, 3, 1},
        HeaderCase{"letters", "abcdefgh", -1, 3, 1}, HeaderCase{"short header", "0006", -1, 3, 1},
        HeaderCase{"window edge", "00004088" + std::string(4087, 'A') + "\r", -1, 0, 2},
        HeaderCase{"over window", "00004089" + std::string(4088, 'A') + "\r", -1, 3, 1},
        HeaderCase{"over fixed window", "00000009123456789", 8, 3, 1},
        HeaderCase{"short fixed answer", "000000051000\r", 8, 0, 2},
        HeaderCase{"full fixed answer without terminator", "0000000812345678", 8, 3, 2},
        HeaderCase{"no terminator in window", "00000005ABCDE", -1, 0, 2}));

// With nothing to read, exactly one read is made, with the configured read timeout, and the result
// is 1. The command still went out as a STATUS query frame.
TEST(DeviceIO, ASilentPrinterEndsTheExchangeAfterTheReadTimeout) {
    FakePrinter printer;  // no answers at all
    DeviceCmd cmd;
    cmd.MakeCmd("STATUS", nullptr, -1, nullptr);
    DeviceRecv recv(8, nullptr);
    EXPECT_EQ(DeviceIO(&printer, &cmd, &recv), 1);
    ASSERT_EQ(printer.readTimeouts.size(), 1u);
    EXPECT_EQ(printer.readTimeouts[0], platform::usbTimeouts().readMs);
    EXPECT_EQ(printer.received, QueryFrame("STATUS", ""));
}

// The header promises 6 bytes that never come; this must not count as success.
TEST(DeviceIO, ALostBodyIsNotAnEmptyAnswer) {
    FakePrinter printer;
    printer.rawReplies.push_back("00000006");  // header only, then silence
    DeviceCmd cmd;
    cmd.MakeCmd("INFO", "FVER", -1, nullptr);
    DeviceRecv recv(-1, nullptr);
    EXPECT_NE(DeviceIO(&printer, &cmd, &recv), 0);
}

// The answer is queued, but the device is gone after the command's write, so the read fails with
// 1.
TEST(DeviceIO, UnplugBetweenWriteAndReadFails) {
    FakePrinter printer;
    printer.answers["STATUS"] = "0\r";
    printer.unplugAfterWrites = 1;
    DeviceCmd cmd;
    cmd.MakeCmd("STATUS", nullptr, -1, nullptr);
    DeviceRecv recv(8, nullptr);
    EXPECT_EQ(DeviceIO(&printer, &cmd, &recv), 1);
}

// Each missing part returns 3 before anything is written.
TEST(DeviceIO, NullPartsAreInvalid) {
    FakePrinter printer;
    DeviceCmd cmd;
    cmd.MakeCmd("STATUS", nullptr, -1, nullptr);
    DeviceRecv recv(8, nullptr);
    EXPECT_EQ(DeviceIO(nullptr, &cmd, &recv), 3);
    EXPECT_EQ(DeviceIO(&printer, &cmd, nullptr), 3);
    EXPECT_EQ(DeviceIO(&printer, nullptr, &recv), 3);
    EXPECT_TRUE(printer.received.empty());
}

}  // namespace
}  // namespace qp40::status
