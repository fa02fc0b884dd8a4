/*
 * Tests that DeviceCmd::MakeCmd builds frames byte for byte: ESC P, the command padded to 6
 * characters, the parameter padded to 16, then either an 8-digit decimal payload length followed
 * by the payload, or 8 spaces. They also check that fields which don't fit are refused. Two
 * helpers are checked as well: _TextToInt, which parses fixed-width number fields, and
 * _StoreLE2/_StoreLE4, which write little-endian integers at unaligned addresses. A later MakeCmd
 * call replaces the earlier frame, and Free empties the object.
 */
#include "DeviceCmd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies exactly len bytes, so zero bytes inside a binary payload still count in the comparison.
std::string Frame(const DeviceCmd& cmd) {
    return std::string(reinterpret_cast<const char*>(cmd.data), static_cast<size_t>(cmd.len));
}

struct FrameCase {
    const char* command;
    const char* parameter;
    // -1 means no payload, so the length field stays as 8 spaces.
    int dataLen;
    const char* payload;
    std::string expected;
};

class MakeCmdTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(MakeCmdTest, BuildsExactBytes) {
    const FrameCase& c = GetParam();
    DeviceCmd cmd;
    // MakeCmd returns 0 on success.
    ASSERT_EQ(cmd.MakeCmd(c.command, c.parameter, c.dataLen, c.payload), 0);
    EXPECT_EQ(Frame(cmd), c.expected);
    // Two zero bytes follow the frame so a text frame is a C string.
    EXPECT_EQ(cmd.data[cmd.len], 0);
    EXPECT_EQ(cmd.data[cmd.len + 1], 0);
}

// The header is 2 + 6 + 16 + 8 = 32 bytes; the CUTTER case adds 8 payload bytes, making 40.
INSTANTIATE_TEST_SUITE_P(
    Frames, MakeCmdTest,
    ::testing::Values(
        FrameCase{"CNTRL", "START", -1, nullptr,
                  "\x1BP" "CNTRL " "START           " "        "},
        FrameCase{"STATUS", nullptr, -1, nullptr,
                  "\x1BP" "STATUS" "                " "        "},
        FrameCase{"CNTRL", "CUTTER", 8, "00000120",
                  "\x1BP" "CNTRL " "CUTTER          " "00000008" "00000120"},
        FrameCase{"INFO", "0123456789ABCDEF", -1, nullptr,
                  "\x1BP" "INFO  " "0123456789ABCDEF" "        "},
        // A payload with an empty parameter name is accepted.
        FrameCase{"IMAGE", "", 3, "abc", "\x1BP" "IMAGE " "                " "00000003" "abc"},
        // dataLen 0 with a payload, or a length with no payload: header only.
        FrameCase{"IMAGE", "MULTICUT", 0, "xyz",
                  "\x1BP" "IMAGE " "MULTICUT        " "        "},
        FrameCase{"IMAGE", "MULTICUT", 5, nullptr,
                  "\x1BP" "IMAGE " "MULTICUT        " "        "}));

TEST(MakeCmd, RefusesFieldsThatDoNotFitAndLeavesObjectEmpty) {
    const std::string big(100, 'x');
    struct {
        const char* command;
        const char* parameter;
        int dataLen;
        const void* payload;
    } cases[] = {
        {"CNTRLXX", nullptr, -1, nullptr},               // command over 6 characters
        {"CNTRL", "0123456789ABCDEFG", -1, nullptr},     // parameter over 16 characters
        {"CNTRL", nullptr, 3, "abc"},                    // payload without a parameter
        {"CNTRL", "P", 100000000, big.data()},           // length needs nine digits
        {"CNTRL", "P", 2147483647, big.data()},          // would overflow the frame length
        {nullptr, "P", -1, nullptr},
    };
    for (const auto& c : cases) {
        DeviceCmd cmd;
        // A valid frame is built first, so each case also proves that a refused call discards the
        // earlier frame.
        ASSERT_EQ(cmd.MakeCmd("STATUS", nullptr, -1, nullptr), 0);
        // Each refused case returns 3 and leaves data null and len 0.
        EXPECT_EQ(cmd.MakeCmd(c.command, c.parameter, c.dataLen, c.payload), 3);
        EXPECT_EQ(cmd.data, nullptr);
        EXPECT_EQ(cmd.len, 0);
    }
}

TEST(MakeCmd, SecondFrameReplacesFirstAndBinaryPayloadIsCopied) {
    DeviceCmd cmd;
    ASSERT_EQ(cmd.MakeCmd("CNTRL", "START", -1, nullptr), 0);
    const unsigned char payload[] = {0x00, 0xFF, 0x0D, 0x1B};
    ASSERT_EQ(cmd.MakeCmd("PLANE", "Y", 4, payload), 0);
    // The length is the 32-byte header plus 4 payload bytes; the length field starts at byte 24,
    // after ESC P, the command and the parameter.
    ASSERT_EQ(cmd.len, 36);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cmd.data) + 24, 8), "00000004");
    EXPECT_EQ(0, memcmp(cmd.data + 32, payload, 4));
    EXPECT_EQ(cmd.Free(), 0);
    EXPECT_EQ(cmd.len, 0);
    EXPECT_EQ(cmd.data, nullptr);
}

TEST(TextToInt, ReadsFixedWidthFieldsLikeAtoi) {
    struct {
        const char* text;
        int count;
        int expected;
    } cases[] = {
        {"000000123456", 8, 12},  {"0000001A", 8, 1},     {"  -42xyz", 8, -42},
        {"abc", 3, 0},            {"12", 8, 12},          {"00000012", 512, -1},
        {"00000012", -1, -1},     {"00000012", 0, 0},     {"99999999", 8, 99999999},
        {nullptr, 8, -1},
    };
    // count caps how many characters are read: "000000123456" with 8 reads "00000012" and gives
    // 12. A null text, a negative count or 512 gives -1.
    for (const auto& c : cases) EXPECT_EQ(_TextToInt(c.text, c.count), c.expected) << c.text;
}

TEST(StoreLE, WritesLeastSignificantByteFirstUnaligned) {
    unsigned char buf[7] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // 1088 is 0x440, so the bytes are 40 04 00 00; the bytes at 0 and 5 must stay untouched.
    _StoreLE4(buf + 1, 1088);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(buf[1], 0x40);
    EXPECT_EQ(buf[2], 0x04);
    EXPECT_EQ(buf[3], 0x00);
    EXPECT_EQ(buf[4], 0x00);
    EXPECT_EQ(buf[5], 0xAA);
    // 0x4D42 stored low byte first gives 'B' then 'M'.
    _StoreLE2(buf + 5, 0x4D42);
    EXPECT_EQ(buf[5], 'B');
    EXPECT_EQ(buf[6], 'M');
    // -2 is 0xFFFFFFFE in two's complement, so byte 0 is FE and byte 3 is FF.
    _StoreLE4(buf, -2);
    EXPECT_EQ(buf[0], 0xFE);
    EXPECT_EQ(buf[3], 0xFF);
}

}  // namespace
