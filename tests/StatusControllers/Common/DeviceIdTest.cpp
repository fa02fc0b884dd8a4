// Device ID: the length prefix rules and the model field.
#include "DeviceId.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "FakePrinter.h"

namespace qp40::status {
namespace {

// Holds the device ID text, whether a model should be found, and the model expected afterwards.
// "untouched" means the output must keep the value it had before the call.
struct ModelCase {
    const char* id;
    bool found;
    const char* model;
};
// Prints only the id, so a failing case is named by its input.
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << '"' << c.id << '"';
}

class Model : public ::testing::TestWithParam<ModelCase> {};

TEST_P(Model, FromDeviceId) {
    std::string model = "untouched";
    EXPECT_EQ(ModelFromDeviceId(GetParam().id, &model), GetParam().found) << GetParam().id;
    EXPECT_EQ(model, GetParam().model) << GetParam().id;
}

// Keys match in any letter case, and both MDL and MODEL count. The first key with a non-empty
// value wins, so an empty MDL yields to a later MODEL. With no such key, the call returns false
// and the output keeps its old value.
INSTANTIATE_TEST_SUITE_P(
    Ids, Model,
    ::testing::Values(ModelCase{"MFG:MORVANE SYSTEMS;CMD:QEL;MDL:QP-40;CLS:PRINTER;", true,
                                "QP-40"},
                      ModelCase{"mfg:x;mdl:QP-40;", true, "QP-40"},
                      ModelCase{"MFG:x;MODEL:QP 40 ;", true, "QP 40"},
                      ModelCase{"MFG:x; MDL: QP-40;", true, " QP-40"},
                      ModelCase{"MFG:x;MDL:  QP-40  ;MODEL:other", true, "QP-40"},
                      ModelCase{"MODEL:first;MDL:second", true, "first"},
                      ModelCase{"MFG:x;CMD:y", false, "untouched"},
                      ModelCase{"MFG:x;MDL:;MODEL:late", true, "late"},
                      ModelCase{"", false, "untouched"}));

TEST(DeviceId, ReadsTheTextBehindTheLengthPrefix) {
    test::FakePrinter printer;
    printer.deviceId = "MFG:MORVANE SYSTEMS;MDL:QP-40;";
    std::string id;
    ASSERT_TRUE(GetDeviceIdString(&printer, &id));
    EXPECT_EQ(id, printer.deviceId);
}

// The 400-character DES field makes the ID long, and the whole text must still come back
// unchanged.
TEST(DeviceId, LongIdIsAskedForAgainWithItsFullSize) {
    test::FakePrinter printer;
    printer.deviceId = "MFG:M;MDL:QP-40;DES:" + std::string(400, 'd') + ";";
    std::string id;
    ASSERT_TRUE(GetDeviceIdString(&printer, &id));
    EXPECT_EQ(id, printer.deviceId);
}

// A printer whose length field claims more than it sends.
class LyingPrinter : public test::FakePrinter {
  public:
    int claimed = 0;
    // Fills the whole capacity with 'Z', writes the claimed length big-endian into the first two
    // bytes, then the ten text characters. It reports sizeof text + 1 = 12 bytes, which is the
    // prefix plus the text with no terminator.
    platform::UsbResult GetDeviceId(unsigned char* buffer, int capacity, int* length) override {
        const char text[] = "MDL:QP-40;";
        std::memset(buffer, 'Z', static_cast<size_t>(capacity));
        buffer[0] = static_cast<unsigned char>(claimed >> 8);
        buffer[1] = static_cast<unsigned char>(claimed & 0xFF);
        std::memcpy(buffer + 2, text, sizeof text - 1);
        *length = std::min(capacity, static_cast<int>(sizeof text + 1));
        return platform::UsbResult::kOk;
    }
};

TEST(DeviceId, NeverReadsPastWhatArrived) {
    LyingPrinter printer;
    std::string id;
    // Claims of 200 and 2000 both exceed the 12 bytes that arrived, yet only the text comes back.
    // A claim of 2, the prefix alone, yields no ID.
    printer.claimed = 200;
    ASSERT_TRUE(GetDeviceIdString(&printer, &id));
    EXPECT_EQ(id, "MDL:QP-40;");
    printer.claimed = 2000;
    ASSERT_TRUE(GetDeviceIdString(&printer, &id));
    EXPECT_EQ(id, "MDL:QP-40;");
    printer.claimed = 2;
    EXPECT_FALSE(GetDeviceIdString(&printer, &id));
}

TEST(DeviceId, NoAnswerNoId) {
    test::FakePrinter printer;  // no device ID
    std::string id;
    EXPECT_FALSE(GetDeviceIdString(&printer, &id));
}

TEST(CutUtf8, NeverSplitsACharacter) {
    EXPECT_EQ(CutUtf8("abc", 127), "abc");
    // \xc3\xa9 is one two-byte character. A limit of 3 would split it, so the character is dropped
    // whole; a limit of 4 keeps it.
    EXPECT_EQ(CutUtf8("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(CutUtf8("ab\xc3\xa9", 4), "ab\xc3\xa9");
}

}  // namespace
}  // namespace qp40::status
