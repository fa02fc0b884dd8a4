// The photo buffer's pipeline: order and conditions of the steps, checked
// against the image library's own operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <lcms2.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FilterTestSupport.h"
#include "IccProfiles.h"
#include "ImgLibKernels.h"
#include "PhotoImageBuffer.h"
#include "PhotoPrinterDeviceQP40.h"

namespace {

// Passed as the structure size to every library call that creates, separates or merges a bitmap.
constexpr int32_t kSize = sizeof(_tagBITMAPHANDLE);

// Bytes per row of a 24-bit picture, rounded up to a multiple of four. For example, w = 37 gives
// (888 + 31) / 32 = 28 words, which is 112 bytes: 111 bytes of pixels and one byte of padding.
int64_t Row24(int64_t w) {
    return ((w * 24 + 31) / 32) * 4;
}

// A page buffer as the page loop hands it over (the buffer changes hands).
unsigned char* PageBuffer(const std::vector<unsigned char>& pixels) {
    auto* b = static_cast<unsigned char*>(GlobalAlloc(0, pixels.size()));
    std::memcpy(b, pixels.data(), pixels.size());
    return b;
}

// Only the w * 3 pixel bytes of each row are random, and the padding stays zero. The same seed
// always gives the same picture, because mt19937 is deterministic. Each byte keeps the low eight
// bits of a draw.
std::vector<unsigned char> RandomPicture(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> p(static_cast<size_t>(Row24(w) * h), 0);
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w * 3; ++i) p[y * Row24(w) + i] = static_cast<unsigned char>(rng());
    }
    return p;
}

// The buffer with every step off and the 6 x 4 medium loaded.
struct Buffer {
    // The device entry gets medium before b.Alloc reads it, so this order must stay. Border and
    // ICC are then turned off, and each test turns on only the steps it checks.
    Buffer() {
        DeviceEntry_QP40 d;
        d.SetMediaInfo(medium, 3, 1.53);
        b.Alloc(medium);
        b.border = false;
        b.icm = false;
    }
    // A fresh page buffer is made on each call, so the caller's vector stays unchanged and can
    // serve as the expected input.
    _tagBITMAPHANDLE* Process(const std::vector<unsigned char>& pixels, int w, int h) {
        return b.ColorProcess(PageBuffer(pixels), w, h, 0);
    }
    DeviceMediaBufferInfo medium;
    PhotoImageBuffer b;
};

// Tone done the long way with the library: separation, gamma, intensity and
// contrast per plane, merge, then the saturation round trip at level 0.
void LibraryTone(std::vector<unsigned char>& pixels, int w, int h, const int32_t (&gamma)[3],
                 const int32_t (&intensity)[3], const int32_t (&contrast)[3],
                 _tagBITMAPHANDLE& merged) {
    // On any failed ASSERT this function returns at once, and the calling test goes on without a
    // merged bitmap.
    _tagBITMAPHANDLE pic{};
    ASSERT_EQ(IL_CreateBitmap(&pic, kSize, 2, w, h, 24, 1, nullptr, 4, pixels.data(),
                              static_cast<int64_t>(pixels.size())),
              IL_OK);
    // Each tone step runs on all three planes before the next step starts, which gives the order
    // gamma, then intensity, then contrast.
    _tagBITMAPHANDLE p[3] = {};
    _tagBITMAPHANDLE* planes[3] = {&p[0], &p[1], &p[2]};
    ASSERT_EQ(IL_ColorSeparateBitmap(&pic, planes, kSize, 0), IL_OK);
    for (int i = 0; i < 3; ++i) IL_GammaCorrectBitmap(planes[i], static_cast<uint32_t>(gamma[i]));
    for (int i = 0; i < 3; ++i) IL_ChangeBitmapIntensity(planes[i], intensity[i]);
    for (int i = 0; i < 3; ++i) IL_ChangeBitmapContrast(planes[i], contrast[i]);
    ASSERT_EQ(IL_ColorMergeBitmap(&merged, planes, kSize, 0), IL_OK);
    ASSERT_EQ(IL_ChangeBitmapSaturation(&merged, 0), IL_OK);
    // Only the planes are freed here; merged belongs to the caller, who must free it with
    // IL_FreeBitmap.
    for (auto* plane : planes) IL_FreeBitmap(plane);
}

// The output has its own row stride, so input and output are indexed separately. Padding bytes are
// never compared.
TEST(ColorProcess, AllOffOnlyTheSaturationRoundTripLowersBytesByOne) {
    const int w = 37, h = 23;
    const std::vector<unsigned char> in = RandomPicture(w, h, 1);
    Buffer buf;
    _tagBITMAPHANDLE* out = buf.Process(in, w, h);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->nWidth, w);
    ASSERT_EQ(out->nHeight, h);
    EXPECT_EQ(out->nBitsPerPixel, 24);
    EXPECT_EQ(out->nChannelOrder, 1);
    EXPECT_NE(out->hMemory, nullptr);
    int lowered = 0;
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w * 3; ++i) {
            const int a = in[y * Row24(w) + i], b = out->pBits[y * out->nRowBytes + i];
            // Each byte must be unchanged or exactly one lower. Requiring at least one lowered
            // byte shows that the saturation round trip really ran.
            ASSERT_TRUE(b == a || b == a - 1) << y << "," << i;
            lowered += b != a;
        }
    }
    EXPECT_GT(lowered, 0);
    ReleasePicture(out);
}

TEST(ColorProcess, ToneEqualsSeparationToneAndMergeOfTheLibrary) {
    const int w = 41, h = 17;
    const std::vector<unsigned char> in = RandomPicture(w, h, 2);
    Buffer buf;
    // Setting saturation to 0 matches the fixed level 0 that LibraryTone applies after merging.
    buf.b.colorAdjustment = true;
    const int32_t gamma[3] = {150, 70, 100}, intensity[3] = {40, -30, 0},
                  contrast[3] = {-200, 300, 50};
    std::memcpy(buf.b.gamma, gamma, sizeof gamma);
    std::memcpy(buf.b.intensity, intensity, sizeof intensity);
    std::memcpy(buf.b.contrast, contrast, sizeof contrast);
    buf.b.saturation = 0;
    _tagBITMAPHANDLE* out = buf.Process(in, w, h);
    ASSERT_NE(out, nullptr);

    // The same steps done the long way with the library.
    std::vector<unsigned char> copy = in;
    _tagBITMAPHANDLE merged{};
    LibraryTone(copy, w, h, gamma, intensity, contrast, merged);
    // Each bitmap is read with its own nRowBytes, and only the w * 3 pixel bytes of each row are
    // compared.
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(0, std::memcmp(out->pBits + y * out->nRowBytes,
                                 merged.pBits + y * merged.nRowBytes, w * 3))
            << "row " << y;
    }
    IL_FreeBitmap(&merged);
    ReleasePicture(out);
}

// The ICC step and the tone step run as one pass: the bytes are still
// LittleCMS's conversion followed by the library's tone operations, in
// every loop variant.
TEST(ColorProcess, IccThenToneEqualsLittleCmsThenTheLibrarysTone) {
    const int w = 41, h = 17;
    const std::vector<unsigned char> in = RandomPicture(w, h, 3);
    // The process id in the name keeps test processes that run at the same time from sharing one
    // profile file.
    const std::string profile =
        std::filesystem::temp_directory_path() / ("qp40-icc-tone-" + std::to_string(getpid()) + ".icc");
    ASSERT_TRUE(qp40::testing::WriteLutProfileV2(profile));
    const int32_t gamma[3] = {150, 70, 100}, intensity[3] = {40, -30, 0},
                  contrast[3] = {-200, 300, 50};

    // LittleCMS's conversion, then the library's tone on the planes.
    std::vector<unsigned char> copy = in;
    cmsHTRANSFORM lcms = qp40::testing::LittleCmsTransform(profile);
    ASSERT_NE(lcms, nullptr);
    // The conversion runs in place, row by row, with the padded stride on both sides. The padding
    // bytes are not part of the w pixels of each row.
    cmsDoTransformLineStride(lcms, copy.data(), copy.data(), w, h, Row24(w), Row24(w), 0, 0);
    cmsDeleteTransform(lcms);
    _tagBITMAPHANDLE merged{};
    LibraryTone(copy, w, h, gamma, intensity, contrast, merged);

    using qp40::imglib::kernels::Isa;
    // The expected bytes are computed once, before the loop. Variants the CPU cannot run are
    // skipped, so a machine with only the baseline checks a single pass.
    for (Isa isa : {Isa::kBaseline, Isa::kAvx2, Isa::kAvx512, Isa::kNeon}) {
        if (!qp40::imglib::kernels::IsaSupported(isa)) continue;
        qp40::imglib::kernels::UseIsa(isa);
        // A new buffer for each variant keeps state from the previous pass out of the result.
        Buffer buf;
        buf.b.icm = true;
        buf.b.iccProfile = profile;
        buf.b.colorAdjustment = true;
        std::memcpy(buf.b.gamma, gamma, sizeof gamma);
        std::memcpy(buf.b.intensity, intensity, sizeof intensity);
        std::memcpy(buf.b.contrast, contrast, sizeof contrast);
        buf.b.saturation = 0;
        _tagBITMAPHANDLE* out = buf.Process(in, w, h);
        ASSERT_NE(out, nullptr);
        for (int y = 0; y < h; ++y) {
            ASSERT_EQ(0, std::memcmp(out->pBits + y * out->nRowBytes,
                                     merged.pBits + y * merged.nRowBytes, w * 3))
                << "variant " << static_cast<int>(isa) << " row " << y;
        }
        ReleasePicture(out);
    }
    IL_FreeBitmap(&merged);
    std::filesystem::remove(profile);
}

// Only the first byte of each pixel is set, to y * 10 + x. For example, output (0, 0) must be
// input row 1, column 0, which is 10, and output (2, 1) must be input row 0, column 2, which is 2.
TEST(ColorProcess, RotationTurnsCounterClockwise) {
    const int w = 3, h = 2;
    std::vector<unsigned char> in(static_cast<size_t>(Row24(w) * h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            in[y * Row24(w) + x * 3] = static_cast<unsigned char>(y * 10 + x);
    }
    Buffer buf;
    buf.b.paperRotate = true;
    _tagBITMAPHANDLE* out = buf.Process(in, w, h);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->nWidth, 2);
    ASSERT_EQ(out->nHeight, 3);
    // Output (r, c) = input (h - 1 - c, r).
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(out->pBits[r * out->nRowBytes + c * 3], (h - 1 - c) * 10 + r)
                << r << "," << c;
        }
    }
    ReleasePicture(out);
}

TEST(ColorProcess, ResolutionFit) {
    // The table, read on an 8 x 6 input: mode 0 rotated gives the plain swap to 6 x 8. Mode 2
    // halves the width in both orientations (8 becomes 4, 6 becomes 3). Mode 1 keeps 8 x 6
    // unrotated but gives 3 x 16 rotated.
    const struct {
        int64_t mode;
        bool rotate;
        int w, h;
    } cases[] = {
        {1, false, 8, 6}, {1, true, 3, 16}, {2, false, 4, 6}, {2, true, 3, 8}, {0, true, 6, 8}};
    for (const auto& c : cases) {
        Buffer buf;
        buf.b.resolutionMode = c.mode;
        buf.b.paperRotate = c.rotate;
        // The same seed is used in every case, so only the mode and the rotation differ between
        // cases.
        _tagBITMAPHANDLE* out = buf.Process(RandomPicture(8, 6, 3), 8, 6);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->nWidth, c.w) << c.mode << c.rotate;
        EXPECT_EQ(out->nHeight, c.h) << c.mode << c.rotate;
        ReleasePicture(out);
    }
}

TEST(ColorProcess, BorderStripsOfAThousandRows) {
    const int w = 20, h = 1001;
    // A uniform gray of 80 keeps every scaled row at 80 whatever the filter does. Rows filled with
    // white then show up as 255.
    std::vector<unsigned char> in(static_cast<size_t>(Row24(w) * h), 80);
    Buffer buf;
    buf.b.border = true;
    _tagBITMAPHANDLE* out = buf.Process(in, w, h);
    ASSERT_NE(out, nullptr);
    // s = (1240 - 120) / 1240 in single precision: 18 x 904; the 1000-row
    // strip gives 903 rows, the 1-row strip none, the last row stays white.
    EXPECT_EQ(out->nWidth, 18);
    ASSERT_EQ(out->nHeight, 904);
    EXPECT_EQ(out->pBits[902 * out->nRowBytes], 80);
    EXPECT_EQ(out->pBits[903 * out->nRowBytes], 255);
    ReleasePicture(out);
}

// Alloc is never called, so there is no medium. With border on, the picture must still come back
// at 9 x 7.
TEST(ColorProcess, BorderWithoutMediumKeepsTheSize) {
    PhotoImageBuffer b;
    b.icm = false;
    b.border = true;
    const std::vector<unsigned char> in = RandomPicture(9, 7, 4);
    _tagBITMAPHANDLE* out = b.ColorProcess(PageBuffer(in), 9, 7, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->nWidth, 9);
    EXPECT_EQ(out->nHeight, 7);
    ReleasePicture(out);
}

// Returns null for every request, so each allocation made while this function is installed fails.
void* FailingAlloc(size_t) {
    return nullptr;
}

TEST(ColorProcess, NoMemoryGivesNoPictureAndNoLeak) {
    Buffer buf;
    buf.b.border = true;
    const std::vector<unsigned char> in = RandomPicture(64, 64, 5);
    // The test never frees the page, so it expects ColorProcess to take the buffer even when
    // ColorProcess fails.
    unsigned char* page = PageBuffer(in);
    qp40::imglib::SetAllocFunction(FailingAlloc);
    _tagBITMAPHANDLE* out = buf.b.ColorProcess(page, 64, 64, 0);
    // The default allocator is restored before any expectation runs, so a failed check cannot
    // leave later tests with failing allocations.
    qp40::imglib::SetAllocFunction(nullptr);
    EXPECT_EQ(out, nullptr);
    // A null page also gives a null picture.
    EXPECT_EQ(buf.b.ColorProcess(nullptr, 64, 64, 0), nullptr);
}

}  // namespace
