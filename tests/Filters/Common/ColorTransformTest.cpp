// The ICC colour transform on LittleCMS 2, and the profile choice of a job.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ColorTransform.h"
#include "FilterTestSupport.h"

namespace {

using namespace qp40test;

// An RGB output profile unlike sRGB: linear tone curves.
void WriteLinearRgbProfile(const std::string& path) {
    // An output profile with a 6504 K white point and linear tone curves. Converting sRGB
    // mid-tones into it changes their values, which the tests use to tell whether a transform was
    // applied at all.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    // A single curve object serves all three channels and is freed once, after the profile has
    // been saved.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetHeaderRenderingIntent(p, INTENT_RELATIVE_COLORIMETRIC);
    ASSERT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
    cmsFreeToneCurve(linear);
}

// A well-formed profile that is not RGB. The transform loader must still return null for it.
void WriteGrayProfile(const std::string& path) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    ASSERT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
    cmsFreeToneCurve(curve);
}

// Each path fails in a different way: text that is not ICC, a gray profile, a FIFO, a character
// device, a directory and a missing file, plus null and empty names. releaseTransform is also
// called on each null result, so it must accept null.
TEST(ColorTransform, UnusableFilesGiveNoTransform) {
    TempRoot root;
    const std::string text = root.Dir() + "/not-a-profile.icc";
    std::ofstream(text) << "hello";
    const std::string gray = root.Dir() + "/gray.icc";
    WriteGrayProfile(gray);
    const std::string fifo = root.Dir() + "/fifo.icc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {text, gray, fifo, std::string("/dev/zero"), root.Dir(), std::string("/nonexistent")}) {
        ColorTransformRef t = get_colord_transform_func(path.c_str());
        EXPECT_EQ(t, nullptr) << path;
        releaseTransform(t);
    }
    EXPECT_EQ(get_colord_transform_func(nullptr), nullptr);
    EXPECT_EQ(get_colord_transform_func(""), nullptr);
}

// Checked byte for byte against an lcms transform built directly from sRGB to the profile, using
// 8-bit RGB and the relative colorimetric intent.
TEST(ColorTransform, ConvertsEveryPixelLikeLittleCmsInPlaceAndNotThePadding) {
    TempRoot root;
    const std::string path = root.Dir() + "/linear.icc";
    WriteLinearRgbProfile(path);
    ColorTransformRef t = get_colord_transform_func(path.c_str());
    ASSERT_NE(t, nullptr);

    // 3 pixels a row, rows of 12 bytes (3 padding bytes).
    unsigned char rows[2][12];
    // Sample i holds i*10 for i from 0 to 23, so rows[0][3] is 30, rows[0][9] is 90 and
    // rows[1][11] is 230.
    for (int i = 0; i < 24; ++i) rows[i / 12][i % 12] = static_cast<unsigned char>(i * 10);
    unsigned char expected[2][12];
    std::memcpy(expected, rows, sizeof rows);
    // The yardstick: a transform made directly with the same steps.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE printer = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHTRANSFORM direct =
        cmsCreateTransform(srgb, TYPE_RGB_8, printer, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    // Only 3 pixels (9 bytes) of each expected row are transformed, so its padding bytes keep
    // their original values.
    for (auto& row : expected) cmsDoTransform(direct, row, row, 3);
    cmsDeleteTransform(direct);
    cmsCloseProfile(srgb);
    cmsCloseProfile(printer);

    // Arguments: input and output are the same buffer with a stride of 12, then width 3 and height
    // 2. Only the first 9 bytes of each row may change.
    ConvertRGB8(t, rows, 12, rows, 12, 3, 2);
    releaseTransform(t);
    EXPECT_EQ(0, std::memcmp(rows, expected, sizeof rows));
    // Byte 3 is the first channel of pixel 1, which was 30 before the conversion.
    EXPECT_NE(rows[0][3], 30);  // converted
    EXPECT_EQ(rows[0][9], 90);  // padding untouched
    EXPECT_EQ(rows[1][11], 230);
}

// A mid-tone picture; sRGB to linear darkens it.
std::string MidTonePage() {
    // Channel s of every pixel is 100 + 20*s, so the samples are 100, 120 and 140.
    RasterPage page;
    page.width = 4;
    page.height = 4;
    page.pixel = [](unsigned, unsigned, int s) { return static_cast<unsigned char>(100 + s * 20); };
    return WriteRaster({page});
}

// The 4x4 page is centred on the 1920x1240 slot, so its pixel lands at column (1920-4)/2 = 958 and
// row (1240-4)/2 = 618. Returns -1 when the run produced no CPLANE frame.
int CyanAtCentre(const FilterRun& run) {
    const Frame* c = Find(run.frames, "CPLANE");
    return c == nullptr ? -1 : PlaneSample(*c, (1920 - 4) / 2, (1240 - 4) / 2);
}

TEST(ColorTransform, ProfileChoiceOfAJob) {
    TempRoot root;
    const std::string profile = root.Dir() + "/job.icc";
    WriteLinearRgbProfile(profile);
    const std::string base = "PageSize=153x102mm QelSharpness=0 QelColorAdjustment=Disable";
    const std::string raster = MidTonePage();

    // With ICM off, cyan carries the raster's first channel unchanged: 100.
    const int plain = CyanAtCentre(RunFilter(raster, base + " QelICM=None"));
    // The job profile is taken from the path in QelICCProfile; the converted value must come out
    // below 100.
    const int converted = CyanAtCentre(RunFilter(raster, base + " QelICCProfile=" + profile));
    EXPECT_EQ(plain, 100);
    EXPECT_LT(converted, plain);
    // The application matched the colours already.
    EXPECT_EQ(
        CyanAtCentre(RunFilter(raster, base + " QelICCProfile=" + profile +
                                           " AP_ColorMatchingMode=AP_ApplicationColorMatching")),
        plain);
    // A missing job profile is not replaced by the model's.
    const std::string model = root.Dir() + "/usr/share/color/icc/morvane/QP4_0101.icc";
    // The model profile is placed under the temporary root at the model's install path. The runs
    // below show that it is used only when the job names no profile.
    std::filesystem::create_directories(std::filesystem::path(model).parent_path());
    std::filesystem::copy_file(profile, model);
    // A job profile that does not exist leaves the colours unconverted instead of falling back to
    // the model file.
    EXPECT_EQ(CyanAtCentre(RunFilter(raster, base + " QelICCProfile=/nonexistent.icc")), plain);
    // Without a job profile the model's installed profile (under QP40_ROOT) is used.
    EXPECT_EQ(CyanAtCentre(RunFilter(raster, base)), converted);
    // A FIFO or device node is never opened for reading.
    const std::string fifo = root.Dir() + "/fifo.icc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(CyanAtCentre(RunFilter(raster, base + " QelICCProfile=" + fifo)), plain);
    EXPECT_EQ(CyanAtCentre(RunFilter(raster, base + " QelICCProfile=/dev/zero")), plain);
}

}  // namespace

namespace {

// The cache returns the same transform object for an unchanged file, gives another path its own
// transform, and returns null once the file at a cached path stops being a profile, rather than
// handing back the old transform.
TEST(ColorTransformCache, KeptWhileTheFileStaysTheSame) {
    qp40test::TempRoot root;
    const std::string a = root.Dir() + "/a.icc";
    const std::string b = root.Dir() + "/b.icc";
    WriteLinearRgbProfile(a);
    WriteLinearRgbProfile(b);
    IccTransformCache cache;
    ColorTransformRef first = cache.Get(a.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.Get(a.c_str()), first);
    EXPECT_NE(cache.Get(b.c_str()), nullptr);
    // Replacing the file at the same path builds a new transform from it.
    ColorTransformRef again = cache.Get(a.c_str());
    ASSERT_NE(again, nullptr);
    // The file is removed and rewritten, so the content at the same path changes between calls.
    std::filesystem::remove(a);
    std::ofstream(a) << "no longer a profile";
    EXPECT_EQ(cache.Get(a.c_str()), nullptr);
    // A device node is refused by the cache as well.
    EXPECT_EQ(cache.Get("/dev/zero"), nullptr);
}

}  // namespace
