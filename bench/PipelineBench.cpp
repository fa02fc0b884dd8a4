// The filter with threads: 6x9 and 600 x 600 dpi pages measured the way
// FilterBench measures the 6x8 page (one page through MakeImageData,
// SetImageData and one print's emission), whole one-page jobs of those
// sizes, and a whole 10-page 6x8 job with one thread and with two - wall
// time, and the ratio of the two. Every adjustment on, no ICC.
#include <benchmark/benchmark.h>
#include <cups/cups.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "BenchPhotos.h"
#include "ImgLib.h"
#include "PhotoPrinterDeviceQP40.h"
#include "RasterToQp40.h"

namespace {

using qp40bench::AllAdjustments;
using qp40bench::k6x8;
using qp40bench::k6x9;
using qp40bench::PageSize;

// A device configured as a job with every adjustment on, and one page's pixels.
struct PageJob {
    PageJob(const PageSize& page, int dpi, int threads) {
        const std::string text = AllAdjustments(page, dpi);
        count = cupsParseOptions(text.c_str(), 0, &options);
        device.SetOutput(&out);
        qp40bench::ConfigureDevice(device, count, options);
        device.threads = threads;
        width = page.width * dpi / 300;
        height = page.height * dpi / 300;
        const int64_t stride = ((width * 24 + 31) / 32) * 4;
        pixels = qp40bench::PhotoPixels(width, height, stride);
    }
    ~PageJob() { cupsFreeOptions(count, options); }

    void RunPage() { qp40bench::RunPage(device, pixels, width, height); }

    int count = 0;
    cups_option_t* options = nullptr;
    NullOutput out;
    DeviceEntry_QP40 device;
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// Pages: the argument is the thread count of the page's steps.
void BM_Page6x9(benchmark::State& state) {
    PageJob job(k6x9, 300, static_cast<int>(state.range(0)));
    for (auto _ : state) job.RunPage();
}
BENCHMARK(BM_Page6x9)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Page6x8At600(benchmark::State& state) {
    PageJob job(k6x8, 600, static_cast<int>(state.range(0)));
    for (auto _ : state) job.RunPage();
}
BENCHMARK(BM_Page6x8At600)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void NoSleep(unsigned) {}

// The whole filter in-process on a raster held in memory with the given
// threads (QP40_THREADS), its stream thrown away; the job file wait skipped.
void RunJob(const std::string& raster, std::string options, int threads) {
    setenv("QP40_THREADS", std::to_string(threads).c_str(), 1);
    MemoryRaster memory{reinterpret_cast<const unsigned char*>(raster.data()), raster.size(), 0};
    NullOutput out;
    FilterEnvironment env;
    env.output = &out;
    env.readRaster = MemoryRaster::Read;
    env.readContext = &memory;
    env.sleepFn = NoSleep;
    env.ppdPath = "";
    env.installSignalHandler = false;
    std::string a[] = {"rastertoqp40", "job", "u", "t", "1", options};
    char* argv[] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data()};
    RasterToQp40Main(6, argv, env);
    benchmark::DoNotOptimize(out.written);
    unsetenv("QP40_THREADS");
}

// Whole one-page jobs: the argument is the job's thread count.
void BM_Job6x9(benchmark::State& state) {
    const std::string raster = qp40bench::JobRaster(k6x9, 300, 1);
    for (auto _ : state) RunJob(raster, AllAdjustments(k6x9, 300), int(state.range(0)));
}
BENCHMARK(BM_Job6x9)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Job6x8At600(benchmark::State& state) {
    const std::string raster = qp40bench::JobRaster(k6x8, 600, 1);
    for (auto _ : state) RunJob(raster, AllAdjustments(k6x8, 600), int(state.range(0)));
}
BENCHMARK(BM_Job6x8At600)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const std::string& TenPages() {
    static const std::string raster = qp40bench::JobRaster(k6x8, 300, 10);
    return raster;
}

// A 10-page 6x8 job: wall time with the argument's thread count.
void BM_Job10Pages6x8(benchmark::State& state) {
    TenPages();  // made before the timing
    for (auto _ : state) RunJob(TenPages(), AllAdjustments(k6x8, 300), int(state.range(0)));
}
BENCHMARK(BM_Job10Pages6x8)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same job with one and with two threads in every iteration, back to
// back so both see the same machine: the counter ratio is the two-thread
// wall time over the one-thread wall time (the target is at most 0.6).
void BM_Job10Pages6x8Ratio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    TenPages();  // made before the timing
    double one = 0, two = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        RunJob(TenPages(), AllAdjustments(k6x8, 300), 1);
        const auto t1 = Clock::now();
        RunJob(TenPages(), AllAdjustments(k6x8, 300), 2);
        const auto t2 = Clock::now();
        one += std::chrono::duration<double>(t1 - t0).count();
        two += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_thread_ms"] = one / n * 1000;
    state.counters["two_threads_ms"] = two / n * 1000;
    state.counters["ratio"] = two / one;
}
BENCHMARK(BM_Job10Pages6x8Ratio)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
