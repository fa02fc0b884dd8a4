// Tone tables on plane palettes, and the saturation round trip.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ImgLib.h"
#include "ImgLibTestSupport.h"

namespace {

namespace ref = qp40::imglib::reference;
using qp40::imglib::testing::NoisePicture;
using qp40::imglib::testing::OwnedBitmap;
using qp40::imglib::testing::Picture;

// An 8-bit plane with a grey palette over a caller buffer.
struct Plane {
    // A 4 x 4 8-bit plane needs 16 bytes with no padding, and every pixel has the value 3. The
    // palette holds 256 entries of 4 bytes.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(16, 3);
    std::vector<uint8_t> palette = std::vector<uint8_t>(1024);
    _tagBITMAPHANDLE h{};
    Plane() {
        for (int c = 0; c < 256; ++c) {
            palette[4 * c] = palette[4 * c + 1] = palette[4 * c + 2] = uint8_t(c);
            // Byte 3 of each entry is set to 0xEE so that any write to it shows up.
            palette[4 * c + 3] = 0xEE;
        }
        // The bitmap uses the caller's buffers (memory kind 2), so the tone functions change these
        // vectors in place. The return code is not checked.
        IL_CreateBitmap(&h, sizeof(h), 2, 4, 4, 8, 2, palette.data(), 4, pixels.data(), 16);
    }
    uint8_t Entry(int c, int b = 0) const { return palette[4 * c + b]; }
};

using ToneOp = int (*)(_tagBITMAPHANDLE*, int32_t);
// Adapts the unsigned gamma argument to the ToneOp signature so that all three operations can run
// in one loop.
int Gamma(_tagBITMAPHANDLE* h, int32_t v) {
    return IL_GammaCorrectBitmap(h, uint32_t(v));
}

TEST(ImgLibTone, NeutralValuesGiveTheIdentity) {
    for (ToneOp op :
         {&Gamma, ToneOp(&IL_ChangeBitmapIntensity), ToneOp(&IL_ChangeBitmapContrast)}) {
        Plane p;
        auto before = p.palette;
        // The neutral values are gamma 100, intensity 0 and contrast 0.
        ASSERT_EQ(op(&p.h, op == &Gamma ? 100 : 0), IL_OK);
        EXPECT_EQ(p.palette, before);
    }
}

TEST(ImgLibTone, GammaTableValues) {
    struct Case {
        uint32_t gamma;
        int i, expected;
    } cases[] = {{200, 64, 128}, {200, 128, 181}, {200, 192, 221}, {50, 64, 16},
                 {50, 128, 64},  {50, 192, 145},  {200, 0, 0},     {50, 255, 255}};
    for (const Case& c : cases) {
        Plane p;
        ASSERT_EQ(IL_GammaCorrectBitmap(&p.h, c.gamma), IL_OK);
        EXPECT_EQ(p.Entry(c.i), c.expected) << c.gamma << " " << c.i;
        EXPECT_EQ(p.Entry(c.i, 2), c.expected);
        EXPECT_EQ(p.Entry(c.i, 3), 0xEE);  // byte 3 untouched
    }
}

TEST(ImgLibTone, IntensityOffsets) {
    struct Case {
        int32_t level, offset;
    } cases[] = {{2, 1}, {-2, 0}, {200, 51}, {-200, -50}, {1000, 255}, {-1000, -254}};
    for (const Case& c : cases) {
        Plane p;
        ASSERT_EQ(IL_ChangeBitmapIntensity(&p.h, c.level), IL_OK);
        for (int i = 0; i < 256; ++i) {
            // The offset is applied to every entry and then clamped to 0..255.
            int want = i + c.offset < 0 ? 0 : i + c.offset > 255 ? 255 : i + c.offset;
            ASSERT_EQ(p.Entry(i, 1), want) << c.level << " " << i;
        }
    }
}

TEST(ImgLibTone, ContrastPivotsOn64) {
    struct Case {
        int32_t level;
        int i, expected;
    } cases[] = {{1000, 0, 0},     {1000, 32, 0},  {1000, 64, 64},   {1000, 128, 192},
                 {1000, 200, 255}, {-1000, 0, 33}, {-1000, 128, 95}, {-1000, 255, 158}};
    for (const Case& c : cases) {
        Plane p;
        ASSERT_EQ(IL_ChangeBitmapContrast(&p.h, c.level), IL_OK);
        EXPECT_EQ(p.Entry(c.i), c.expected) << c.level << " " << c.i;
    }
}

TEST(ImgLibTone, TablesMatchTheReferenceAndCompose) {
    // Each call maps the palette as it stands, so intensity, then contrast, then gamma must equal
    // the three reference tables chained in that order. level + 1001 keeps gamma between 1 and
    // 2001.
    for (int32_t level = -1000; level <= 1000; level += 37) {
        Plane p;
        ASSERT_EQ(IL_ChangeBitmapIntensity(&p.h, level), IL_OK);
        ASSERT_EQ(IL_ChangeBitmapContrast(&p.h, -level), IL_OK);
        ASSERT_EQ(IL_GammaCorrectBitmap(&p.h, uint32_t(level + 1001)), IL_OK);
        auto t1 = ref::IntensityTable(level), t2 = ref::ContrastTable(-level),
             t3 = ref::GammaTable(uint32_t(level + 1001));
        for (int i = 0; i < 256; ++i) ASSERT_EQ(p.Entry(i), t3[t2[t1[i]]]) << level << " " << i;
    }
    Plane p;
    // The largest and smallest gamma values must still succeed.
    ASSERT_EQ(IL_GammaCorrectBitmap(&p.h, 0xFFFFFFFFu), IL_OK);  // extreme exponent
    ASSERT_EQ(IL_GammaCorrectBitmap(&p.h, 1), IL_OK);
}

TEST(ImgLibTone, RefusalsLeaveThePaletteAlone) {
    for (ToneOp op :
         {&Gamma, ToneOp(&IL_ChangeBitmapIntensity), ToneOp(&IL_ChangeBitmapContrast)}) {
        // A null handle gives -814 for all three operations. Gamma 0 and levels beyond ±1000 give
        // -13.
        EXPECT_EQ(op(nullptr, 100), -814);
        Plane p;
        auto before = p.palette;
        if (op == &Gamma) {
            EXPECT_EQ(op(&p.h, 0), -13);
        } else {
            EXPECT_EQ(op(&p.h, 1001), -13);
            EXPECT_EQ(op(&p.h, -1001), -13);
        }
        // The bad copies share the plane's palette pointer, so the unchanged palette at the end
        // shows that none of the refused calls wrote to it.
        _tagBITMAPHANDLE bad = p.h;
        bad.pBits = nullptr;
        EXPECT_EQ(op(&bad, 100), -13);
        bad = p.h, bad.nBitsPerPixel = 24;
        EXPECT_EQ(op(&bad, 100), -13);
        // Every tone operation requires exactly 256 palette entries.
        bad = p.h, bad.nPaletteEntries = 255;
        EXPECT_EQ(op(&bad, 100), -13);
        bad = p.h, bad.pPalette = nullptr;
        EXPECT_EQ(op(&bad, 100), -13);
        EXPECT_EQ(p.palette, before);
    }
}

// ConvertLUT8 maps only the first nPaletteEntries entries. With 2, entries 0 and 1 are inverted,
// entry 2 keeps its value 2, and byte 3 is left alone.
TEST(ImgLibTone, ConvertLut8UsesTheEntryCount) {
    Plane p;
    p.h.nPaletteEntries = 2;
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
    ConvertLUT8(&p.h, table);
    EXPECT_EQ(p.Entry(0), 255);
    EXPECT_EQ(p.Entry(1, 2), 254);
    EXPECT_EQ(p.Entry(2), 2);
    EXPECT_EQ(p.Entry(1, 3), 0xEE);
}

// One red-first pixel through the saturation at a level.
std::array<int, 3> Saturated(std::array<uint8_t, 3> rgb, int32_t level, int32_t order = 0) {
    Picture pic(1, 1);
    // Order 0 stores red in byte 0 and order 1 stores it in byte 2. The result is read back red
    // first, so both orders must give the same answer.
    for (int s = 0; s < 3; ++s) pic.At(0, 0, order == 0 ? s : 2 - s) = rgb[s];
    OwnedBitmap b(pic, order);
    EXPECT_EQ(IL_ChangeBitmapSaturation(b.get(), level), IL_OK);
    int r = b->pBits[order == 0 ? 0 : 2], g = b->pBits[1], bl = b->pBits[order == 0 ? 2 : 0];
    return {r, g, bl};
}

TEST(ImgLibSaturation, StatedPixels) {
    struct Case {
        std::array<uint8_t, 3> in;
        int32_t level;
        std::array<int, 3> out;
    } cases[] = {
        {{0, 3, 25}, 0, {0, 2, 25}},
        {{10, 20, 30}, 0, {10, 20, 30}},
        {{200, 100, 50}, -1000, {125, 125, 125}},
        {{200, 100, 50}, 1000, {250, 83, 0}},
    };
    for (const Case& c : cases) {
        for (int32_t order : {0, 1}) {
            EXPECT_EQ(Saturated(c.in, c.level, order), c.out) << int(c.in[0]) << " " << c.level;
        }
    }
}

TEST(ImgLibSaturation, GreyStaysAndLevelZeroNeverRaises) {
    // Pure greys must survive every level, including the extremes.
    for (int v : {0, 1, 127, 128, 254, 255}) {
        for (int32_t level : {-1000, -1, 0, 1, 1000}) {
            uint8_t g = uint8_t(v);
            EXPECT_EQ(Saturated({g, g, g}, level), (std::array<int, 3>{v, v, v}));
        }
    }
    Picture pic = NoisePicture(61, 17, 9);
    OwnedBitmap b(pic, 0);
    ASSERT_EQ(IL_ChangeBitmapSaturation(b.get(), 0), IL_OK);
    for (int32_t y = 0; y < 17; ++y) {
        for (int32_t i = 0; i < 61 * 3; ++i) {
            int before = pic.bytes[y * pic.rowBytes + i], after = b->pBits[y * b->nRowBytes + i];
            // Over noise, level 0 may lower a sample by at most one and never raises one.
            ASSERT_TRUE(after == before || after == before - 1) << before << " " << after;
        }
    }
}

// The library's conversion pair must match the reference exactly on a coarse grid. Chroma is
// scaled by 1.37 and capped at 255 so that HslToRgb is also tested on values the round trip does
// not produce.
TEST(ImgLibSaturation, ConversionPairMatchesTheReference) {
    for (int r = 0; r < 256; r += 5) {
        for (int g = 0; g < 256; g += 3) {
            for (int b = 0; b < 256; b += 7) {
                double H, C, L, rH, rC, rL;
                RGBtoHSL(r, g, b, &H, &C, &L);
                ref::RgbToHsl(r, g, b, rH, rC, rL);
                ASSERT_EQ(H, rH);
                ASSERT_EQ(C, rC);
                ASSERT_EQ(L, rL);
                uint8_t o[3], e[3];
                HSLtoRGB(&o[0], &o[1], &o[2], H, C * 1.37 > 255 ? 255 : C * 1.37, L);
                ref::HslToRgb(e[0], e[1], e[2], H, C * 1.37 > 255 ? 255 : C * 1.37, L);
                ASSERT_EQ(o[0], e[0]);
                ASSERT_EQ(o[1], e[1]);
                ASSERT_EQ(o[2], e[2]);
            }
        }
    }
}

TEST(ImgLibSaturation, Refusals) {
    EXPECT_EQ(IL_ChangeBitmapSaturation(nullptr, 0), -814);
    Picture pic = NoisePicture(3, 2, 1);
    OwnedBitmap b(pic, 0);
    EXPECT_EQ(IL_ChangeBitmapSaturation(b.get(), 1001), -13);
    EXPECT_EQ(IL_ChangeBitmapSaturation(b.get(), -1001), -13);
    // Only channel orders 0 and 1 are accepted; 2 and -1 are refused, as is an 8-bit bitmap.
    b->nChannelOrder = 2;
    EXPECT_EQ(IL_ChangeBitmapSaturation(b.get(), 0), -13);
    b->nChannelOrder = -1;
    EXPECT_EQ(IL_ChangeBitmapSaturation(b.get(), 0), -13);
    b->nChannelOrder = 0;
    b->nBitsPerPixel = 8;
    EXPECT_EQ(IL_ChangeBitmapSaturation(b.get(), 0), -13);
    b->nBitsPerPixel = 24;
    // The pixels must be unchanged after all the refusals above.
    EXPECT_EQ(qp40::imglib::testing::CompareSamples(pic, *b.get()), "");
    _tagBITMAPHANDLE empty{};
    empty.nBitsPerPixel = 24;
    EXPECT_EQ(IL_ChangeBitmapSaturation(&empty, 0), -13);
    // A bitmap without rows succeeds.
    b->nHeight = 0;
    EXPECT_EQ(IL_ChangeBitmapSaturation(b.get(), 500), IL_OK);
    b->nHeight = 2;
}

}  // namespace
