// The photo library with files the tests make: every format and sample
// layout, the eight orientations, tagged colours, hostile files, the zone
// plate's anti-aliasing, placement.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <functional>

#include "Colour.h"
#include "Decode.h"
#include "Exif.h"
#include "Orient.h"
#include "Photo.h"
#include "PhotoFixtures.h"
#include "Placement.h"
#include "Resample.h"

namespace qp40::phototest {
namespace {

using namespace qp40::photo;

// Builds a request for a page of width x height dots with the given scaling; every other
// PrintRequest field keeps its default, which the placement test overrides for
// orientationRequested.
PrintRequest Page(int width, int height, Scaling scaling = Scaling::kFit) {
    PrintRequest r;
    r.pageWidth = width;
    r.pageHeight = height;
    r.scaling = scaling;
    return r;
}

// A returned PhotoError that converts to true is a failure: it is recorded with its message, but
// the page is still returned so the caller's own checks run and report too.
RgbImage Render(const Bytes& file, const PrintRequest& r) {
    RgbImage page;
    const PhotoError e = RenderPhoto(file.data(), file.size(), r, page);
    EXPECT_FALSE(e) << e.message;
    return page;
}

// Compares sample by sample and returns the largest absolute difference; images with different
// sample counts return 256, one more than any two 0..255 samples can differ, so a size mismatch
// fails any bound such as <= 2.
int MaxDifference(const RgbImage& a, const RgbImage& b) {
    if (a.pixels.size() != b.pixels.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    return worst;
}

// --- EXIF ------------------------------------------------------------------

TEST(Exif, EveryOrientationInBothByteOrders) {
    // Covers each of the eight orientation values in big-endian ("MM") and little-endian ("II")
    // blocks; each block is read both bare and behind the six-byte "Exif\0\0" header, so the
    // reader must accept both forms.
    for (int o = 1; o <= 8; ++o) {
        for (bool big : {true, false}) {
            const Bytes b = ExifBlock(o, big);
            EXPECT_EQ(ExifOrientation(b.data(), b.size()), o) << o << (big ? " MM" : " II");
            Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
            prefixed.insert(prefixed.end(), b.begin(), b.end());
            EXPECT_EQ(ExifOrientation(prefixed.data(), prefixed.size()), o);
        }
    }
}

// Each damaged block must read as 1, upright, rather than fail or read past its end. The patched
// offsets follow ExifBlock's default layout, where byte 3 holds the 42 and byte 7 the low byte of
// the IFD offset. "value 9" and "value 0" lie outside 1..8, and a LONG-typed entry must not be
// taken for the orientation.
TEST(Exif, MalformedBlocksAreUpright) {
    const Bytes good = ExifBlock(6);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"short", Bytes(good.begin(), good.begin() + 5)},
        {"entry cut", Bytes(good.begin(), good.begin() + 16)},
        {"no byte order", [&] { Bytes b = good; b[0] = 'X'; return b; }()},
        {"no 42", [&] { Bytes b = good; b[3] = 43; return b; }()},
        {"IFD past end", [&] { Bytes b = good; b[7] = 200; return b; }()},
        {"IFD offset huge", [&] { Bytes b = good; b[4] = 0xFF; return b; }()},
        {"count past end", [&] { Bytes b = good; b[8] = 0xFF; b[11] = 0x13; return b; }()},
        {"value 9", ExifBlock(9)},
        {"value 0", ExifBlock(0)},
        {"type LONG", [&] { Bytes b = good; b[13] = 4; return b; }()},
    };
    for (const Case& c : cases) EXPECT_EQ(ExifOrientation(c.bytes.data(), c.bytes.size()), 1) << c.name;
}

// --- Orientation -----------------------------------------------------------

TEST(Orientation, ComposedCodesAreTheTwoPassesInOne) {
    // The 18 samples i * 13 run from 0 to 221 with no wrap, so every sample differs and any
    // misplaced pixel changes the bytes; a 3 x 2 picture also has unequal sides, so a missing
    // width/height swap shows in the width check.
    RgbImage base{3, 2, {}};
    for (int i = 0; i < 18; ++i) base.pixels.push_back(uint8_t(i * 13));
    // Checks all 64 pairs: applying a and then b must give the same pixels and size as applying
    // ComposeOrientation(a, b) once.
    for (int a = 1; a <= 8; ++a) {
        for (int b = 1; b <= 8; ++b) {
            RgbImage twice = base, once = base;
            ApplyOrientation(twice, a);
            ApplyOrientation(twice, b);
            ApplyOrientation(once, ComposeOrientation(a, b));
            EXPECT_EQ(once.pixels, twice.pixels) << a << " then " << b;
            EXPECT_EQ(once.width, twice.width);
        }
    }
}

// The same upright picture stored in each of the eight orientations prints
// as the upright picture: exactly (within resampling's rounding) from PNG,
// within 2 levels over each quadrant from JPEG.
TEST(Orientation, EveryStoredOrientationPrintsUpright) {
    // 480 x 320 onto a 240 x 160 page keeps the 3:2 shape at half size. Both references are
    // rendered from the untagged upright picture, one as PNG and one as a full-chroma JPEG.
    const RgbImage upright = Quadrants(480, 320);
    const PrintRequest r = Page(240, 160);
    PngOptions plain;
    const RgbImage reference = Render(EncodePng(upright, plain), r);
    JpegOptions jpegPlain;
    jpegPlain.fullChroma = true;
    const RgbImage jpegReference = Render(EncodeJpeg(upright, jpegPlain), r);
    for (int o = 1; o <= 8; ++o) {
        // StoreForOrientation stores the picture so that tag o turns it back upright; the tag is
        // written into both the PNG and the JPEG.
        const RgbImage stored = StoreForOrientation(upright, o);
        PngOptions png;
        png.orientation = o;
        EXPECT_LE(MaxDifference(Render(EncodePng(stored, png), r), reference), 2) << "PNG " << o;
        JpegOptions jpeg;
        jpeg.orientation = o;
        jpeg.fullChroma = true;
        const RgbImage printed = Render(EncodeJpeg(stored, jpeg), r);
        for (int q = 0; q < 4; ++q) {
            // q = 0..3 gives x of 30 or 150 and y of 20 or 100. Each 60 x 40 window sits in the
            // middle of its 120 x 80 quadrant, 30 and 20 pixels from the quadrant's edges.
            const int x = (q % 2) * 120 + 30, y = (q / 2) * 80 + 20;
            const auto got = Mean(printed, x, y, 60, 40), want = Mean(jpegReference, x, y, 60, 40);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2.0) << "JPEG " << o << " quadrant " << q;
        }
        // The white dot stays in the top left quadrant.
        EXPECT_GT(Mean(printed, 240 / 16 + 3, 160 / 16 + 3, 6, 4)[2], 200) << "JPEG " << o;
    }
}

// --- Formats and sample layouts --------------------------------------------

struct FormatCase {
    const char* name;
    // Builds the file's bytes when called, so each case is encoded only when the test reaches it.
    std::function<Bytes()> make;
    std::array<uint8_t, 3> left;   // expected colour in the left half
    std::array<uint8_t, 3> right;  // and in the right half
    // Allowed distance per channel in levels; the check adds half a level to it.
    int tolerance;
};

// One colour on a 1 x 1 chart grid; the 64 x 48 default is the test page's size.
RgbImage Flat(std::array<uint8_t, 3> c, int w = 64, int h = 48) {
    return Chart(w, h, 1, 1, {c});
}

// For the alpha cases the left half is expected in the colour itself and the right half blended
// over white at alpha 128; every other case expects one colour in both halves.
std::vector<FormatCase> FormatCases() {
    const std::array<uint8_t, 3> c = {200, 120, 40};
    const std::array<uint8_t, 3> g = {120, 120, 120};
    // alpha 128 over white: v * 128 / 255 + 255 * 127 / 255, rounded
    auto over = [](uint8_t v) { return uint8_t((v * 128 + 255 * 127 + 127) / 255); };
    // The CMYK case's expected red is (255 - 51) * (255 - 26) / 255 = 204 * 229 / 255 = 183.2,
    // which rounds to 183; its blue is 255 * 229 / 255 = 229.
    return {
        {"png rgb8", [=] { return EncodePng(Flat(c)); }, c, c, 0},
        {"png rgb16", [=] { PngOptions o; o.bitDepth = 16; return EncodePng(Flat(c), o); }, c, c, 0},
        {"png grey8", [=] { PngOptions o; o.grey = true; return EncodePng(Flat(c), o); }, g, g, 0},
        {"png grey16", [=] { PngOptions o; o.grey = true; o.bitDepth = 16; return EncodePng(Flat(c), o); }, g, g, 0},
        {"png palette", [=] { PngOptions o; o.palette = true; return EncodePng(Flat(c), o); }, c, c, 0},
        {"png rgba8", [=] { PngOptions o; o.alpha = true; return EncodePng(Flat(c), o); }, c,
         {over(200), over(120), over(40)}, 0},
        {"png rgba16", [=] { PngOptions o; o.alpha = true; o.bitDepth = 16; return EncodePng(Flat(c), o); }, c,
         {over(200), over(120), over(40)}, 1},
        {"png grey alpha", [=] { PngOptions o; o.alpha = true; o.grey = true; return EncodePng(Flat(c), o); }, g,
         {over(120), over(120), over(120)}, 0},
        {"jpeg rgb", [=] { JpegOptions o; o.quality = 100; return EncodeJpeg(Flat(c), o); }, c, c, 2},
        {"jpeg grey", [=] { return EncodeGreyJpeg(Flat(c)); }, g, g, 1},
        // Ink 20 % C, 60 % M, 0 Y, 10 % K: (255 - ink) (255 - K) / 255.
        {"jpeg cmyk adobe", [] { return EncodeCmykJpeg(64, 48, {51, 153, 0, 26}); },
         {183, 92, 229}, {183, 92, 229}, 1},
        {"heif", [=] { return EncodeHeif(Flat(c)); }, c, c, 3},
    };
}

TEST(Formats, EverySampleLayoutDecodesToItsColours) {
    // An assertion, not a skip: with no HEVC encoder the whole test fails instead of silently
    // dropping the heif case.
    ASSERT_TRUE(CanEncodeHeif()) << "libheif has no HEVC encoder: install libheif's x265 plugin";
    for (const FormatCase& f : FormatCases()) {
        const RgbImage page = Render(f.make(), Page(64, 48));
        // Windows at x 4..23 and 40..59, rows 4..43, each sit inside one half of the 64-wide page,
        // clear of the join at x = 32 and of the borders.
        const auto left = Mean(page, 4, 4, 20, 40), right = Mean(page, 40, 4, 20, 40);
        for (int ch = 0; ch < 3; ++ch) {
            // The extra 0.5 leaves room for averaging a window against integer expected colours.
            EXPECT_NEAR(left[ch], f.left[ch], f.tolerance + 0.5) << f.name << " left " << ch;
            EXPECT_NEAR(right[ch], f.right[ch], f.tolerance + 0.5) << f.name << " right " << ch;
        }
    }
}

// --- Colour ----------------------------------------------------------------

const std::vector<std::array<uint8_t, 3>> kChartColours = {
    {255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {255, 255, 0},  {0, 255, 255}, {255, 0, 255},
    {200, 150, 100}, {90, 160, 220}, {40, 40, 40},   {128, 128, 128}, {230, 200, 180}, {20, 120, 60},
};

// Tagged charts print as LittleCMS converts their numbers; untagged, and
// with a profile that is not one, the numbers print as they are.
TEST(Colour, TaggedChartsPrintAsLittleCmsConvertsThem) {
    // A 4 x 3 grid of 60 x 40 patches, one per chart colour.
    const RgbImage chart = Chart(240, 120, 4, 3, kChartColours);
    struct Case {
        const char* name;
        Bytes icc;
        bool tagged;
    };
    // 600 bytes with the ICC signature "acsp" at offset 36, where a profile header carries it, so
    // the data passes a signature check but is no usable profile.
    Bytes garbage(600, 0x5A);
    std::memcpy(garbage.data() + 36, "acsp", 4);
    const std::vector<Case> cases = {{"Adobe RGB", AdobeRgbProfile(), true},
                                     {"Display P3", DisplayP3Profile(), true},
                                     {"untagged", {}, false},
                                     {"malformed profile", garbage, false}};
    for (const Case& c : cases) {
        PngOptions png;
        png.icc = c.icc;
        JpegOptions jpeg;
        jpeg.icc = c.icc;
        jpeg.quality = 100;
        jpeg.fullChroma = true;
        // libpng writes no malformed profile: that case goes in a JPEG only.
        std::vector<Bytes> files = {EncodeJpeg(chart, jpeg)};
        // The malformed profile is tested only in the JPEG; tagged and untagged charts are also
        // tested as PNG.
        if (c.tagged || c.icc.empty()) files.push_back(EncodePng(chart, png));
        for (const Bytes& file : files) {
            const RgbImage page = Render(file, Page(240, 120));
            for (size_t i = 0; i < kChartColours.size(); ++i) {
                // Patch i lies at column i % 4 and row i / 4; the 20 x 16 window starts 20 and 12
                // pixels into its 60 x 40 patch, which centres it. For example, i = 6 gives x =
                // 140 and y = 52.
                const int x = int(i % 4) * 60 + 20, y = int(i / 4) * 40 + 12;
                // For tagged files the expected colour is LittleCMS's own conversion of the chart
                // number, so the comparison does not depend on constants written into the test.
                const auto want = c.tagged ? ToSrgbByLcms(c.icc, kChartColours[i]) : kChartColours[i];
                const auto got = Mean(page, x, y, 20, 16);
                for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 2.0) << c.name << " patch " << i;
            }
        }
    }
}

TEST(Colour, AProfileOfAnotherColourSpaceIsIgnored) {
    // A grey-space profile on an RGB picture must be ignored, so the chart's numbers print
    // unchanged within one level.
    const Bytes icc = GreyProfile();
    // libpng refuses to write it: a JPEG carries it.
    JpegOptions o;
    o.icc = icc;
    o.quality = 100;
    const RgbImage chart = Chart(64, 48, 1, 1, {{200, 100, 50}});
    const auto got = Mean(Render(EncodeJpeg(chart, o), Page(64, 48)), 8, 8, 48, 32);
    // The first pixel's three samples are the chart colour, 200, 100 and 50.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], chart.pixels[c], 1.0);
}

// --- Hostile files ---------------------------------------------------------

// A PNG of only a signature and an IHDR claiming width x height.
Bytes PngHeader(uint32_t width, uint32_t height) {
    // Signature, chunk length 13 and "IHDR", followed by big-endian width and height and then bit
    // depth 8, colour type 2 (RGB) and zero compression, filter and interlace. No IDAT or IEND
    // follows, so only the claimed size can cause trouble.
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height}) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
    }
    b.insert(b.end(), {8, 2, 0, 0, 0});
    // The PNG chunk CRC covers the type and data, 4 + 13 = 17 bytes starting at offset 12.
    const uLong crc = crc32(0, b.data() + 12, 17);
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(crc >> s));
    return b;
}

// A small JPEG whose frame header claims width x height.
Bytes JpegClaiming(uint16_t width, uint16_t height) {
    // Rewrites the height and width in the first 0xFF 0xC0 (baseline SOF) header, which sit after
    // its two length bytes and one precision byte. The bound i + 8 < size keeps b[i + 8] inside
    // the file, and if no such marker is found the bytes come back unchanged.
    Bytes b = EncodeJpeg(Flat({1, 2, 3}, 16, 16));
    for (size_t i = 0; i + 8 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = uint8_t(height >> 8), b[i + 6] = uint8_t(height);
            b[i + 7] = uint8_t(width >> 8), b[i + 8] = uint8_t(width);
            break;
        }
    }
    return b;
}

// Every case must return an error and leave the page empty. The "damaged data" case flips every
// seventh byte from offset 60 to 20 bytes before the end, so the start and the tail stay intact.
TEST(Hostile, DamagedAndHugeFilesAreRefusedWithAMessage) {
    const Bytes jpeg = EncodeJpeg(Quadrants(200, 100));
    const Bytes png = EncodePng(Quadrants(200, 100));
    const Bytes heif = EncodeHeif(Quadrants(64, 64));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"not a photo", Bytes(100, 'x')},
        {"jpeg truncated", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"jpeg header only", Bytes(jpeg.begin(), jpeg.begin() + 20)},
        {"png truncated", Bytes(png.begin(), png.begin() + png.size() / 2)},
        {"heif truncated", Bytes(heif.begin(), heif.begin() + heif.size() / 2)},
        {"png 65000 x 65000", PngHeader(65000, 65000)},
        {"png 30000 x 30000", PngHeader(30000, 30000)},
        {"jpeg 65000 x 65000", JpegClaiming(65000, 65000)},
        {"jpeg 30000 x 30000 bomb", JpegClaiming(30000, 30000)},
        {"png damaged data", [&] { Bytes b = png; for (size_t i = 60; i < b.size() - 20; i += 7) b[i] ^= 0x55; return b; }()},
    };
    for (const Case& c : cases) {
        RgbImage page;
        const PhotoError e = RenderPhoto(c.bytes.data(), c.bytes.size(), Page(300, 200), page);
        EXPECT_TRUE(e) << c.name;
        EXPECT_TRUE(page.pixels.empty()) << c.name;
    }
}

// --- Anti-aliasing ---------------------------------------------------------

// The 24-megapixel zone plate on the 6 x 4 sheet at 300 dpi: flat grey where
// the rings are finer than the print's dots, the rings kept in the centre.
const Bytes& ZonePlateJpeg() {
    // A function-local static, so the 6000 x 4000 picture is encoded once and both zone plate
    // tests use the same file.
    static const Bytes file = [] {
        JpegOptions o;
        o.quality = 95;
        o.fullChroma = true;
        return EncodeJpeg(ZonePlate(6000, 4000), o);
    }();
    return file;
}

TEST(ZonePlate, FineRingsBecomeFlatAndCoarseRingsStay) {
    const Bytes& file = ZonePlateJpeg();
    const RgbImage page = Render(file, Page(1844, 1240));
    // The centre's coarse rings must survive with a spread of at least 70; 922 and 620 are half of
    // the page's 1844 and 1240.
    EXPECT_GE(Spread(page, 922 - 20, 620 - 20, 40, 40), 70);
    // Around the corners the rings are three times finer than the dots.
    for (auto [x, y] : {std::pair{40, 40}, {1764, 40}, {40, 1160}, {1764, 1160}, {922, 20}}) {
        EXPECT_LE(Spread(page, x, y, 40, 40), 8) << x << "," << y;
    }
}

// A print 0.45 times the photo's size: DCT scaling adds no aliasing to what
// full-size decoding prints (scaled by 1/2, 1.11 pixels a dot, the corners'
// spread was 14 against 4).
TEST(ZonePlate, DctScalingAddsNoAliasing) {
    const Bytes& file = ZonePlateJpeg();
    // 2700 x 1800 is 0.45 of 6000 x 4000 in each direction.
    const PrintRequest r = Page(2700, 1800);
    const RgbImage scaled = Render(file, r);

    // The comparison print skips DCT scaling: a default hint decodes at full size, and then the
    // same conversion, placement and resampling steps run by hand.
    DecodedPhoto decoded;
    ASSERT_FALSE(DecodeJpeg(file.data(), file.size(), DecodeHint{}, decoded));
    RgbImage photo;
    ToSrgb(decoded, photo);
    const Placement p = PlacePhoto(photo.width, photo.height, 0, r);
    // These asserts make sure the hand-made print covers exactly the same page area as the
    // rendered one before spreads are compared.
    ASSERT_EQ(p.width, 2700);
    ASSERT_EQ(p.height, 1800);
    RgbImage full{2700, 1800, Samples(2700 * 1800 * 3)};
    Resample(photo, p.source, p.width, p.height, full.pixels.data(), 2700 * 3);
    for (auto [x, y] : {std::pair{60, 60}, {2600, 60}, {60, 1700}, {2600, 1700}, {1330, 30}}) {
        // At each corner and at the top middle, DCT scaling may raise the spread by at most 2
        // levels over the full-size decode.
        EXPECT_LE(Spread(scaled, x, y, 40, 40), Spread(full, x, y, 40, 40) + 2) << x << "," << y;
    }
}

// --- Resampling and placement ----------------------------------------------

TEST(Resample, FlatStaysFlatAndThreadsChangeNoByte) {
    // Reductions, enlargements and pictures narrower than a vector of taps.
    const std::vector<std::array<int, 4>> sizes = {
        {333, 211, 100, 70}, {1, 1, 5, 4}, {3, 2, 40, 30}, {7, 500, 3, 20}, {40, 3, 700, 2}};
    // Each entry is source width and height and then output width and height; they cover
    // reductions, enlargements and single-pixel or very thin sources.
    for (auto [w, h, ow, oh] : sizes) {
        const RgbImage flat = Flat({17, 128, 250}, w, h);
        RgbImage out{ow, oh, Samples(size_t(ow) * oh * 3)};
        Resample(flat, {0, 0, double(w), double(h)}, ow, oh, out.pixels.data(), size_t(ow) * 3);
        // Exact equality: a flat colour must come out byte for byte, so weights and rounding may
        // not drift even by one level, including at the edges.
        EXPECT_EQ(out.pixels, Flat({17, 128, 250}, ow, oh).pixels) << w << "x" << h;
    }

    const RgbImage zone = ZonePlate(900, 600);
    std::vector<uint8_t> one(250 * 3 * 170), two(one.size());
    // A fractional source window offset by (10.5, 20.25), resampled once with 1 and once with 2 as
    // the last argument, which this test's name treats as the thread count; the bytes must be
    // identical.
    Resample(zone, {10.5, 20.25, 800, 550}, 250, 170, one.data(), 750, 1);
    Resample(zone, {10.5, 20.25, 800, 550}, 250, 170, two.data(), 750, 2);
    EXPECT_EQ(one, two);
}

// Rows handed over one by one give the whole picture's bytes; a source that
// fails stops the resample.
TEST(Resample, RowByRowGivesTheWholePicturesBytes) {
    const RgbImage zone = ZonePlate(900, 600);
    const size_t stride = 900 * 3;
    std::vector<uint8_t> whole(250 * 3 * 170), rows(whole.size());
    Resample(zone, {10.5, 20.25, 800, 550}, 250, 170, whole.data(), 750, 2);
    int next = 0;
    // ResampleRows pulls source rows on demand through this callback, which copies row next of the
    // zone plate and counts the request.
    const auto copyRow = [&](uint8_t* row) {
        std::memcpy(row, zone.pixels.data() + stride * next++, stride);
        return true;
    };
    EXPECT_TRUE(ResampleRows(900, 600, copyRow, {10.5, 20.25, 800, 550}, 250, 170, rows.data(), 750));
    EXPECT_EQ(rows, whole);
    // The resampler must never ask for more rows than the 600 the source has.
    EXPECT_LE(next, 600);

    next = 0;
    // Once 100 rows have been handed over, next stays at 100 because copyRow is short-circuited,
    // so every later request returns false and the whole call must report failure.
    const auto failAt100 = [&](uint8_t* row) { return next < 100 && copyRow(row); };
    EXPECT_FALSE(ResampleRows(900, 600, failAt100, {0, 0, 900, 600}, 250, 170, rows.data(), 750));
}

// All cases use a 1800 x 1200 page. For "fit square", 1000 x 1000 fits as 1200 x 1200 and is
// centred at x = (1800 - 1200) / 2 = 300. For "none at 72 ppi", 144 x 72 pixels are 2 x 1 inches,
// which is 600 x 300 dots, centred at (600, 450).
TEST(Placement, ScalingTurnAndOrientationRequested) {
    struct Case {
        const char* name;
        int w, h;
        Scaling scaling;
        int requested;
        Placement want;  // turn, x, y, width, height (source window checked apart)
    };
    const std::vector<Case> cases = {
        {"fit 3:2 on 1800x1200", 3000, 2000, Scaling::kFit, 0, {1, 0, 0, 1800, 1200, {}}},
        {"fit square", 1000, 1000, Scaling::kFit, 0, {1, 300, 0, 1200, 1200, {}}},
        {"fill square", 1000, 1000, Scaling::kFill, 0, {1, 0, 0, 1800, 1200, {}}},
        {"auto square fits", 1000, 1000, Scaling::kAuto, 0, {1, 300, 0, 1200, 1200, {}}},
        {"auto 16:10 fills", 1600, 1000, Scaling::kAuto, 0, {1, 0, 0, 1800, 1200, {}}},
        {"portrait turned", 2000, 3000, Scaling::kFit, 0, {8, 0, 0, 1800, 1200, {}}},
        {"portrait requested", 2000, 3000, Scaling::kFit, 3, {1, 500, 0, 800, 1200, {}}},
        {"landscape requested", 3000, 2000, Scaling::kFit, 4, {8, 500, 0, 800, 1200, {}}},
        {"reverse landscape", 3000, 2000, Scaling::kFit, 5, {6, 500, 0, 800, 1200, {}}},
        {"reverse portrait", 3000, 2000, Scaling::kFit, 6, {3, 0, 0, 1800, 1200, {}}},
        {"none at 72 ppi", 72 * 2, 72, Scaling::kNone, 0, {1, 600, 450, 600, 300, {}}},
    };
    for (const Case& c : cases) {
        PrintRequest r = Page(1800, 1200, c.scaling);
        r.orientationRequested = c.requested;
        const Placement p = PlacePhoto(c.w, c.h, 0, r);
        EXPECT_EQ(p.turn, c.want.turn) << c.name;
        EXPECT_EQ(p.x, c.want.x) << c.name;
        EXPECT_EQ(p.y, c.want.y) << c.name;
        EXPECT_EQ(p.width, c.want.width) << c.name;
        EXPECT_EQ(p.height, c.want.height) << c.name;
    }
    // Fill crops the middle of the photo: a square's middle two thirds in height.
    const Placement fill = PlacePhoto(900, 900, 0, Page(1800, 1200, Scaling::kFill));
    EXPECT_DOUBLE_EQ(fill.source.x, 0);
    EXPECT_DOUBLE_EQ(fill.source.y, 150);
    EXPECT_DOUBLE_EQ(fill.source.height, 600);
}

// The scale M/8 is the smallest that keeps 1.5 pixels a dot: finer ones let
// the scaled IDCT's aliasing into the print (the zone plate test).
TEST(Decode, DctScaleIsTheSmallestThatKeepsThePrintsDetail) {
    // Each pair gives the print's dots per source pixel and the expected scale in eighths. For
    // 0.45, 6/8 gives 0.75 / 0.45 = 1.67 pixels a dot but 5/8 gives only 1.39, so 6 is chosen; 0.5
    // reaches exactly 1.5 at 6/8. Zero, enlargements and the default hint all give 8, and the
    // smallest scale is 1.
    const std::vector<std::tuple<double, int>> cases = {
        {2.0, 8}, {1.0, 8}, {0.6, 8}, {0.5, 6}, {0.45, 6}, {0.4, 5}, {0.35, 5}, {0.307, 4},
        {0.25, 3}, {0.2, 3}, {0.125, 2}, {0.083, 1}, {0.01, 1}, {0.0, 8}};
    for (auto [dots, want] : cases) {
        DecodeHint hint;
        // The init-capture copies dots because a structured binding cannot be captured directly
        // before C++20; the three int arguments are ignored.
        hint.dotsPerPixel = [dots = dots](int, int, int) { return dots; };
        EXPECT_EQ(DctEighths(6000, 4000, 1, hint), want) << dots;
    }
    EXPECT_EQ(DctEighths(6000, 4000, 1, DecodeHint{}), 8);
}

}  // namespace
}  // namespace qp40::phototest
