/*
 * Exercises a response buffer: how its size follows the requested data length, how CheckData
 * accepts or rejects a received frame, and how GetEffectiveDataAsString copies the answer text
 * out. The Received helper calls Alloc and then copies the test bytes into the buffer, up to
 * GetBufferLength. Whatever Alloc left beyond those bytes stays in place, so every case sees the
 * zero fill after its data. Text adds '#' guard bytes past destSize, so a write beyond the stated
 * size shows up as a failure.
 */
#include "DeviceRecv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A response object holding the received bytes as the transport leaves them:
// the zero fill of Alloc beyond what arrived.
struct Received {
    DeviceRecv recv;
    Received(int dataLength, const std::string& bytes, const char* echo = nullptr)
        : recv(dataLength, echo) {
        EXPECT_EQ(recv.Alloc(), 0);
        const size_t cap = static_cast<size_t>(recv.GetBufferLength());
        // The copy is capped at the buffer length. VariableFullNoTerminator passes 8 header digits
        // plus 4088 bytes, exactly the 4096 of the -1 case, so it fills the buffer with nothing
        // cut.
        std::memcpy(recv.buffer, bytes.data(), std::min(bytes.size(), cap));
    }
    std::string Text(size_t destSize = 64) {
        // The four '#' after destSize are the guard checked on the next lines. Building the result
        // through c_str stops at the first NUL that GetEffectiveDataAsString wrote.
        std::string dest(destSize + 4, '#');
        EXPECT_EQ(recv.GetEffectiveDataAsString(dest.data(), destSize), 0);
        EXPECT_EQ(dest.substr(destSize), "####");  // never written past its end
        return std::string(dest.c_str());
    }
};

TEST(DeviceRecv, WindowAndBufferSizes) {
    // A data length of -1 gives 4096 bytes, 8 gives 16, and 0 gives none, so Alloc leaves buffer
    // null.
    EXPECT_EQ(DeviceRecv(-1, nullptr).GetBufferLength(), 4096);
    EXPECT_EQ(DeviceRecv(8, nullptr).GetBufferLength(), 16);
    EXPECT_EQ(DeviceRecv(0, nullptr).GetBufferLength(), 0);
    DeviceRecv none(0, nullptr);
    EXPECT_EQ(none.Alloc(), 0);
    EXPECT_EQ(none.buffer, nullptr);
    // With no buffer, CheckData returns 3, the same code the rejected frames below get.
    EXPECT_EQ(none.CheckData(), 3);
    DeviceRecv fixed(8, nullptr);
    ASSERT_EQ(fixed.Alloc(), 0);
    // Reads 18 bytes, two more than the 16 GetBufferLength reports, and expects each of them to be
    // zero after Alloc.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(fixed.buffer[i], 0);
}

struct CheckCase {
    const char* name;
    int dataLength;
    std::string bytes;
    int expectedCheck;
    std::string expectedText;
};

class CheckDataTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckDataTest, ValidatesAndExtracts) {
    const CheckCase& c = GetParam();
    Received r(c.dataLength, c.bytes);
    EXPECT_EQ(r.recv.CheckData(), c.expectedCheck);
    // Only accepted frames are read back. The empty expectedText of the rejected cases is never
    // compared.
    if (c.expectedCheck == 0) {
        EXPECT_EQ(r.Text(), c.expectedText);
    }
}

// The first eight digits count the bytes after them. For example, 6 covers ABCDE plus CR, 7 covers
// ABCDE plus CRLF, 1 is a lone CR, and 3 is ABC ended only by the zero fill.
INSTANTIATE_TEST_SUITE_P(
    Frames, CheckDataTest,
    ::testing::Values(
        // Header differs from the expected length; the zero fill gives a NUL.
        CheckCase{"ShortFixed", 8, "000000051000\r", 0, "1000"},
        // Header equals the length, no CR and no NUL in the 16-byte window.
        CheckCase{"FullFixedNoTerminator", 8, "0000000812345678", 3, ""},
        CheckCase{"FullFixedWithCr", 8, "000000081234567\r", 0, "1234567"},
        CheckCase{"Variable", -1, "00000006ABCDE\r", 0, "ABCDE"},
        CheckCase{"VariableCrLf", -1, "00000007ABCDE\r\n", 0, "ABCDE"},
        CheckCase{"VariableFullNoTerminator", -1, "00004088" + std::string(4088, 'x'), 3, ""},
        CheckCase{"VariableNulTerminated", -1, "00000003ABC", 0, "ABC"},
        CheckCase{"EmptyAnswer", -1, "00000001\r", 0, ""}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceRecv, EchoIsCheckedAndSkipped) {
    Received ok(-1, "00000009INFO1234\r", "INFO");
    EXPECT_EQ(ok.recv.CheckData(), 0);
    EXPECT_EQ(ok.Text(), "1234");
    // INF0, with the digit zero, differs from the expected echo INFO, so CheckData rejects the
    // frame with 3.
    Received wrong(-1, "00000009INF01234\r", "INFO");
    EXPECT_EQ(wrong.recv.CheckData(), 3);
    // A body that ends before the echo would: empty text, result still 0.
    Received shortBody(-1, "00000002IN", "INFO");
    EXPECT_EQ(shortBody.Text(), "");
}

TEST(DeviceRecv, LongAnswerIsCutToFitTheDestination) {
    // The header 21 counts the twenty letters plus the CR.
    Received r(-1, "00000021ABCDEFGHIJKLMNOPQRST\r");
    // A destination of 8 bytes holds seven characters and the NUL.
    EXPECT_EQ(r.Text(8), "ABCDEFG");
    EXPECT_EQ(r.Text(64), "ABCDEFGHIJKLMNOPQRST");
    // A null destination and a size of 0 both return 3. A size of 1 returns 0 and writes only the
    // NUL.
    EXPECT_EQ(r.recv.GetEffectiveDataAsString(nullptr, 64), 3);
    char one[1] = {'x'};
    EXPECT_EQ(r.recv.GetEffectiveDataAsString(one, 0), 3);
    EXPECT_EQ(r.recv.GetEffectiveDataAsString(one, 1), 0);
    EXPECT_EQ(one[0], '\0');
}

TEST(DeviceRecv, EchoCapacityIsBounded) {
    const std::string longEcho(100, 'e');
    DeviceRecv r(-1, longEcho.c_str());
    // An echo of 100 characters is cut so that it fills expectedEcho except for the byte its
    // terminating NUL needs.
    EXPECT_EQ(std::strlen(r.expectedEcho), sizeof r.expectedEcho - 1);
}

}  // namespace
