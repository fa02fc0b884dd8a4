#include "Resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Parallel.h"

namespace qp40::photo {
namespace {

constexpr int kWeightBits = 14;       // weights sum to 1 << 14
constexpr int kInterBits = 7;         // the vertical pass keeps 7 bits more than 8
constexpr int kLobes = 3;
constexpr int kInterMax = 255 << kInterBits;

// The Lanczos-3 kernel.
double Lanczos(double x) {
    if (x == 0) return 1;
    if (x <= -kLobes || x >= kLobes) return 0;
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The taps of every output position along one axis, flat: each position has
// the same count (zero weights pad the shorter ones), so the pixel loops
// carry no per-position bookkeeping and read one contiguous weight array.
struct AxisTaps {
    int count = 0;                 // taps a position reaches, all inside the source
    int stride = 0;                // weights stored per position: count, padded with zeros
    std::vector<int> first;        // first source index of each position
    std::vector<int16_t> weights;  // stride weights of each position
};

// The folded, normalised integer weights of one output position whose
// centre lies at `centre` in the source; first is set to the first index.
std::vector<int16_t> PositionWeights(int sourceSize, double centre, double scale, int& first) {
    const double radius = kLobes * scale;
    const int lo = static_cast<int>(std::ceil(centre - radius));
    const int hi = static_cast<int>(std::floor(centre + radius));
    std::vector<double> w(static_cast<size_t>(hi - lo + 1), 0.0);
    double sum = 0;
    for (int k = lo; k <= hi; ++k) {
        w[k - lo] = Lanczos((k - centre) / scale);
        sum += w[k - lo];
    }
    // Fold the taps past the edges onto the edge pixels.
    first = std::clamp(lo, 0, sourceSize - 1);
    const int last = std::clamp(hi, 0, sourceSize - 1);
    std::vector<double> folded(static_cast<size_t>(last - first + 1), 0.0);
    for (int k = lo; k <= hi; ++k) folded[std::clamp(k, 0, sourceSize - 1) - first] += w[k - lo];
    // Rounded, then corrected on the largest so the sum is exactly 1 << kWeightBits.
    std::vector<int16_t> out(folded.size());
    int total = 0;
    size_t biggest = 0;
    for (size_t k = 0; k < folded.size(); ++k) {
        out[k] = static_cast<int16_t>(std::lround(folded[k] / sum * (1 << kWeightBits)));
        total += out[k];
        if (folded[k] > folded[biggest]) biggest = k;
    }
    out[biggest] = static_cast<int16_t>(out[biggest] + ((1 << kWeightBits) - total));
    return out;
}

/*
 * 'MakeTaps()' - Weights of every output position along one axis.
 *
 * Output i's centre maps to start + (i + 0.5) * step - 0.5 in the source;
 * the kernel is stretched by step when reducing. A position whose taps end
 * at the far edge starts earlier with leading zero weights, so every
 * position's count taps lie inside the source. The weights of a position
 * are padded with zeros to a multiple of `multiple`, for whole vectors.
 */
AxisTaps MakeTaps(int sourceSize, double start, double length, int outSize, int multiple) {
    const double step = length / outSize;
    const double scale = std::max(1.0, step);
    std::vector<std::vector<int16_t>> each(static_cast<size_t>(outSize));
    AxisTaps taps;
    taps.first.resize(static_cast<size_t>(outSize));
    for (int i = 0; i < outSize; ++i) {
        each[i] = PositionWeights(sourceSize, start + (i + 0.5) * step - 0.5, scale, taps.first[i]);
        taps.count = std::max(taps.count, static_cast<int>(each[i].size()));
    }
    taps.stride = (taps.count + multiple - 1) / multiple * multiple;
    taps.weights.assign(static_cast<size_t>(outSize) * taps.stride, 0);
    for (int i = 0; i < outSize; ++i) {
        const int shifted = std::min(taps.first[i], sourceSize - taps.count);
        std::copy(each[i].begin(), each[i].end(),
                  taps.weights.begin() + static_cast<ptrdiff_t>(i) * taps.stride +
                      (taps.first[i] - shifted));
        taps.first[i] = shifted;
    }
    return taps;
}

// Horizontal taps are summed in vectors of this many: 16-bit samples times
// 16-bit weights summed in 32 bits, which compilers turn into
// multiply-adds (pmaddwd, one AVX2 instruction for 16 taps). Exact, so
// every loop and clone gives the same bytes.
constexpr int kLanes = 16;

// The sum of stride products w[k] * p[k] (stride a multiple of kLanes).
inline int32_t Dot(const int16_t* w, const int16_t* p, int stride) {
    int32_t sum = 0;
    for (int k = 0; k < stride; k += kLanes) {
        for (int j = 0; j < kLanes; ++j) sum += w[k + j] * p[k + j];
    }
    return sum;
}

// x86-64 gets an AVX2 clone of the pixel loops beside the baseline one,
// picked when the program starts; other processors build the one loop.
#if defined(__x86_64__)
#define QP40_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define QP40_PIXEL_LOOP
#endif

// One row of intermediate samples (8 + kInterBits bits) from the count
// source rows of one output row's taps, over `pixels` RGB pixels of each,
// stored as three planes (R, G, B) so the horizontal pass reads each
// channel's taps contiguously. The loops run along the rows, so each clone
// is vectorised for its processor.
QP40_PIXEL_LOOP
void VerticalRow(const uint8_t* const* rows, const int16_t* weights, int count, int pixels,
                 int32_t* acc, int16_t* const planes[3]) {
    const int samples = pixels * 3;
    {
        const int32_t w = weights[0];
        const uint8_t* row = rows[0];
        for (int i = 0; i < samples; ++i) acc[i] = w * row[i];
    }
    for (int k = 1; k < count; ++k) {
        const int32_t w = weights[k];
        const uint8_t* row = rows[k];
        for (int i = 0; i < samples; ++i) acc[i] += w * row[i];
    }
    constexpr int shift = kWeightBits - kInterBits;
    constexpr int32_t half = 1 << (shift - 1);
    for (int i = 0; i < samples; ++i) {
        acc[i] = std::clamp((acc[i] + half) >> shift, 0, kInterMax);
    }
    for (int j = 0; j < pixels; ++j) {
        planes[0][j] = static_cast<int16_t>(acc[3 * j]);
        planes[1][j] = static_cast<int16_t>(acc[3 * j + 1]);
        planes[2][j] = static_cast<int16_t>(acc[3 * j + 2]);
    }
}

// One channel of an output row (every third byte from out) from its plane
// of intermediate samples, whose first is source column `column0`. The
// plane has kLanes samples of slack past its end for the padded taps.
QP40_PIXEL_LOOP
void HorizontalPlane(const int16_t* plane, int column0, const AxisTaps& taps, int outWidth,
                     uint8_t* out) {
    const int stride = taps.stride;
    const int16_t* w = taps.weights.data();
    constexpr int shift = kWeightBits + kInterBits;
    constexpr int32_t half = 1 << (shift - 1);
    for (int x = 0; x < outWidth; ++x, w += stride, out += 3) {
        const int32_t sum = Dot(w, plane + (taps.first[x] - column0), stride);
        *out = static_cast<uint8_t>(std::clamp((sum + half) >> shift, 0, 255));
    }
}

// Rows per band of output on the job's threads.
constexpr int kBandRows = 64;

// Both axes' taps and the source columns the horizontal taps reach.
struct Plan {
    AxisTaps columns, rows;
    int column0 = 0;  // first source column used
    int pixels = 0;   // source columns used
    size_t planeSize = 0;

    Plan(int srcWidth, int srcHeight, const SourceWindow& window, int outWidth, int outHeight)
        : columns(MakeTaps(srcWidth, window.x, window.width, outWidth, kLanes)),
          rows(MakeTaps(srcHeight, window.y, window.height, outHeight, 1)),
          column0(columns.first.front()),
          pixels(columns.first.back() + columns.count - column0),
          planeSize(static_cast<size_t>(pixels) + columns.stride) {}  // slack for the padding
};

// One thread's working rows: the vertical pass's sums and the planes.
struct RowBuffers {
    std::vector<int32_t> acc;
    std::vector<int16_t> inter;
    std::vector<const uint8_t*> taps;
    int16_t* planes[3];

    explicit RowBuffers(const Plan& plan)
        : acc(static_cast<size_t>(plan.pixels) * 3),
          inter(plan.planeSize * 3, 0),
          taps(static_cast<size_t>(plan.rows.count)),
          planes{inter.data(), inter.data() + plan.planeSize, inter.data() + 2 * plan.planeSize} {}
};

// Output row y from the source rows in b.taps (pointing at column0).
void OutputRow(const Plan& plan, RowBuffers& b, int64_t y, int outWidth, uint8_t* out) {
    VerticalRow(b.taps.data(), plan.rows.weights.data() + y * plan.rows.stride, plan.rows.count,
                plan.pixels, b.acc.data(), b.planes);
    for (int c = 0; c < 3; ++c) {
        HorizontalPlane(b.planes[c], plan.column0, plan.columns, outWidth, out + c);
    }
}

}  // namespace

/*
 * 'Resample()' - Vertical pass, then horizontal, one output row at a time.
 *
 * Filtering the columns first works on the source's rows in place (no
 * intermediate picture, only one row of it) and leaves the unvectorisable
 * horizontal pass the output's rows instead of the source's. Only the
 * source columns the horizontal taps name are filtered. Rows are
 * independent, so bands run on the threads in any order with the same bytes.
 */
void Resample(const RgbImage& src, const SourceWindow& window, int outWidth, int outHeight,
              uint8_t* dst, size_t dstStride, int threads) {
    if (outWidth <= 0 || outHeight <= 0 || src.width <= 0 || src.height <= 0) return;
    const Plan plan(src.width, src.height, window, outWidth, outHeight);
    const size_t srcStride = static_cast<size_t>(src.width) * 3;
    const uint8_t* origin = src.pixels.data() + static_cast<size_t>(plan.column0) * 3;

    ForEachBand(threads, outHeight, kBandRows, [&](int64_t first, int64_t count) {
        RowBuffers b(plan);
        for (int64_t y = first; y < first + count; ++y) {
            for (int k = 0; k < plan.rows.count; ++k) {
                b.taps[k] = origin + srcStride * static_cast<size_t>(plan.rows.first[y] + k);
            }
            OutputRow(plan, b, y, outWidth, dst + static_cast<size_t>(y) * dstStride);
        }
    });
}

/*
 * 'ResampleRows()' - The same bytes from rows that arrive one by one.
 *
 * The rows live in a ring of as many rows as one output row's taps: the
 * taps of later output rows start no earlier, so a row is overwritten only
 * when no output row needs it any more.
 */
bool ResampleRows(int srcWidth, int srcHeight, const NextRow& next, const SourceWindow& window,
                  int outWidth, int outHeight, uint8_t* dst, size_t dstStride) {
    if (outWidth <= 0 || outHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return true;
    const Plan plan(srcWidth, srcHeight, window, outWidth, outHeight);
    const size_t srcStride = static_cast<size_t>(srcWidth) * 3;
    const int ringRows = plan.rows.count;
    Samples ring(srcStride * static_cast<size_t>(ringRows));
    RowBuffers b(plan);
    int decoded = 0;  // rows taken from next so far
    for (int64_t y = 0; y < outHeight; ++y) {
        const int last = plan.rows.first[y] + plan.rows.count - 1;
        for (; decoded <= last; ++decoded) {
            if (!next(ring.data() + srcStride * static_cast<size_t>(decoded % ringRows))) return false;
        }
        for (int k = 0; k < plan.rows.count; ++k) {
            const int r = plan.rows.first[y] + k;
            b.taps[k] = ring.data() + srcStride * static_cast<size_t>(r % ringRows) +
                        static_cast<size_t>(plan.column0) * 3;
        }
        OutputRow(plan, b, y, outWidth, dst + static_cast<size_t>(y) * dstStride);
    }
    return true;
}

}  // namespace qp40::photo
