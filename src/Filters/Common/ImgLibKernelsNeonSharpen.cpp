// The sharpen for NEON in 16-bit integers. With n = N / 2^m and c = C / 2^m
// (N, C small integers), every product of a byte and a weight and every
// partial sum of the nine is a multiple of 2^-m far below 2^53: the double
// loop's sum is exactly S / 2^m with S = N x (eight neighbours) + C x centre,
// whatever the order of the additions. Its truncation of the sum limited to
// 0..255 is then S >> m saturated to 0..255. Levels 0, 900, 950 and 1000
// give such weights; the others keep the double loop.
#include "ImgLibKernelsNeonSharpen.h"

#include <arm_neon.h>

#include <cstring>

#include "ImgLib_LinuxDef.h"

namespace qp40::imglib::kernels::neon {

namespace {

// Bound of |N| x 8 x 255 + |C| x 255: S stays within a 16-bit lane.
constexpr int32_t kLaneLimit = 32767;
constexpr int kMaxShift = 8;

// Copies a row's samples between three repeated samples of its edge pixels
// on each side (the picture's edge repeats outward).
void EdgeRow(const uint8_t* row, int32_t samples, uint8_t* out) {
    std::memcpy(out, row, static_cast<size_t>(samples));
    for (int s = 0; s < 3; ++s) {
        out[s - 3] = row[s];
        out[samples + s] = row[samples - 3 + s];
    }
}

// S >> m, saturated to a byte.
uint8_t Limited(int32_t sum, int shift) {
    const int32_t v = sum >> shift;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Sixteen samples' eight neighbours (half h of the bytes) as 16-bit sums.
uint16x8_t NeighbourSum(const uint8x16_t (&v)[8], bool high) {
    if (high) {
        uint16x8_t s = vaddl_high_u8(v[0], v[1]);
        for (int k = 2; k < 8; ++k) s = vaddw_high_u8(s, v[k]);
        return s;
    }
    uint16x8_t s = vaddl_u8(vget_low_u8(v[0]), vget_low_u8(v[1]));
    for (int k = 2; k < 8; ++k) s = vaddw_u8(s, vget_low_u8(v[k]));
    return s;
}

// One output row from the edge-padded original rows above, at and below it.
void SharpenRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t samples,
                const IntegerWeights& w, uint8_t* out) {
    const int16x8_t n = vdupq_n_s16(w.neighbour), c = vdupq_n_s16(w.centre);
    const int16x8_t shift = vdupq_n_s16(static_cast<int16_t>(-w.shift));
    int32_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        const uint8x16_t v[8] = {vld1q_u8(up + i - 3),   vld1q_u8(up + i),
                                 vld1q_u8(up + i + 3),   vld1q_u8(mid + i - 3),
                                 vld1q_u8(mid + i + 3),  vld1q_u8(down + i - 3),
                                 vld1q_u8(down + i),     vld1q_u8(down + i + 3)};
        const uint8x16_t centre = vld1q_u8(mid + i);
        int16x8_t sum[2];
        for (int h = 0; h < 2; ++h) {
            const uint16x8_t centre16 =
                h ? vmovl_high_u8(centre) : vmovl_u8(vget_low_u8(centre));
            sum[h] = vmlaq_s16(vmulq_s16(vreinterpretq_s16_u16(NeighbourSum(v, h)), n),
                               vreinterpretq_s16_u16(centre16), c);
            // A negative count shifts right arithmetically, truncating.
            sum[h] = vshlq_s16(sum[h], shift);
        }
        vst1q_u8(out + i, vqmovun_high_s16(vqmovun_s16(sum[0]), sum[1]));
    }
    for (; i < samples; ++i) {
        const int32_t neighbours = up[i - 3] + up[i] + up[i + 3] + mid[i - 3] + mid[i + 3] +
                                   down[i - 3] + down[i] + down[i + 3];
        out[i] = Limited(w.neighbour * neighbours + w.centre * mid[i], w.shift);
    }
}

// The same walk as the double loop: the original rows around the current
// one are kept (copied before the row is overwritten), the caller's rows
// just outside a band stand in for the picture's, and at the picture's top
// and bottom the row itself stands in for its missing neighbour.
void SharpenBand(uint8_t* bits, int32_t height, int64_t rowBytes, int32_t samples,
                 const IntegerWeights& w, int32_t firstRow, int32_t rowCount,
                 const uint8_t* above, const uint8_t* below, uint8_t* const rows[3]) {
    uint8_t* up = rows[0];
    uint8_t* mid = rows[1];
    EdgeRow(bits + firstRow * rowBytes, samples, mid);
    if (firstRow > 0) {
        EdgeRow(above, samples, up);
    } else {
        up = mid;
    }
    const int32_t end = firstRow + rowCount;
    for (int32_t y = firstRow; y < end; ++y) {
        uint8_t* down = mid;
        if (y + 1 < height) {
            for (int k = 0; k < 3; ++k) {
                if (rows[k] != up && rows[k] != mid) down = rows[k];
            }
            EdgeRow(y + 1 < end ? bits + (y + 1) * rowBytes : below, samples, down);
        }
        SharpenRow(up, mid, down, samples, w, bits + y * rowBytes);
        up = mid;
        mid = down;
    }
}

// x as an integer of magnitude at most limit, or false.
bool SmallInteger(double x, int32_t limit, int16_t* out) {
    if (!(x >= -limit && x <= limit) || x != static_cast<double>(static_cast<int32_t>(x))) {
        return false;
    }
    *out = static_cast<int16_t>(x);
    return true;
}

}  // namespace

std::optional<IntegerWeights> ExactIntegerWeights(double n, double c) {
    for (int m = 0; m <= kMaxShift; ++m) {
        const double scale = static_cast<double>(1 << m);
        IntegerWeights w{0, 0, static_cast<int16_t>(m)};
        if (!SmallInteger(n * scale, kLaneLimit, &w.neighbour) ||
            !SmallInteger(c * scale, kLaneLimit, &w.centre)) {
            continue;
        }
        const int32_t bound = (w.neighbour < 0 ? -w.neighbour : w.neighbour) * 8 * 255 +
                              (w.centre < 0 ? -w.centre : w.centre) * 255;
        if (bound <= kLaneLimit) return w;
    }
    return std::nullopt;
}

bool SharpenIntegers(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes,
                     const IntegerWeights& w, int32_t firstRow, int32_t rowCount,
                     const uint8_t* above, const uint8_t* below) {
    const int32_t samples = 3 * width;
    const size_t stride = static_cast<size_t>(samples) + 8;
    // The library's allocator, as the double loop's working rows.
    HGLOBAL block = GlobalAlloc(0, 3 * stride);
    if (!block) return false;
    auto* work = static_cast<uint8_t*>(GlobalLock(block));
    if (!work) {
        GlobalFree(block);
        return false;
    }
    if (width > 0 && height > 0 && rowCount > 0) {
        uint8_t* rows[3] = {work + 3, work + stride + 3, work + 2 * stride + 3};
        SharpenBand(bits, height, rowBytes, samples, w, firstRow, rowCount, above, below, rows);
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return true;
}

}  // namespace qp40::imglib::kernels::neon

