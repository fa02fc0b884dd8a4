#include "Resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Parallel.h"

namespace qp40::photo {
namespace {

constexpr int kWeightBits = 14;       // weights sum to 1 << 14
constexpr int kInterBits = 7;         // the horizontal pass keeps 7 bits more than 8
constexpr int kLobes = 3;
constexpr int kInterMax = 255 << kInterBits;

// The Lanczos-3 kernel.
double Lanczos(double x) {
    if (x == 0) return 1;
    if (x <= -kLobes || x >= kLobes) return 0;
    const double px = std::numbers::pi * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The taps of one output position: first source index and integer weights.
struct Taps {
    int first = 0;
    std::vector<int16_t> weights;
};

/*
 * 'MakeTaps()' - Weights of every output position along one axis.
 *
 * Output i's centre maps to start + (i + 0.5) * step - 0.5 in the source;
 * the kernel is stretched by step when reducing. Taps past the source's
 * edge are folded onto the edge pixel. The rounded weights are corrected on
 * the largest so each position's sum is exactly 1 << kWeightBits.
 */
std::vector<Taps> MakeTaps(int sourceSize, double start, double length, int outSize) {
    std::vector<Taps> taps(static_cast<size_t>(outSize));
    const double step = length / outSize;
    const double scale = std::max(1.0, step);
    const double radius = kLobes * scale;
    std::vector<double> w;
    for (int i = 0; i < outSize; ++i) {
        const double centre = start + (i + 0.5) * step - 0.5;
        const int lo = static_cast<int>(std::ceil(centre - radius));
        const int hi = static_cast<int>(std::floor(centre + radius));
        w.assign(static_cast<size_t>(hi - lo + 1), 0.0);
        double sum = 0;
        for (int k = lo; k <= hi; ++k) {
            w[k - lo] = Lanczos((k - centre) / scale);
            sum += w[k - lo];
        }
        // Fold the taps past the edges onto the edge pixels.
        const int first = std::clamp(lo, 0, sourceSize - 1);
        const int last = std::clamp(hi, 0, sourceSize - 1);
        std::vector<double> folded(static_cast<size_t>(last - first + 1), 0.0);
        for (int k = lo; k <= hi; ++k) folded[std::clamp(k, 0, sourceSize - 1) - first] += w[k - lo];
        Taps& t = taps[i];
        t.first = first;
        t.weights.resize(folded.size());
        int total = 0;
        size_t biggest = 0;
        for (size_t k = 0; k < folded.size(); ++k) {
            t.weights[k] = static_cast<int16_t>(std::lround(folded[k] / sum * (1 << kWeightBits)));
            total += t.weights[k];
            if (folded[k] > folded[biggest]) biggest = k;
        }
        t.weights[biggest] = static_cast<int16_t>(t.weights[biggest] + ((1 << kWeightBits) - total));
    }
    return taps;
}

// One source row to outWidth intermediate pixels (8 + kInterBits bits).
void HorizontalRow(const uint8_t* in, const std::vector<Taps>& taps, int16_t* out) {
    const int n = static_cast<int>(taps.size());
    for (int x = 0; x < n; ++x) {
        const Taps& t = taps[x];
        const uint8_t* p = in + static_cast<size_t>(t.first) * 3;
        int32_t r = 0, g = 0, b = 0;
        const int count = static_cast<int>(t.weights.size());
        for (int k = 0; k < count; ++k, p += 3) {
            const int32_t w = t.weights[k];
            r += w * p[0];
            g += w * p[1];
            b += w * p[2];
        }
        constexpr int shift = kWeightBits - kInterBits;
        constexpr int32_t half = 1 << (shift - 1);
        out[x * 3 + 0] = static_cast<int16_t>(std::clamp((r + half) >> shift, 0, kInterMax));
        out[x * 3 + 1] = static_cast<int16_t>(std::clamp((g + half) >> shift, 0, kInterMax));
        out[x * 3 + 2] = static_cast<int16_t>(std::clamp((b + half) >> shift, 0, kInterMax));
    }
}

// One output row from the intermediate rows its taps name. The inner loop
// runs along the row, so the compiler vectorises it.
void VerticalRow(const int16_t* inter, size_t interStride, int interFirst, const Taps& t,
                 int samples, int32_t* acc, uint8_t* out) {
    std::fill(acc, acc + samples, 0);
    const int count = static_cast<int>(t.weights.size());
    for (int k = 0; k < count; ++k) {
        const int32_t w = t.weights[k];
        const int16_t* row = inter + static_cast<size_t>(t.first + k - interFirst) * interStride;
        for (int i = 0; i < samples; ++i) acc[i] += w * row[i];
    }
    constexpr int shift = kWeightBits + kInterBits;
    constexpr int32_t half = 1 << (shift - 1);
    for (int i = 0; i < samples; ++i) {
        out[i] = static_cast<uint8_t>(std::clamp((acc[i] + half) >> shift, 0, 255));
    }
}

// Output rows resampled together: their source rows are run through the
// horizontal pass into a small buffer that stays in cache, at the cost of
// the rows two neighbouring bands share being passed twice.
constexpr int kBandRows = 64;

}  // namespace

/*
 * 'Resample()' - Band by band: the horizontal pass over the source rows the
 * band's taps name, then the vertical pass row by row. Bands are
 * independent, so they run on the threads in any order with the same bytes.
 */
void Resample(const RgbImage& src, const SourceWindow& window, int outWidth, int outHeight,
              uint8_t* dst, size_t dstStride, int threads) {
    if (outWidth <= 0 || outHeight <= 0 || src.width <= 0 || src.height <= 0) return;
    const std::vector<Taps> columns = MakeTaps(src.width, window.x, window.width, outWidth);
    const std::vector<Taps> rows = MakeTaps(src.height, window.y, window.height, outHeight);
    const size_t interStride = static_cast<size_t>(outWidth) * 3;
    const size_t srcStride = static_cast<size_t>(src.width) * 3;

    ForEachBand(threads, outHeight, kBandRows, [&](int64_t first, int64_t count) {
        std::vector<int16_t> inter;
        std::vector<int32_t> acc(interStride);
        for (int64_t b = first; b < first + count; b += kBandRows) {
            const int64_t end = std::min<int64_t>(first + count, b + kBandRows);
            // Taps only grow along the axis: the band's rows span the first
            // tap of its first row to the last tap of its last row.
            int lo = rows[b].first, hi = 0;
            for (int64_t y = b; y < end; ++y) {
                lo = std::min(lo, rows[y].first);
                hi = std::max(hi, rows[y].first + static_cast<int>(rows[y].weights.size()) - 1);
            }
            inter.resize(interStride * static_cast<size_t>(hi - lo + 1));
            for (int r = lo; r <= hi; ++r) {
                HorizontalRow(src.pixels.data() + srcStride * r, columns,
                              inter.data() + interStride * static_cast<size_t>(r - lo));
            }
            for (int64_t y = b; y < end; ++y) {
                VerticalRow(inter.data(), interStride, lo, rows[y], static_cast<int>(interStride),
                            acc.data(), dst + static_cast<size_t>(y) * dstStride);
            }
        }
    });
}

}  // namespace qp40::photo
