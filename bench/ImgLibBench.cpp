// Image library speed on a 6 x 8 inch print at 300 dpi (1844 x 2436, 24 bits)
// with photo-like content, next to a plain copy of the same picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "BenchMain.h"
#include "ImgLib.h"
#include "ImgLibKernels.h"

namespace {

// The picture is processed whole except in BM_Resize96, which splits it into strips of kStripRows
// rows.
constexpr int32_t kWidth = 1844;
constexpr int32_t kHeight = 2436;
// Strips of this many rows: the 2436 rows become strips of 1000, 1000 and 436.
constexpr int32_t kStripRows = 1000;
// Passed with each handle to IL_CreateBitmap and to the separate and merge calls.
constexpr int32_t kStructSize = sizeof(_tagBITMAPHANDLE);

// Smooth gradients plus noise, padded rows.
std::vector<uint8_t> PhotoBytes() {
    // Rows are padded to IL_RowBytes, and the buffer starts zeroed, so the padding bytes stay
    // zero.
    int64_t rowBytes = IL_RowBytes(kWidth, 24);
    std::vector<uint8_t> bytes(size_t(rowBytes * kHeight), 0);
    // Fixed seed, so every run and every benchmark sees the same noise.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = &bytes[size_t(y * rowBytes)];
        for (int32_t x = 0; x < kWidth; ++x) {
            double fx = double(x) / kWidth, fy = double(y) / kHeight;
            int base[3] = {int(30 + 190 * fx), int(60 + 150 * fy * (1 - fx)),
                           int(128 + 100 * std::sin(6 * fx + 3 * fy))};
            for (int s = 0; s < 3; ++s) {
                row[3 * x + s] = uint8_t(std::clamp(base[s] + noise(rng), 0, 255));
            }
        }
    }
    return bytes;
}

const std::vector<uint8_t>& Photo() {
    // Built on first use and shared read-only by every benchmark, so its cost is never timed.
    static const std::vector<uint8_t> bytes = PhotoBytes();
    return bytes;
}

// A handle over a caller buffer of kWidth x rows pixels.
_tagBITMAPHANDLE Describe(uint8_t* data, int32_t rows) {
    _tagBITMAPHANDLE h{};
    // The handle is set up over the caller's buffer with size rowBytes times rows, so the buffer
    // must hold at least that many bytes.
    IL_CreateBitmap(&h, kStructSize, IL_MEMORY_USER, kWidth, rows, 24, IL_ORDER_BGR, nullptr,
                    IL_ROWLAYOUT, data, IL_RowBytes(kWidth, 24) * rows);
    return h;
}

void SetRates(benchmark::State& state) {
    // Items are pixels of the full picture and bytes its padded size, so every benchmark's rate
    // compares directly with BM_Memcpy.
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Photo().size()));
}

// The yardstick: one copy of the picture's bytes.
void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t>& src = Photo();
    // Filled with 1 rather than left to the copy, so its pages are written before the timed loop.
    std::vector<uint8_t> dst(src.size(), 1);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    SetRates(state);
}

// Border scaling to 96 % of each side, strip by strip as the filter does it.
void BM_Resize96(benchmark::State& state) {
    // A private copy, because the strip handles point into this buffer.
    std::vector<uint8_t> src = Photo();
    const float s = 0.96f;
    // 1844 * 0.96 = 1770.24 truncates to 1770; strip heights become 960, 960 and 418 (436 * 0.96 =
    // 418.56).
    const int32_t newWidth = int32_t(float(kWidth) * s);
    const int64_t rowBytes = IL_RowBytes(kWidth, 24);
    for (auto _ : state) {
        for (int32_t first = 0; first < kHeight; first += kStripRows) {
            int32_t rows = std::min(kStripRows, kHeight - first);
            // Each strip starts first * rowBytes bytes into the copy, so the rows are contiguous.
            _tagBITMAPHANDLE strip = Describe(src.data() + first * rowBytes, rows);
            int rc = IL_SizeBitmap(&strip, newWidth, int32_t(float(rows) * s), IL_SIZE_BICUBIC);
            if (rc != IL_OK) state.SkipWithError("resize failed");
            benchmark::DoNotOptimize(strip.pBits);
            // The strip's handle is freed before the next strip is described, inside the timing.
            IL_FreeBitmap(&strip);
        }
    }
    SetRates(state);
}

// Runs op on a fresh copy of the photo each iteration; only op is timed.
template <typename Op>
void InPlace(benchmark::State& state, Op op) {
    std::vector<uint8_t> work = Photo();
    for (auto _ : state) {
        // The operation changes the buffer in place, so the photo is restored outside the timing
        // to give each iteration the same input.
        state.PauseTiming();
        std::memcpy(work.data(), Photo().data(), work.size());
        _tagBITMAPHANDLE h = Describe(work.data(), kHeight);
        state.ResumeTiming();
        // A failure marks the run as errored; Google Benchmark then reports it as skipped.
        if (op(&h) != IL_OK) state.SkipWithError("operation failed");
        benchmark::ClobberMemory();
    }
    SetRates(state);
}

void BM_Sharpen650(benchmark::State& state) {
    InPlace(state, [](_tagBITMAPHANDLE* h) { return IL_SharpenBitmap(h, 650); });
}

void BM_Saturation200(benchmark::State& state) {
    InPlace(state, [](_tagBITMAPHANDLE* h) { return IL_ChangeBitmapSaturation(h, 200); });
}

// Per-plane gamma, intensity and contrast, then the merge into a new picture.
void BM_ToneAndMerge(benchmark::State& state) {
    std::vector<uint8_t> src = Photo();
    _tagBITMAPHANDLE picture = Describe(src.data(), kHeight);
    for (auto _ : state) {
        state.PauseTiming();
        // Separation is untimed here, so only the three tone steps and the merge count.
        _tagBITMAPHANDLE p[3]{};
        _tagBITMAPHANDLE* planes[3] = {&p[0], &p[1], &p[2]};
        IL_ColorSeparateBitmap(&picture, planes, kStructSize, 0);
        state.ResumeTiming();
        // Each step runs over all three planes before the next step begins.
        for (auto* plane : planes) IL_GammaCorrectBitmap(plane, 141);
        for (auto* plane : planes) IL_ChangeBitmapIntensity(plane, 20);
        for (auto* plane : planes) IL_ChangeBitmapContrast(plane, 100);
        _tagBITMAPHANDLE merged{};
        if (IL_ColorMergeBitmap(&merged, planes, kStructSize, 0) != IL_OK) {
            state.SkipWithError("merge failed");
        }
        benchmark::DoNotOptimize(merged.pBits);
        IL_FreeBitmap(&merged);
        // The merged picture and the three planes are freed within the timing, on every iteration.
        for (auto* plane : planes) IL_FreeBitmap(plane);
    }
    SetRates(state);
}

// A picture copied through its planes into a new handle.
void BM_SeparateMerge(benchmark::State& state) {
    std::vector<uint8_t> src = Photo();
    _tagBITMAPHANDLE picture = Describe(src.data(), kHeight);
    for (auto _ : state) {
        _tagBITMAPHANDLE p[3]{};
        _tagBITMAPHANDLE* planes[3] = {&p[0], &p[1], &p[2]};
        _tagBITMAPHANDLE merged{};
        // Both calls are timed here; the || skips the merge when separation fails.
        if (IL_ColorSeparateBitmap(&picture, planes, kStructSize, 0) != IL_OK ||
            IL_ColorMergeBitmap(&merged, planes, kStructSize, 0) != IL_OK) {
            state.SkipWithError("separate or merge failed");
        }
        benchmark::DoNotOptimize(merged.pBits);
        IL_FreeBitmap(&merged);
        for (auto* plane : planes) IL_FreeBitmap(plane);
    }
    SetRates(state);
}

// Times are reported in milliseconds.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resize96)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpen650)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Saturation200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneAndMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeparateMerge)->Unit(benchmark::kMillisecond);

}  // namespace

// --isa=baseline|avx2|avx512 runs one variant of the pixel loops.
int main(int argc, char** argv) {
    return qp40bench::RunWithIsaOption(argc, argv);
}
