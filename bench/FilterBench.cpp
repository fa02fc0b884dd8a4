// The filter's page pipeline in-process: a photo-like page through
// MakeImageData, SetImageData and one print's emission (into a sink that
// discards), with every adjustment on; the ICC step against LittleCMS's own
// transform time; and a whole one-page job without the job-file wait.
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <lcms2.h>
#include <stdlib.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "BenchPhotos.h"
#include "ColorTransform.h"
#include "IccTableCache.h"
#include "IccProfiles.h"
#include "ImgLib.h"
#include "PhotoPrinterDeviceQP40.h"
#include "RasterToQp40.h"

namespace {

using qp40bench::PhotoPixels;

// A printer profile of the lookup-table kind (33-point CLUTs, version 2),
// as measured printer profiles are.
std::string WriteLutProfile() {
    const std::string path = std::filesystem::temp_directory_path() / "qp40-bench-lut.icc";
    if (!qp40::testing::WriteLutProfileV2(path)) std::abort();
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

// Thread CPU time in milliseconds.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The yardstick: LittleCMS's own transform (as the filter built it before
// it had tables) converting the same picture with cmsDoTransformLineStride;
// the fastest of five runs, in milliseconds of wall time.
double LittleCmsMs(const std::string& profile, const std::vector<unsigned char>& src, int w, int h,
                   int64_t stride) {
    cmsHTRANSFORM t = qp40::testing::LittleCmsTransform(profile);
    if (t == nullptr) std::abort();
    std::vector<unsigned char> dst(src.size());
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        cmsDoTransformLineStride(t, src.data(), dst.data(), w, h,
                                 static_cast<cmsUInt32Number>(stride),
                                 static_cast<cmsUInt32Number>(stride), 0, 0);
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    cmsDeleteTransform(t);
    return best;
}

// Profiles of each kind the ICC step meets.
const std::string& KindProfile(int kind) {
    static const std::string paths[3] = {
        LutProfile(),
        [] {
            const std::string p = std::filesystem::temp_directory_path() / "qp40-bench-lut4.icc";
            if (!qp40::testing::WriteLutProfileV4(p)) std::abort();
            return p;
        }(),
        [] {
            const std::string p = std::filesystem::temp_directory_path() / "qp40-bench-mat.icc";
            if (!qp40::testing::WriteMatrixShaperProfile(p)) std::abort();
            return p;
        }()};
    return paths[kind];
}

// The bordered 6 x 8 picture the ICC step converts (1665 x 2199).
constexpr int kIccWidth = 1665, kIccHeight = 2199;
constexpr int64_t kIccStride = ((kIccWidth * 24 + 31) / 32) * 4;

// A device configured as a job with every adjustment on.
struct Job {
    Job(const Page& page, bool icc, int threads = 1) {
        std::string text = std::string("PageSize=") + page.pageSize +
                           " QelBorder=Enable QelSharpness=3 QelColorAdjustment=Enable"
                           " QelGamma=20 QelBrightness=10 QelContrast=15 QelChroma=20";
        text += icc ? " QelICCProfile=" + LutProfile() : " QelICM=None";
        count = cupsParseOptions(text.c_str(), 0, &options);
        device.SetOutput(&out);
        qp40bench::ConfigureDevice(device, count, options);
        if (icc) device.SetICCProfile(LutProfile().c_str());
        device.threads = threads;
        stride = ((page.width * 24 + 31) / 32) * 4;
        pixels = PhotoPixels(page.width, page.height, stride);
        width = page.width;
        height = page.height;
    }
    ~Job() { cupsFreeOptions(count, options); }

    void RunPage() { qp40bench::RunPage(device, pixels, width, height); }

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

// The whole page with the lookup-table profile, against LittleCMS's
// transform of the page's picture alone (one thread, its fastest of five),
// both in wall time; the page's steps on one thread or two.
void BM_Page6x8Icc(benchmark::State& state) {
    Job job(k6x8, true, static_cast<int>(state.range(0)));
    std::vector<unsigned char> pixels = PhotoPixels(kIccWidth, kIccHeight, kIccStride);
    const double lcms = LittleCmsMs(LutProfile(), pixels, kIccWidth, kIccHeight, kIccStride);
    double spent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        job.RunPage();
        spent += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
    }
    state.counters["lcms_ms"] = lcms;
    state.counters["x_lcms"] = spent / static_cast<double>(state.iterations()) / lcms;
}
BENCHMARK(BM_Page6x8Icc)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(
    benchmark::kMillisecond);

// The filter's ICC step on the job's later pages (transform kept): per
// profile kind, with the ratio to LittleCMS's own transform of the picture.
void BM_IccStepCached6x8(benchmark::State& state) {
    const std::string& profile = KindProfile(static_cast<int>(state.range(0)));
    std::vector<unsigned char> pixels = PhotoPixels(kIccWidth, kIccHeight, kIccStride);
    const double lcms = LittleCmsMs(profile, pixels, kIccWidth, kIccHeight, kIccStride);
    IccTransformCache cache;
    if (ExactTablesOf(cache.Get(profile.c_str())) == nullptr) state.SkipWithError("no tables");
    double spent = 0;
    for (auto _ : state) {
        const double start = CpuMs();
        ConvertRGB8(cache.Get(profile.c_str()), pixels.data(), kIccStride, pixels.data(),
                    kIccStride, kIccWidth, kIccHeight);
        spent += CpuMs() - start;
        benchmark::ClobberMemory();
    }
    state.counters["lcms_ms"] = lcms;
    state.counters["x_lcms"] = spent / static_cast<double>(state.iterations()) / lcms;
}
BENCHMARK(BM_IccStepCached6x8)->ArgName("lut2_lut4_matrix")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The step on a job's first page: profile read, transform set up (/0) or
// its tables read from the cache root's tool made (/1; the benchmark must
// run as root for the filter to trust the entry), conversion, release.
void BM_IccStep6x8(benchmark::State& state) {
    const bool cached = state.range(0) == 1;
    const std::string root = std::filesystem::temp_directory_path() / "qp40-bench-cache";
    if (cached) {
        ::setenv("QP40_ROOT", root.c_str(), 1);
        const auto tables = VerifiedTablesOfProfile(LutProfile().c_str());
        std::ifstream in(LutProfile(), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>()};
        if (!tables || !qp40::icc::StoreCachedTables(bytes, *tables)) {
            state.SkipWithError("no cache entry");
        }
    }
    std::vector<unsigned char> pixels = PhotoPixels(kIccWidth, kIccHeight, kIccStride);
    for (auto _ : state) {
        ColorTransformRef t = get_colord_transform_func(LutProfile().c_str());
        if (cached && !TablesFromCache(t)) state.SkipWithError("the entry was not taken");
        ConvertRGB8(t, pixels.data(), kIccStride, pixels.data(), kIccStride, kIccWidth, kIccHeight);
        releaseTransform(t);
        benchmark::ClobberMemory();
    }
    if (cached) {
        ::unsetenv("QP40_ROOT");
        std::filesystem::remove_all(root);
    }
}
BENCHMARK(BM_IccStep6x8)->ArgName("cached")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// LittleCMS's own transform alone on the picture (built outside the timing).
void BM_LcmsLineStride6x8(benchmark::State& state) {
    std::vector<unsigned char> src = PhotoPixels(kIccWidth, kIccHeight, kIccStride);
    std::vector<unsigned char> dst(src.size());
    cmsHTRANSFORM t = qp40::testing::LittleCmsTransform(LutProfile());
    if (t == nullptr) std::abort();
    for (auto _ : state) {
        cmsDoTransformLineStride(t, src.data(), dst.data(), kIccWidth, kIccHeight,
                                 static_cast<cmsUInt32Number>(kIccStride),
                                 static_cast<cmsUInt32Number>(kIccStride), 0, 0);
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(t);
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

// --isa=baseline|avx2|avx512 runs one variant of the pixel loops.
int main(int argc, char** argv) {
    return qp40bench::RunWithIsaOption(argc, argv);
}
