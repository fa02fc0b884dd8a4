// The device object: job control payloads, image settings, and the plane
// frames of a print (layout, centring, slot offsets, padding, BMP header).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "DeviceCmd.h"
#include "FilterTestSupport.h"
#include "PhotoPrinterDeviceQP40.h"

namespace {

using qp40test::Frame;
using qp40test::PlaneSample;
using qp40test::SplitFrames;

// RAII holder for cupsParseOptions. Text such as "A=1 B=2" becomes count and list, which are freed
// when the holder is destroyed.
struct Options {
    explicit Options(const std::string& text) { count = cupsParseOptions(text.c_str(), 0, &list); }
    ~Options() { cupsFreeOptions(count, list); }
    int count = 0;
    cups_option_t* list = nullptr;
};

// A device configured from options, writing into memory.
struct Device {
    // Sets the memory output first, so every frame a Send call writes can be split afterwards.
    // Then resolution and media size are set from the same option list.
    explicit Device(const std::string& options) : o(options) {
        d.SetOutput(&out);
        d.SetResolution(o.count, o.list, nullptr);
        d.SetMediaSize(o.count, o.list, nullptr);
    }
    // Declared first, so the option list is built before d and destroyed after it.
    Options o;
    StringOutput out;
    DeviceEntry_QP40 d;
};

struct ControlCase {
    const char* options;
    const char* parameter;
    const char* payload;
};

// Lets gtest name a failing case by its parameter and options instead of dumping raw struct bytes.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.parameter << " with '" << c.options << "'";
}

class ControlTest : public ::testing::TestWithParam<ControlCase> {};

// Each case runs exactly one Send call, chosen by its parameter name, and must yield a single
// CNTRL frame.
TEST_P(ControlTest, Payload) {
    const ControlCase& c = GetParam();
    Device dev(c.options);
    DeviceEntry_QP40& d = dev.d;
    const std::string p = c.parameter;
    if (p == "CUTTER") d.SendCutterMode(dev.o.count, dev.o.list, nullptr);
    if (p == "OVERCOAT") d.SendOvercoatFinish(dev.o.count, dev.o.list, nullptr);
    if (p == "BUFFCNTRL") d.SendPrintRetry(dev.o.count, dev.o.list, nullptr);
    if (p == "PRINTSPEED") d.SendPrintSpeed(dev.o.count, dev.o.list, nullptr);
    const std::vector<Frame> frames = SplitFrames(dev.out.bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, "CNTRL");
    EXPECT_EQ(frames[0].parameter, c.parameter);
    EXPECT_EQ(frames[0].payload, c.payload);
    // A frame is a 32-byte header ending in an 8-digit length, as MediaSizeFrame spells out, plus
    // here an 8-character payload. 40 bytes therefore means nothing else was written.
    EXPECT_EQ(dev.out.bytes.size(), 40u);
}

// Edge cases: an unknown finish ("Satin") and a missing option both give the Glossy payload.
// Qel2InchCut is case-sensitive and acts only on some page sizes (153x102mm and 153x204mm, not
// 127x178mm). PRINTSPEED is non-zero only at 300x600dpi. A missing QelPrintRetry behaves like
// Enable.
INSTANTIATE_TEST_SUITE_P(
    Options, ControlTest,
    ::testing::Values(
        ControlCase{"QelOvercoatFinish=Glossy", "OVERCOAT", "00000000"},
        ControlCase{"QelOvercoatFinish=Luster", "OVERCOAT", "00000022"},
        ControlCase{"QelOvercoatFinish=Matte", "OVERCOAT", "00000001"},
        ControlCase{"QelOvercoatFinish=FineMatte", "OVERCOAT", "00000021"},
        ControlCase{"QelOvercoatFinish=Satin", "OVERCOAT", "00000000"},
        ControlCase{"", "OVERCOAT", "00000000"},
        ControlCase{"Qel2InchCut=Enable PageSize=153x102mm", "CUTTER", "00000120"},
        ControlCase{"Qel2InchCut=Enable PageSize=153x204mm", "CUTTER", "00000120"},
        ControlCase{"Qel2InchCut=Enable PageSize=127x178mm", "CUTTER", "00000000"},
        ControlCase{"Qel2InchCut=enable PageSize=153x102mm", "CUTTER", "00000000"},
        ControlCase{"PageSize=153x102mm", "CUTTER", "00000000"},
        ControlCase{"QelPrintRetry=Disable", "BUFFCNTRL", "00000000"},
        ControlCase{"QelPrintRetry=Enable", "BUFFCNTRL", "00000001"},
        ControlCase{"", "BUFFCNTRL", "00000001"},
        ControlCase{"Resolution=600x600dpi QelPrintSpeed=Enable", "PRINTSPEED", "00000000"},
        ControlCase{"Resolution=300x600dpi", "PRINTSPEED", "00000010"},
        ControlCase{"Resolution=300x600dpi QelPrintSpeed=Enable", "PRINTSPEED", "00000030"},
        ControlCase{"QelPrintSpeed=Enable", "PRINTSPEED", "00000000"}));

// The QP-40 reports neither command as supported, so both return false and write nothing, even
// with QelDecurl set.
TEST(Control, QP40SendsNoDecurlAndNoClock) {
    Device dev("QelDecurl=Enable");
    EXPECT_FALSE(dev.d.SendDecurl(dev.o.count, dev.o.list, nullptr));
    EXPECT_FALSE(dev.d.SendSysTime());
    EXPECT_TRUE(dev.out.bytes.empty());
}

// A model with the optional commands, to check their payloads.
class FullDevice : public DeviceEntry_QP40 {
  public:
    // Claims support for both commands, so the payload code behind the support checks runs.
    bool isSupportDecurl() override { return true; }
    bool isSupportSysTime() override { return true; }
};

TEST(Control, DecurlAndClockPayloads) {
    StringOutput out;
    FullDevice d;
    d.SetOutput(&out);
    // Three decurl frames in this order: no option, Enable, Disable. The expected payloads show
    // that no option differs from both Enable and Disable.
    for (const char* o : {"", "QelDecurl=Enable", "QelDecurl=Disable"}) {
        Options opts(o);
        d.SendDecurl(opts.count, opts.list, nullptr);
    }
    ASSERT_TRUE(d.SendSysTime());
    const std::vector<Frame> f = SplitFrames(out.bytes);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0].payload, "020000000000");
    EXPECT_EQ(f[1].payload, "010000000000");
    EXPECT_EQ(f[2].payload, "000000000000");
    EXPECT_EQ(f[3].parameter, "SET_SYS_TIME");
    // The clock payload is 16 bytes: 14 decimal digits, then CR and NUL. The digits are not
    // compared because the time changes.
    ASSERT_EQ(f[3].payload.size(), 16u);
    EXPECT_EQ(f[3].payload.substr(14), std::string("\r\0", 2));
    EXPECT_EQ(f[3].payload.find_first_not_of("0123456789"), 14u);
}

TEST(Control, MediaSizeFrame) {
    Device dev("PageSize=153x102mm");
    dev.d.SendMediaSize(&dev.d.mediaInfo);
    // A 32-byte header whose length field says 8, then the 8-character payload for 153x102mm.
    EXPECT_EQ(dev.out.bytes, std::string("\x1bPIMAGE MULTICUT        00000008") + "00000402");
}

// SetCommand returns the number of bytes written. Null data or a zero length writes nothing and
// returns 0.
TEST(Output, SetCommandWritesNothingForEmptyInput) {
    Device dev("");
    char byte = 'x';
    EXPECT_EQ(dev.d.SetCommand(nullptr, 4), 0);
    EXPECT_EQ(dev.d.SetCommand(&byte, 0), 0);
    EXPECT_EQ(dev.d.SetCommand(&byte, 1), 1);
    EXPECT_EQ(dev.out.bytes, "x");
}

// Expected fields after every Set call has run. A {} in a case means all zeros.
struct SettingsCase {
    const char* options;
    int32_t gamma[3];
    int32_t intensity[3];
    int32_t contrast[3];
    int32_t saturation;
    int32_t sharpness;
    bool icm;
    bool colorAdjustment;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << "'" << c.options << "'";
}

class SettingsTest : public ::testing::TestWithParam<SettingsCase> {};

// All seven setters read the same list, so a master option and its per-channel options are seen
// together, as in a real job.
TEST_P(SettingsTest, Encodings) {
    const SettingsCase& c = GetParam();
    Options o(c.options);
    DeviceEntry_QP40 d;
    d.SetICM(o.count, o.list, nullptr);
    d.SetSharpness(o.count, o.list, nullptr);
    d.SetGamma(o.count, o.list, nullptr);
    d.SetIntensity(o.count, o.list, nullptr);
    d.SetContrast(o.count, o.list, nullptr);
    d.SetSaturation(o.count, o.list, nullptr);
    d.SetColorAdjustment(o.count, o.list, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.gamma[i], c.gamma[i]) << i;
        EXPECT_EQ(d.intensity[i], c.intensity[i]) << i;
        EXPECT_EQ(d.contrast[i], c.contrast[i]) << i;
    }
    EXPECT_EQ(d.saturation, c.saturation);
    EXPECT_EQ(d.sharpness, c.sharpness);
    EXPECT_EQ(d.icm, c.icm);
    EXPECT_EQ(d.colorAdjustment, c.colorAdjustment);
}

// The gamma values fit 100 * 2^(v/100), truncated: 50 gives 141, 100 gives 200, -664 gives 1, -665
// gives 0, and 99999 saturates at INT32_MAX. Master options beat channel ones (QelGamma=0 hides
// QelGammaR=100, QelBrightness=250 hides QelBrightnessB=1). Brightness is doubled, contrast and
// chroma are multiplied by ten, and non-numbers give 0. Sharpness outside -2..8 gives 0. "None"
// and "Enable" are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Options, SettingsTest,
    ::testing::Values(
        SettingsCase{"", {100, 100, 100}, {0, 0, 0}, {0, 0, 0}, 0, 0, true, false},
        SettingsCase{"QelGamma=0 QelGammaR=100", {100, 100, 100}, {}, {}, 0, 0, true, false},
        SettingsCase{"QelGammaG=50", {100, 141, 100}, {}, {}, 0, 0, true, false},
        SettingsCase{"QelGamma=100", {200, 200, 200}, {}, {}, 0, 0, true, false},
        SettingsCase{"QelGamma=-664", {1, 1, 1}, {}, {}, 0, 0, true, false},
        SettingsCase{"QelGamma=-665", {0, 0, 0}, {}, {}, 0, 0, true, false},
        SettingsCase{
            "QelGamma=99999", {INT32_MAX, INT32_MAX, INT32_MAX}, {}, {}, 0, 0, true, false},
        SettingsCase{"QelBrightnessR=-3", {100, 100, 100}, {-6, 0, 0}, {}, 0, 0, true, false},
        SettingsCase{"QelBrightness=250 QelBrightnessB=1",
                     {100, 100, 100},
                     {500, 500, 500},
                     {},
                     0,
                     0,
                     true,
                     false},
        SettingsCase{
            "QelContrastB=7 QelChroma=-4", {100, 100, 100}, {}, {0, 0, 70}, -40, 0, true, false},
        SettingsCase{"QelContrast=abc", {100, 100, 100}, {}, {0, 0, 0}, 0, 0, true, false},
        SettingsCase{"QelChroma=99999999999", {100, 100, 100}, {}, {}, INT32_MAX, 0, true, false},
        SettingsCase{"QelSharpness=8", {100, 100, 100}, {}, {}, 0, 1000, true, false},
        SettingsCase{"QelSharpness=-2", {100, 100, 100}, {}, {}, 0, -1000, true, false},
        SettingsCase{"QelSharpness=3", {100, 100, 100}, {}, {}, 0, 750, true, false},
        SettingsCase{"QelSharpness=9", {100, 100, 100}, {}, {}, 0, 0, true, false},
        SettingsCase{"QelSharpness=-3", {100, 100, 100}, {}, {}, 0, 0, true, false},
        SettingsCase{"QelICM=None", {100, 100, 100}, {}, {}, 0, 0, false, false},
        SettingsCase{"QelICM=none", {100, 100, 100}, {}, {}, 0, 0, true, false},
        SettingsCase{"QelColorAdjustment=Enable", {100, 100, 100}, {}, {}, 0, 0, true, true},
        SettingsCase{"QelColorAdjustment=enable", {100, 100, 100}, {}, {}, 0, 0, true, false}));

// Only 300x600dpi and 600x600dpi raise the resolution, to 600, with modes 1 and 2. An unknown
// value such as "1200dpi" and an absent option both give 300 and mode 0.
TEST(Settings, ResolutionModes) {
    const struct {
        const char* options;
        int64_t resolution;
        int64_t mode;
    } cases[] = {{"Resolution=300x600dpi", 600, 1},
                 {"Resolution=600x600dpi", 600, 2},
                 {"Resolution=300x300dpi", 300, 0},
                 {"Resolution=1200dpi", 300, 0},
                 {"", 300, 0}};
    for (const auto& c : cases) {
        Device dev(c.options);
        EXPECT_EQ(dev.d.resolution, c.resolution) << c.options;
        EXPECT_EQ(dev.d.resolutionMode, c.mode) << c.options;
    }
}

// --- Plane frames -----------------------------------------------------------

// A 24-bit blue-first picture whose three bytes per pixel are (a, b, c).
_tagBITMAPHANDLE* MakePicture(int width, int height, unsigned char a, unsigned char b,
                              unsigned char c) {
    // Rows are rounded up to whole 4-byte words: width 10 needs 30 bytes and gets 32, while width
    // 1844 needs 5532, already a multiple of 4.
    const int row = ((width * 24 + 31) / 32) * 4;
    auto* data = static_cast<unsigned char*>(GlobalAlloc(0, static_cast<size_t>(row) * height));
    std::memset(data, 0, static_cast<size_t>(row) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            data[y * row + x * 3 + 0] = a;
            data[y * row + x * 3 + 1] = b;
            // The third byte of row 0 is c+1, so tests can tell picture row 0 from the rest (31
            // against 30 below).
            data[y * row + x * 3 + 2] = static_cast<unsigned char>(c + (y == 0 ? 1 : 0));
        }
    }
    auto* h = new _tagBITMAPHANDLE{};
    EXPECT_EQ(IL_CreateBitmap(h, sizeof(_tagBITMAPHANDLE), IL_MEMORY_USER, width, height, 24, 1,
                              nullptr, IL_ROWLAYOUT, data, static_cast<int64_t>(row) * height),
              IL_OK);
    h->hMemory = h->pBits;
    return h;
}

// Little-endian 32-bit read of a BMP header field.
uint32_t Le4(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// No picture is set, so the one slot is blank. At 300x600dpi the 153x102mm slot is 1240*2 = 2480
// rows of 1920 one-byte dots.
TEST(Planes, BmpHeaderAndPalette) {
    Device dev("PageSize=153x102mm Resolution=300x600dpi");
    ASSERT_TRUE(dev.d.SendImageData(1));
    const std::vector<Frame> f = SplitFrames(dev.out.bytes);
    ASSERT_EQ(qp40test::Sequence(f), "MULTICUT YPLANE MPLANE CPLANE START");
    const std::string& bmp = f[1].payload;
    const uint32_t n = 2480u * 1920u;
    // The 1088-byte prefix is the 14-byte file header, the 40-byte info header and the 1024-byte
    // palette (256 x 4), which together end at 1078, followed by 10 zero bytes.
    ASSERT_EQ(bmp.size(), 1088u + n);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Le4(bmp, 2), 1088u + n);
    EXPECT_EQ(Le4(bmp, 6), 0u);
    EXPECT_EQ(Le4(bmp, 10), 1088u);
    EXPECT_EQ(Le4(bmp, 14), 40u);
    EXPECT_EQ(Le4(bmp, 18), 1920u);
    EXPECT_EQ(Le4(bmp, 22), 2480u);
    EXPECT_EQ(Le4(bmp, 26), 1u | (8u << 16));
    EXPECT_EQ(Le4(bmp, 30), 0u);
    EXPECT_EQ(Le4(bmp, 34), n);
    // Pixels per metre: 300 dpi / 0.0254 is about 11811 across, and 600 dpi is about 23622 down.
    EXPECT_EQ(Le4(bmp, 38), 11811u);
    EXPECT_EQ(Le4(bmp, 42), 23622u);
    EXPECT_EQ(Le4(bmp, 46), 256u);
    EXPECT_EQ(Le4(bmp, 50), 256u);
    // The palette is a gray ramp: entry i is (i, i, i, 0).
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(Le4(bmp, 54 + i * 4), i * 0x010101u);
    EXPECT_EQ(bmp.substr(1078, 10), std::string(10, '\0'));
    // No picture: every sample white.
    EXPECT_EQ(bmp.find_first_not_of('\xff', 1088), std::string::npos);
}

TEST(Planes, CentredPictureAndChannelMapping) {
    Device dev("PageSize=153x102mm");
    // 1844 wide on a 1920-dot head starts at column 38; 1000 rows in a
    // 1240-line slot start at row 120.
    _tagBITMAPHANDLE* pic = MakePicture(1844, 1000, 10, 20, 30);
    dev.d.SetImageData(0, pic);
    ReleasePicture(pic);
    ASSERT_TRUE(dev.d.SendImageData(1));
    const std::vector<Frame> f = SplitFrames(dev.out.bytes);
    ASSERT_EQ(f.size(), 5u);
    const Frame& y = f[1];
    const Frame& m = f[2];
    const Frame& c = f[3];
    // Byte 0 (the raster's red) is cyan, byte 2 (blue) is yellow.
    EXPECT_EQ(PlaneSample(c, 38, 121), 10);
    EXPECT_EQ(PlaneSample(m, 38, 121), 20);
    EXPECT_EQ(PlaneSample(y, 38, 121), 30);
    EXPECT_EQ(PlaneSample(y, 38, 120), 31);  // picture row 0
    EXPECT_EQ(PlaneSample(y, 37, 121), 255);
    EXPECT_EQ(PlaneSample(y, 38 + 1843, 121), 30);
    EXPECT_EQ(PlaneSample(y, 38 + 1844, 121), 255);
    EXPECT_EQ(PlaneSample(y, 38, 119), 255);
    // The 1000 picture rows start at row 120 and end at row 1119.
    EXPECT_EQ(PlaneSample(y, 38, 1119), 30);
    EXPECT_EQ(PlaneSample(y, 38, 1120), 255);
    // The slots were emptied after the print.
    EXPECT_EQ(dev.d.imageBuffer.planes[0][0].pBits, nullptr);
}

// A 2000x1300 picture on a 1920x1240 slot is not scaled. Row 0's third byte is 3+1 = 4 at the top
// left, and 3 is still present at dot (1919, 1239).
TEST(Planes, TallAndWidePicturesAreCut) {
    Device dev("PageSize=153x102mm");
    _tagBITMAPHANDLE* pic = MakePicture(2000, 1300, 1, 2, 3);
    dev.d.SetImageData(0, pic);
    ReleasePicture(pic);
    ASSERT_TRUE(dev.d.SendImageData(1));
    const std::vector<Frame> f = SplitFrames(dev.out.bytes);
    const Frame& y = f[1];
    // First 1240 rows in memory order, first 1920 columns.
    EXPECT_EQ(PlaneSample(y, 0, 0), 4);
    EXPECT_EQ(PlaneSample(y, 1919, 1239), 3);
}

// Two slots make one plane 1240 + 18 + 1240 = 2498 rows tall, and the MULTICUT payload differs
// from the single-slot one.
TEST(Planes, TwoSlotsUseTheMultiLayout) {
    Device dev("PageSize=153x102mm");
    _tagBITMAPHANDLE* a = MakePicture(1844, 1240, 11, 12, 13);
    _tagBITMAPHANDLE* b = MakePicture(1800, 1200, 21, 22, 23);
    // The slot pitch comes from the image buffer's own single medium, which
    // every page hands it; do the same here.
    dev.d.AllocMediaBuffer();
    dev.d.SetImageData(0, a);
    dev.d.SetImageData(1, b);
    ReleasePicture(a);
    ReleasePicture(b);
    ASSERT_TRUE(dev.d.SendImageData(2));
    const std::vector<Frame> f = SplitFrames(dev.out.bytes);
    ASSERT_EQ(f[0].payload, "00000012");
    const Frame& c = f[3];
    ASSERT_EQ(c.payload.size(), 1088u + 2498u * 1920u);
    EXPECT_EQ(PlaneSample(c, 38, 0), 11);
    EXPECT_EQ(PlaneSample(c, 38, 1239), 11);
    // Gap of 18 lines, then slot 1 at (1240 + 18) + (1240 - 1200) / 2 = 1278.
    EXPECT_EQ(PlaneSample(c, 38, 1240), 255);
    EXPECT_EQ(PlaneSample(c, 38, 1277), 255);
    EXPECT_EQ(PlaneSample(c, 60, 1278), 21);
    EXPECT_EQ(PlaneSample(c, 59, 1278), 255);  // (1920 - 1800) / 2 = 60
    EXPECT_EQ(PlaneSample(c, 60, 2477), 21);
    EXPECT_EQ(PlaneSample(c, 60, 2478), 255);
}

// An output that refuses everything after the first n writes.
class FailingOutput : public FilterOutput {
  public:
    // left counts down once per Write. With n = 2, the first two writes succeed and every later
    // one returns false without storing anything.
    explicit FailingOutput(int n) : left(n) {}
    bool Write(const void* data, size_t len) override {
        if (left-- <= 0) return false;
        bytes.append(static_cast<const char*>(data), len);
        return true;
    }
    int left;
    std::string bytes;
};

// The third write, MPLANE, is refused, so SendImageData stops there and returns false, START is
// never sent and the slot still holds its picture.
TEST(Planes, RefusedPlaneStopsThePrintAndKeepsTheSlots) {
    Device dev("PageSize=153x102mm");
    FailingOutput out(2);  // MULTICUT and YPLANE get through
    dev.d.SetOutput(&out);
    _tagBITMAPHANDLE* pic = MakePicture(10, 10, 1, 2, 3);
    dev.d.SetImageData(0, pic);
    EXPECT_FALSE(dev.d.SendImageData(1));
    EXPECT_EQ(qp40test::Sequence(SplitFrames(out.bytes)), "MULTICUT YPLANE");
    EXPECT_NE(dev.d.imageBuffer.planes[0][0].pBits, nullptr);
    // Filling the kept slot again releases what it held (no leak under ASan).
    dev.d.SetImageData(0, pic);
    ReleasePicture(pic);
}

// A head whose width is not a multiple of 4: plane rows are padded.
class WideHeadDevice : public DeviceEntry_QP40 {
  public:
    // 1922 is not a multiple of 4, so each plane row of one byte per dot is padded to 1924.
    int GetHeadWidth() override { return 1922; }
};

TEST(Planes, RowsPaddedToFourBytes) {
    StringOutput out;
    WideHeadDevice d;
    d.SetOutput(&out);
    Options o("PageSize=153x102mm");
    d.SetMediaSize(o.count, o.list, nullptr);
    d.AllocMediaBuffer();
    _tagBITMAPHANDLE* pic = MakePicture(1922, 1240, 5, 6, 7);
    d.SetImageData(0, pic);
    ReleasePicture(pic);
    ASSERT_TRUE(d.SendImageData(1));
    const std::vector<Frame> f = SplitFrames(out.bytes);
    const std::string& bmp = f[1].payload;
    // The width field keeps 1922, while the image size counts the padded rows: 1240 * 1924.
    ASSERT_EQ(bmp.size(), 1088u + 1240u * 1924u);
    EXPECT_EQ(Le4(bmp, 18), 1922u);
    EXPECT_EQ(Le4(bmp, 34), 1240u * 1924u);
    for (int row : {0, 1, 1239}) {
        const size_t at = 1088 + static_cast<size_t>(row) * 1924;
        // Byte 1921 is the last dot and carries the picture's third byte (8 in row 0, 7
        // elsewhere). Bytes 1922 and 1923 are padding and stay white.
        EXPECT_EQ(static_cast<unsigned char>(bmp[at + 1921]), row == 0 ? 8 : 7);
        EXPECT_EQ(static_cast<unsigned char>(bmp[at + 1922]), 255);
        EXPECT_EQ(static_cast<unsigned char>(bmp[at + 1923]), 255);
    }
}

}  // namespace
