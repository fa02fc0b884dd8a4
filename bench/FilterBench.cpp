// The filter's page pipeline in-process: a photo-like page through
// MakeImageData, SetImageData and one print's emission (into a sink that
// discards), with every adjustment on; the ICC step against LittleCMS's own
// transform time; and a whole one-page job without the job-file wait.
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <lcms2.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ColorTransform.h"
#include "ImgLib.h"
#include "PhotoPrinterDeviceQP40.h"
#include "RasterToQp40.h"

namespace {

// A deterministic photo-like picture: smooth gradients, texture and edges.
std::vector<unsigned char> PhotoPixels(int width, int height, int64_t stride) {
    std::vector<unsigned char> data(static_cast<size_t>(stride * height), 0);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>((seed >> 24) & 15) - 8;
            const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
            const bool edge = ((x / 97) + (y / 131)) % 5 == 0;
            const int base[3] = {static_cast<int>(200 * fx + 30 * std::sin(fy * 9)),
                                 static_cast<int>(180 * fy + 40 * std::cos(fx * 7)),
                                 static_cast<int>(120 + 100 * std::sin((fx + fy) * 5))};
            for (int s = 0; s < 3; ++s) {
                int v = base[s] + noise + (edge ? 60 : 0);
                data[static_cast<size_t>(y * stride + x * 3 + s)] =
                    static_cast<unsigned char>(v < 0     ? 0
                                               : v > 255 ? 255
                                                         : v);
            }
        }
    }
    return data;
}

// An RGB output profile of the lookup-table kind: A2B0 and B2A0 are 33-point
// CLUTs sampled from an Adobe-RGB-like matrix/shaper space.
cmsHPROFILE g_shaper = nullptr;
cmsHTRANSFORM g_toLab = nullptr;
cmsHTRANSFORM g_fromLab = nullptr;

int SampleToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    cmsDoTransform(g_toLab, in, out, 1);
    return 1;
}
int SampleFromLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    cmsDoTransform(g_fromLab, in, out, 1);
    return 1;
}

std::string WriteLutProfile() {
    const std::string path = std::filesystem::temp_directory_path() / "qp40-bench-lut.icc";
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {g, g, g};
    g_shaper = cmsCreateRGBProfile(&white, &primaries, curves);
    // A version 2 profile (lut16Type tables) with the version 2 Lab encoding.
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    g_toLab = cmsCreateTransform(g_shaper, TYPE_RGB_16, lab, TYPE_LabV2_16, INTENT_PERCEPTUAL, 0);
    g_fromLab = cmsCreateTransform(lab, TYPE_LabV2_16, g_shaper, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);

    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, cmsSigLabData);
    cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clutA = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
    cmsStageSampleCLut16bit(clutA, SampleToLab, nullptr, 0);
    cmsPipelineInsertStage(a2b, cmsAT_END, clutA);
    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clutB = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
    cmsStageSampleCLut16bit(clutB, SampleFromLab, nullptr, 0);
    cmsPipelineInsertStage(b2a, cmsAT_END, clutB);
    cmsWriteTag(p, cmsSigAToB0Tag, a2b);
    cmsWriteTag(p, cmsSigBToA0Tag, b2a);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    if (!cmsSaveProfileToFile(p, path.c_str())) std::abort();
    cmsPipelineFree(a2b);
    cmsPipelineFree(b2a);
    cmsCloseProfile(p);
    cmsDeleteTransform(g_toLab);
    cmsDeleteTransform(g_fromLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(g_shaper);
    cmsFreeToneCurve(g);
    return path;
}

const std::string& LutProfile() {
    static const std::string path = WriteLutProfile();
    return path;
}

struct Page {
    const char* pageSize;
    int width;
    int height;
};
constexpr Page k6x8 = {"153x204mm", 1844, 2436};
constexpr Page k6x4 = {"153x102mm", 1844, 1240};

// A device configured as a job with every adjustment on.
struct Job {
    Job(const Page& page, bool icc) {
        std::string text = std::string("PageSize=") + page.pageSize +
                           " QelBorder=Enable QelSharpness=3 QelColorAdjustment=Enable"
                           " QelGamma=20 QelBrightness=10 QelContrast=15 QelChroma=20";
        text += icc ? " QelICCProfile=" + LutProfile() : " QelICM=None";
        count = cupsParseOptions(text.c_str(), 0, &options);
        device.SetOutput(&out);
        device.SetResolution(count, options, nullptr);
        device.SetMediaSize(count, options, nullptr);
        device.SetBorder(count, options, nullptr);
        device.SetICM(count, options, nullptr);
        device.SetSharpness(count, options, nullptr);
        device.SetGamma(count, options, nullptr);
        device.SetIntensity(count, options, nullptr);
        device.SetContrast(count, options, nullptr);
        device.SetSaturation(count, options, nullptr);
        device.SetColorAdjustment(count, options, nullptr);
        if (icc) device.SetICCProfile(LutProfile().c_str());
        device.SetPaperRotate(count, options, nullptr);
        stride = ((page.width * 24 + 31) / 32) * 4;
        pixels = PhotoPixels(page.width, page.height, stride);
        width = page.width;
        height = page.height;
    }
    ~Job() { cupsFreeOptions(count, options); }

    // One page as the page loop does it: buffer, picture, slot, print.
    void RunPage() {
        auto* buffer = static_cast<unsigned char*>(GlobalAlloc(0, pixels.size()));
        std::memcpy(buffer, pixels.data(), pixels.size());
        _tagBITMAPHANDLE* picture =
            device.MakeImageData(reinterpret_cast<char*>(buffer), width, height, 0);
        device.SetImageData(0, picture);
        ReleasePicture(picture);
        device.SendImageData(1);
    }

    int count = 0;
    cups_option_t* options = nullptr;
    NullOutput out;
    DeviceEntry_QP40 device;
    int64_t stride = 0;
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

void BM_Page6x8(benchmark::State& state) {
    Job job(k6x8, false);
    for (auto _ : state) job.RunPage();
}
BENCHMARK(BM_Page6x8)->Unit(benchmark::kMillisecond);

void BM_Page6x4(benchmark::State& state) {
    Job job(k6x4, false);
    for (auto _ : state) job.RunPage();
}
BENCHMARK(BM_Page6x4)->Unit(benchmark::kMillisecond);

void BM_Page6x8Icc(benchmark::State& state) {
    Job job(k6x8, true);
    for (auto _ : state) job.RunPage();
}
BENCHMARK(BM_Page6x8Icc)->Unit(benchmark::kMillisecond);

// The filter's ICC step on the bordered 6 x 8 picture (1665 x 2199):
// profile read, transform built, conversion in place, transform released.
void BM_IccStep6x8(benchmark::State& state) {
    const int w = 1665, h = 2199;
    const int64_t stride = ((w * 24 + 31) / 32) * 4;
    std::vector<unsigned char> pixels = PhotoPixels(w, h, stride);
    for (auto _ : state) {
        ColorTransformRef t = get_colord_transform_func(LutProfile().c_str());
        ConvertRGB8(t, pixels.data(), stride, pixels.data(), stride, w, h);
        releaseTransform(t);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IccStep6x8)->Unit(benchmark::kMillisecond);

// The same step on the job's later pages: the transform is kept while the
// profile file stays the same.
void BM_IccStepCached6x8(benchmark::State& state) {
    const int w = 1665, h = 2199;
    const int64_t stride = ((w * 24 + 31) / 32) * 4;
    std::vector<unsigned char> pixels = PhotoPixels(w, h, stride);
    IccTransformCache cache;
    for (auto _ : state) {
        ConvertRGB8(cache.Get(LutProfile().c_str()), pixels.data(), stride, pixels.data(), stride,
                    w, h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IccStepCached6x8)->Unit(benchmark::kMillisecond);

// The yardstick: LittleCMS's cmsDoTransformLineStride alone on the same
// picture with the same transform, built once outside the timing.
void BM_LcmsLineStride6x8(benchmark::State& state) {
    const int w = 1665, h = 2199;
    const int64_t stride = ((w * 24 + 31) / 32) * 4;
    std::vector<unsigned char> src = PhotoPixels(w, h, stride);
    std::vector<unsigned char> dst(src.size());
    ColorTransformRef t = get_colord_transform_func(LutProfile().c_str());
    if (t == nullptr) std::abort();
    for (auto _ : state) {
        cmsDoTransformLineStride(t, src.data(), dst.data(), w, h,
                                 static_cast<cmsUInt32Number>(stride),
                                 static_cast<cmsUInt32Number>(stride), 0, 0);
        benchmark::ClobberMemory();
    }
    releaseTransform(t);
}
BENCHMARK(BM_LcmsLineStride6x8)->Unit(benchmark::kMillisecond);

ssize_t AppendRaster(void* ctx, unsigned char* buffer, size_t bytes) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<char*>(buffer), bytes);
    return static_cast<ssize_t>(bytes);
}

void NoSleep(unsigned) {}

// A whole one-page 6 x 8 job in-process: raster decoding, options, the
// pipeline and the stream, without the wait for the job file.
void Job6x8(benchmark::State& state, bool icc) {
    std::string raster;
    {
        cups_raster_t* ras = cupsRasterOpenIO(AppendRaster, &raster, CUPS_RASTER_WRITE_COMPRESSED);
        cups_page_header2_t h{};
        h.cupsWidth = 1844;
        h.cupsHeight = 2436;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = 24;
        h.cupsBytesPerLine = 1844 * 3;
        h.cupsColorSpace = CUPS_CSPACE_RGB;
        h.NumCopies = 1;
        h.HWResolution[0] = h.HWResolution[1] = 300;
        cupsRasterWriteHeader2(ras, &h);
        const std::vector<unsigned char> pixels = PhotoPixels(1844, 2436, 1844 * 3);
        cupsRasterWritePixels(ras, const_cast<unsigned char*>(pixels.data()),
                              static_cast<unsigned>(pixels.size()));
        cupsRasterClose(ras);
    }
    std::string options =
        "PageSize=153x204mm QelBorder=Enable QelSharpness=3 "
        "QelColorAdjustment=Enable QelGamma=20 QelBrightness=10 "
        "QelContrast=15 QelChroma=20 ";
    options += icc ? "QelICCProfile=" + LutProfile() : std::string("QelICM=None");
    for (auto _ : state) {
        MemoryRaster memory{reinterpret_cast<const unsigned char*>(raster.data()), raster.size(),
                            0};
        NullOutput out;
        FilterEnvironment env;
        env.output = &out;
        env.readRaster = MemoryRaster::Read;
        env.readContext = &memory;
        env.sleepFn = NoSleep;
        env.ppdPath = "";
        env.installSignalHandler = false;
        std::string a[] = {"rastertoqp40", "1", "u", "t", "1", options};
        char* argv[] = {a[0].data(), a[1].data(), a[2].data(),
                        a[3].data(), a[4].data(), a[5].data()};
        RasterToQp40Main(6, argv, env);
        benchmark::DoNotOptimize(out.written);
    }
}
void BM_Job6x8(benchmark::State& state) {
    Job6x8(state, true);
}
void BM_Job6x8NoIcc(benchmark::State& state) {
    Job6x8(state, false);
}
BENCHMARK(BM_Job6x8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Job6x8NoIcc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
