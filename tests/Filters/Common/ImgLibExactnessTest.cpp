// The production pixel loops against the plain reference, byte for byte, for
// every instruction-set variant this processor runs: random and photo-like
// pictures, widths 1 to 9 and odd sizes, one-row pictures, hard steps that
// overshoot, levels at and beyond the limits, pictures taller than a strip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImgLib.h"
#include "ImgLibKernels.h"
#include "ImgLibTestSupport.h"

namespace {

namespace ref = qp40::imglib::reference;
namespace kernels = qp40::imglib::kernels;
using qp40::imglib::testing::CompareSamples;
using qp40::imglib::testing::FlatPicture;
using qp40::imglib::testing::NoisePicture;
using qp40::imglib::testing::OwnedBitmap;
using qp40::imglib::testing::PhotoPicture;
using qp40::imglib::testing::Picture;
using qp40::imglib::testing::StepPicture;

// Every picture kind of every interesting size.
std::vector<std::pair<std::string, Picture>> Pictures() {
    // The loops give 36 noise pictures for widths 1 to 9 and heights 1, 2, 3 and 5. Each one gets
    // its own seed, so no two share content.
    std::vector<std::pair<std::string, Picture>> out;
    uint32_t seed = 1;
    for (int32_t w = 1; w <= 9; ++w) {
        for (int32_t h : {1, 2, 3, 5}) {
            out.emplace_back("noise " + std::to_string(w) + "x" + std::to_string(h),
                             NoisePicture(w, h, seed++));
        }
    }
    // These sizes add a single row, a single column, sizes that are not multiples of vector
    // widths, and a 130-wide row. Each size gets noise, a photo-like picture and two step
    // pictures; the step pictures' third argument is 1 for the plain ones and 3 for the wide ones.
    for (auto [w, h] : {std::pair{37, 1}, std::pair{1, 41}, std::pair{33, 17}, std::pair{64, 31},
                        std::pair{130, 3}}) {
        std::string size = std::to_string(w) + "x" + std::to_string(h);
        out.emplace_back("noise " + size, NoisePicture(w, h, seed++));
        out.emplace_back("photo " + size, PhotoPicture(w, h, seed++));
        out.emplace_back("steps " + size, StepPicture(w, h, 1));
        out.emplace_back("wide steps " + size, StepPicture(w, h, 3));
    }
    // Flat pictures at the two sample limits test clamping where nothing varies.
    out.emplace_back("flat 0", FlatPicture(11, 7, 0));
    out.emplace_back("flat 255", FlatPicture(11, 7, 255));
    return out;
}

// This fixture works like the band fixture: the process-wide kernel choice is set per test and
// restored afterwards.
class ImgLibExact : public ::testing::TestWithParam<kernels::Isa> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kernels::IsaSupported(GetParam()));
        kernels::UseIsa(GetParam());
    }
    void TearDown() override { kernels::UseIsa(kernels::Isa::kAvx512); }  // best supported
};

TEST_P(ImgLibExact, Resize) {
    for (const auto& [name, pic] : Pictures()) {
        const int32_t w = pic.width, h = pic.height;
        // For a 1x1 picture these sizes become 1x1, 1x1, 2x2, 1x1, 4x1, 1x3, 7x3 and 1x2, so
        // enlarging, shrinking and unchanged sizes all meet the smallest pictures.
        std::pair<int32_t, int32_t> sizes[] = {
            {w, h},         {1, 1},         {w * 2, h * 2}, {(w + 1) / 2, (h + 1) / 2},
            {w * 3 + 1, h}, {w, h * 5 - 2}, {7, 3},         {int32_t(w * 0.96f) + 1, h + 1}};
        for (auto [nw, nh] : sizes) {
            // Each size starts from a fresh bitmap because IL_SizeBitmap replaces its pixels.
            // Method 4 is compared against ref::Resize.
            OwnedBitmap b(pic, 0);
            ASSERT_EQ(IL_SizeBitmap(b.get(), nw, nh, 4), IL_OK);
            ASSERT_EQ(CompareSamples(ref::Resize(pic, nw, nh), *b.get()), "")
                << name << " to " << nw << "x" << nh;
        }
    }
}

TEST_P(ImgLibExact, ResizeStripSizedPicture) {
    // A strip as the filter makes it (1000 rows), and ratios that skip rows.
    Picture pic = PhotoPicture(53, 1000, 7);
    // The targets 960 and 999 rows from 1000 drop rows, 211 drops many, and 1777 enlarges, with
    // the width changing in each case as well.
    for (auto [nw, nh] :
         {std::pair{50, 960}, std::pair{53, 999}, std::pair{17, 211}, std::pair{101, 1777}}) {
        OwnedBitmap b(pic, 1);
        ASSERT_EQ(IL_SizeBitmap(b.get(), nw, nh, 4), IL_OK);
        ASSERT_EQ(CompareSamples(ref::Resize(pic, nw, nh), *b.get()), "") << nw << "x" << nh;
    }
}

TEST_P(ImgLibExact, Sharpen) {
    // 900, 950 and 1000 (and 0) have weights whose double sums are exact, which
    // NEON sums in integers.
    const int32_t levels[] = {-1000, -999, -951, -500, -1, 0, 1, 300, 650, 900, 950, 999, 1000};
    // Every picture is tested at every level, including both limits, each level's neighbours, and
    // 0.
    for (const auto& [name, pic] : Pictures()) {
        for (int32_t level : levels) {
            OwnedBitmap b(pic, 1);
            ASSERT_EQ(IL_SharpenBitmap(b.get(), level), IL_OK);
            ASSERT_EQ(CompareSamples(ref::Sharpen(pic, level), *b.get()), "")
                << name << " level " << level;
        }
    }
}

TEST_P(ImgLibExact, SharpenTallPicture) {
    // 1103 rows is more than the 1000-row strip the other test uses.
    Picture pic = PhotoPicture(29, 1103, 3);
    OwnedBitmap b(pic, 1);
    ASSERT_EQ(IL_SharpenBitmap(b.get(), 650), IL_OK);
    ASSERT_EQ(CompareSamples(ref::Sharpen(pic, 650), *b.get()), "");
}

TEST_P(ImgLibExact, Saturation) {
    const int32_t levels[] = {-1000, -999, -200, -1, 0, 1, 200, 999, 1000};
    for (const auto& [name, pic] : Pictures()) {
        for (int32_t level : levels) {
            // Both channel orders are tested, because ref::Saturate swaps which sample index it
            // treats as red and which as blue.
            for (int32_t order : {0, 1}) {
                OwnedBitmap b(pic, order);
                ASSERT_EQ(IL_ChangeBitmapSaturation(b.get(), level), IL_OK);
                ASSERT_EQ(CompareSamples(ref::Saturate(pic, order, level), *b.get()), "")
                    << name << " level " << level << " order " << order;
            }
        }
    }
}

// Every colour whose samples are multiples of step, one row per red value.
Picture ColourCube(int step) {
    // n is the number of values per channel, and the largest value (n - 1) * step is always 255:
    // step 1 gives 256 values, step 3 gives 86 and step 5 gives 52. Each row holds n * n pixels,
    // so step 1 gives a picture 65536 wide and 256 tall.
    const int32_t n = (255 + step) / step;
    Picture pic(n * n, n);
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t g = 0; g < n; ++g) {
            for (int32_t b = 0; b < n; ++b) {
                // Green picks the block of n pixels and blue the pixel within it. Sample index 0
                // carries the row's red value, which matches channel order 0 as used below.
                int32_t x = g * n + b;
                pic.At(x, r, 0) = uint8_t(r * step), pic.At(x, r, 1) = uint8_t(g * step);
                pic.At(x, r, 2) = uint8_t(b * step);
            }
        }
    }
    return pic;
}

TEST_P(ImgLibExact, SaturationOfEveryColour) {
    struct Case {
        int step;
        int32_t level;
    } cases[] = {{1, 200}, {3, -1000}, {3, -1}, {3, 0}, {3, 1000}, {5, 999}};
    for (const Case& c : cases) {
        Picture pic = ColourCube(c.step);
        OwnedBitmap b(pic, 0);
        ASSERT_EQ(IL_ChangeBitmapSaturation(b.get(), c.level), IL_OK);
        ASSERT_EQ(CompareSamples(ref::Saturate(pic, 0, c.level), *b.get()), "") << c.level;
    }
}

TEST_P(ImgLibExact, SeparateToneMerge) {
    for (const auto& [name, pic] : Pictures()) {
        OwnedBitmap src(pic, 1);
        _tagBITMAPHANDLE p[3]{};
        _tagBITMAPHANDLE* planes[3] = {&p[0], &p[1], &p[2]};
        // The source uses order 1, and plane i is checked against sample index i of the picture.
        ASSERT_EQ(IL_ColorSeparateBitmap(src.get(), planes, sizeof(p[0]), 0), IL_OK);
        const int32_t values[3] = {-777, 13, 640};
        for (int i = 0; i < 3; ++i) {
            // Each plane gets a different gamma (60, 130, 200), intensity and contrast. Contrast
            // takes the intensity values in reverse order, so no plane repeats another's settings.
            ASSERT_EQ(IL_GammaCorrectBitmap(planes[i], uint32_t(60 + 70 * i)), IL_OK);
            ASSERT_EQ(IL_ChangeBitmapIntensity(planes[i], values[i]), IL_OK);
            ASSERT_EQ(IL_ChangeBitmapContrast(planes[i], values[2 - i]), IL_OK);
        }
        _tagBITMAPHANDLE merged{};
        ASSERT_EQ(IL_ColorMergeBitmap(&merged, planes, sizeof(merged), 0), IL_OK);
        Picture want = pic;
        for (int i = 0; i < 3; ++i) {
            auto g = ref::GammaTable(uint32_t(60 + 70 * i));
            auto t = ref::IntensityTable(values[i]);
            auto c = ref::ContrastTable(values[2 - i]);
            for (int32_t y = 0; y < pic.height; ++y) {
                for (int32_t x = 0; x < pic.width; ++x) {
                    // The tables are applied in the same order as the calls, gamma, then
                    // intensity, then contrast, so the expectation is their composition for each
                    // sample.
                    want.At(x, y, i) = c[t[g[pic.At(x, y, i)]]];
                }
            }
        }
        EXPECT_EQ(CompareSamples(want, merged), "") << name;
        // merged and the three planes are filled in by the library, so they are released here,
        // once per picture.
        IL_FreeBitmap(&merged);
        for (auto& plane : p) IL_FreeBitmap(&plane);
    }
}

std::vector<kernels::Isa> SupportedIsas() {
    // The baseline is listed without asking IsaSupported; only the vector variants are checked.
    std::vector<kernels::Isa> isas = {kernels::Isa::kBaseline};
    for (kernels::Isa isa : {kernels::Isa::kAvx2, kernels::Isa::kAvx512, kernels::Isa::kNeon}) {
        if (kernels::IsaSupported(isa)) isas.push_back(isa);
    }
    return isas;
}

INSTANTIATE_TEST_SUITE_P(Isa, ImgLibExact, ::testing::ValuesIn(SupportedIsas()),
                         [](const auto& info) {
                             switch (info.param) {
                                 case kernels::Isa::kAvx512:
                                     return "Avx512";
                                 case kernels::Isa::kAvx2:
                                     return "Avx2";
                                 case kernels::Isa::kNeon:
                                     return "Neon";
                                 case kernels::Isa::kBaseline:
                                     break;
                             }
                             return "Baseline";
                         });

TEST(ImgLibIsa, TheBestVariantIsChosen) {
#if defined(__aarch64__)
    // Every arm64 processor has NEON.
    ASSERT_TRUE(kernels::IsaSupported(kernels::Isa::kNeon));
    // On arm64 the test stops here. The checks below apply only to the other targets.
    EXPECT_EQ(kernels::ActiveIsa(), kernels::Isa::kNeon);
    return;
#endif
    // Without AVX2 on the test machine only the baseline would be compared.
    ASSERT_TRUE(kernels::IsaSupported(kernels::Isa::kAvx2));
    // The expected variant is AVX-512 when the processor has it and AVX2 otherwise.
    kernels::Isa best =
        kernels::IsaSupported(kernels::Isa::kAvx512) ? kernels::Isa::kAvx512 : kernels::Isa::kAvx2;
    EXPECT_EQ(kernels::ActiveIsa(), best);
}

}  // namespace
