// How fast a job stream is taken apart: decoding a 6x8 print from memory, the
// emulated printer taking it in USB-sized pieces, and writing its preview.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "EmulatedQP40.h"
#include "JobStreamBuilder.h"
#include "StreamDecoder.h"

namespace {

// Built once in a static on first call, so the job's encoding stays out of every timed loop; all
// three benchmarks share this one job.
const qp40::testing::Bytes& SixByEightJob() {
    static const qp40::testing::Bytes job = [] {
        qp40::testing::PrintRecipe recipe;
        recipe.mediaCode = 4;
        recipe.lines = 2436;
        // Each sample is the low byte of x ^ r, so the picture is patterned rather than flat.
        recipe.y = [](uint32_t x, uint32_t r) { return uint8_t(x ^ r); };
        return qp40::testing::MakePrint(recipe);
    }();
    return job;
}

void BM_DecodeSixByEight(benchmark::State& state) {
    const auto& job = SixByEightJob();
    for (auto _ : state) {
        qp40::decode::Stream s = qp40::decode::Decode(job.data(), job.size());
        benchmark::DoNotOptimize(s.prints.data());
    }
    // Throughput is counted as the whole job's size once per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(job.size()));
}
BENCHMARK(BM_DecodeSixByEight)->Unit(benchmark::kMillisecond);

void BM_PrinterTakesJobInPieces(benchmark::State& state) {
    const auto& job = SixByEightJob();
    const size_t piece = size_t(state.range(0));
    for (auto _ : state) {
        // A fresh printer each iteration, so no state carries over between runs.
        qp40::emu::EmulatedQP40 printer;
        // The last piece is cut short so no read passes the job's end: with a 512-byte piece and a
        // 1300-byte job, the pieces are 512, 512 and 276.
        for (size_t pos = 0; pos < job.size(); pos += piece) {
            printer.OnBulkOut(job.data() + pos, std::min(piece, job.size() - pos));
        }
        benchmark::DoNotOptimize(printer.PrintCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(job.size()));
}
BENCHMARK(BM_PrinterTakesJobInPieces)
    ->Arg(512)
    ->Arg(16384)
    ->Arg(65280)
    ->Unit(benchmark::kMillisecond);

void BM_PreviewPng(benchmark::State& state) {
    const auto& job = SixByEightJob();
    // Decoded once, outside the timing, so only the PNG write is measured; the job must decode to
    // at least one print for prints[0].
    const qp40::decode::Stream s = qp40::decode::Decode(job.data(), job.size());
    // The process ID keeps runs running at the same time from writing one file; the file is
    // removed after the loop.
    const std::string path = "/tmp/qp40-bench-preview-" + std::to_string(getpid()) + ".png";
    for (auto _ : state) benchmark::DoNotOptimize(qp40::decode::WritePreviewPng(s.prints[0], path));
    std::remove(path.c_str());
}
BENCHMARK(BM_PreviewPng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
