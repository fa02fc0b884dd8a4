// The ICC tables' loops for 64-bit Arm with Advanced SIMD (NEON), which
// every arm64 processor has. NEON has no gather: the per-channel lookups of
// the tetrahedral tables are byte-table lookups (TBL, sixteen pixels a
// step), the CLUT's nodes and the matrix-shaper's tables are read one lane
// at a time; the sort of the fractions runs four pixels to a vector, the
// interpolation one pixel's three channels to a vector.
#include <arm_neon.h>

#include "IccLutKernels.h"

namespace qp40::icc::kernels::neon {

namespace {

constexpr int kStep = 16;

// A byte index split into the four 64-byte parts of a 256-entry table:
// each lane is in range (0..63) for exactly one part.
struct TableIndex {
    uint8x16_t part[4];
};

TableIndex PartsOf(uint8x16_t v) {
    return {{v, vsubq_u8(v, vdupq_n_u8(64)), vsubq_u8(v, vdupq_n_u8(128)),
             vsubq_u8(v, vdupq_n_u8(192))}};
}

// Sixteen lookups in a 256-entry byte table: out-of-range lanes of one
// part keep what an earlier part found.
uint8x16_t Lookup(const uint8_t* table, const TableIndex& i) {
    uint8x16_t v = vqtbl4q_u8(vld1q_u8_x4(table), i.part[0]);
    v = vqtbx4q_u8(v, vld1q_u8_x4(table + 64), i.part[1]);
    v = vqtbx4q_u8(v, vld1q_u8_x4(table + 128), i.part[2]);
    return vqtbx4q_u8(v, vld1q_u8_x4(table + 192), i.part[3]);
}

// Quarter q of sixteen 16-bit lanes (two vectors) as 32-bit lanes.
uint32x4_t Quarter(const uint16x8_t half[2], int q) {
    return q % 2 == 0 ? vmovl_u16(vget_low_u16(half[q / 2])) : vmovl_high_u16(half[q / 2]);
}

// Sixteen bytes as two vectors of 16-bit lanes.
void Widen(uint8x16_t v, uint16x8_t half[2]) {
    half[0] = vmovl_u8(vget_low_u8(v));
    half[1] = vmovl_high_u8(v);
}

// Pixel i of four through its four nodes, the channels as lanes (the
// fourth lane's node words are 0): LittleCMS's interpolation wrapping as
// its 32-bit arithmetic, then FROM_16_TO_8 ((w * 65281 + 2^23) >> 24, which
// never exceeds 32 bits for a 16-bit w, so the rounding shift gives the
// same bits).
template <int i>
[[gnu::always_inline]] inline uint32x4_t Pixel(const uint64_t* nodes, const uint32x4_t (&o)[4],
                                               uint32x4_t w1, uint32x4_t w2, uint32x4_t w3) {
    const uint16x4_t n0 = vreinterpret_u16_u64(vld1_u64(nodes + vgetq_lane_u32(o[0], i)));
    const uint16x4_t nA = vreinterpret_u16_u64(vld1_u64(nodes + vgetq_lane_u32(o[1], i)));
    const uint16x4_t nB = vreinterpret_u16_u64(vld1_u64(nodes + vgetq_lane_u32(o[2], i)));
    const uint16x4_t nC = vreinterpret_u16_u64(vld1_u64(nodes + vgetq_lane_u32(o[3], i)));
    // Widening differences: the 32-bit wrap of the signed difference.
    uint32x4_t rest = vmlaq_laneq_u32(vdupq_n_u32(0x8001), vsubl_u16(nA, n0), w1, i);
    rest = vmlaq_laneq_u32(rest, vsubl_u16(nB, nA), w2, i);
    rest = vmlaq_laneq_u32(rest, vsubl_u16(nC, nB), w3, i);
    const int32x4_t restS = vreinterpretq_s32_u32(rest);
    const int32x4_t sum = vsraq_n_s32(restS, restS, 16);
    const int32x4_t word = vsraq_n_s32(vreinterpretq_s32_u32(vmovl_u16(n0)), sum, 16);
    // The narrow keeps the low 16 bits, as LittleCMS's word.
    return vrshrq_n_u32(vmull_n_u16(vmovn_u32(vreinterpretq_u32_s32(word)), 65281), 24);
}

// Four pixels from their fractions, upper-node strides and lower node: their
// output bytes as R G B 0 each.
[[gnu::always_inline]] inline uint8x16_t Interpolate4(const uint64_t* nodes, const uint32x4_t r[3],
                                                      const uint32x4_t s[3], uint32x4_t o0) {
    // The axes by falling fraction, ties in x, y, z order.
    const uint32x4_t xy = vcgeq_u32(r[0], r[1]), xz = vcgeq_u32(r[0], r[2]),
                     yz = vcgeq_u32(r[1], r[2]);
    const uint32x4_t firstX = vandq_u32(xy, xz), firstY = vbicq_u32(yz, xy);
    const uint32x4_t lastX = vbicq_u32(vmvnq_u32(xy), xz), lastY = vbicq_u32(xy, yz);
    const uint32x4_t sFirst = vbslq_u32(firstX, s[0], vbslq_u32(firstY, s[1], s[2]));
    const uint32x4_t sLast = vbslq_u32(lastX, s[0], vbslq_u32(lastY, s[1], s[2]));
    const uint32x4_t w1 = vmaxq_u32(vmaxq_u32(r[0], r[1]), r[2]);
    const uint32x4_t w3 = vminq_u32(vminq_u32(r[0], r[1]), r[2]);
    const uint32x4_t w2 =
        vsubq_u32(vaddq_u32(r[0], vaddq_u32(r[1], r[2])), vaddq_u32(w1, w3));
    const uint32x4_t oC = vaddq_u32(o0, vaddq_u32(s[0], vaddq_u32(s[1], s[2])));
    const uint32x4_t o[4] = {o0, vaddq_u32(o0, sFirst), vsubq_u32(oC, sLast), oC};
    const uint16x8_t p01 = vmovn_high_u32(vmovn_u32(Pixel<0>(nodes, o, w1, w2, w3)),
                                          Pixel<1>(nodes, o, w1, w2, w3));
    const uint16x8_t p23 = vmovn_high_u32(vmovn_u32(Pixel<2>(nodes, o, w1, w2, w3)),
                                          Pixel<3>(nodes, o, w1, w2, w3));
    return vmovn_high_u16(vmovn_u16(p01), p23);
}

// Byte-table indices that drop every fourth byte of the R G B 0 vectors:
// output bytes 16k .. 16k + 15 of a step of sixteen pixels come from
// vectors k and k + 1.
struct PackIndex {
    uint8x16_t index[3];
};

PackIndex MakePackIndex() {
    PackIndex p;
    for (int k = 0; k < 3; ++k) {
        alignas(16) uint8_t bytes[16];
        for (int j = 0; j < 16; ++j) {
            const int out = 16 * k + j;              // byte of the step's output
            const int from = out / 3 * 4 + out % 3;  // byte of the four vectors
            bytes[j] = static_cast<uint8_t>(from - 16 * k);
        }
        p.index[k] = vld1q_u8(bytes);
    }
    return p;
}

}  // namespace

/*
 * 'TetraRow()' - Sixteen pixels a step through the tetrahedral tables.
 *
 * The per-channel lookups come from the byte forms of the tables (node
 * index | upper flag << 7, fraction's low and high byte); without them (a
 * grid of more than 128 points a side) the plain loop does the row.
 */
void TetraRow(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
    int32_t x = 0;
    if (plan.nodeFlag[0] != nullptr) {
        const uint16_t n = static_cast<uint16_t>(plan.gridPoints);
        const uint16_t stride[3] = {static_cast<uint16_t>(n * n), n, 1};
        static const PackIndex pack = MakePackIndex();
        for (; x + kStep <= width; x += kStep) {
            const uint8x16x3_t in = vld3q_u8(src + 3 * x);
            uint32x4_t r[4][3], s[4][3], o0[4];
            for (auto& o : o0) o = vdupq_n_u32(0);
            for (int c = 0; c < 3; ++c) {
                const TableIndex i = PartsOf(in.val[c]);
                const uint8x16_t nf = Lookup(plan.nodeFlag[c], i);
                const uint8x16_t lo = Lookup(plan.fracLow[c], i);
                const uint8x16_t hi = Lookup(plan.fracHigh[c], i);
                const uint16x8_t frac[2] = {vreinterpretq_u16_u8(vzip1q_u8(lo, hi)),
                                            vreinterpretq_u16_u8(vzip2q_u8(lo, hi))};
                uint16x8_t node[2], flag[2];
                Widen(vandq_u8(nf, vdupq_n_u8(0x7F)), node);
                Widen(vshrq_n_u8(nf, 7), flag);
                for (int q = 0; q < 4; ++q) {
                    const uint16x4_t nodeQ = q % 2 ? vget_high_u16(node[q / 2])
                                                   : vget_low_u16(node[q / 2]);
                    const uint16x4_t flagQ = q % 2 ? vget_high_u16(flag[q / 2])
                                                   : vget_low_u16(flag[q / 2]);
                    r[q][c] = Quarter(frac, q);
                    s[q][c] = vmull_n_u16(flagQ, stride[c]);
                    o0[q] = vmlal_n_u16(o0[q], nodeQ, stride[c]);
                }
            }
            uint8x16_t rgb0[4];
            for (int q = 0; q < 4; ++q) rgb0[q] = Interpolate4(plan.nodes, r[q], s[q], o0[q]);
            uint8x16x3_t bytes;
            for (int k = 0; k < 3; ++k) {
                bytes.val[k] = vqtbl2q_u8(uint8x16x2_t{{rgb0[k], rgb0[k + 1]}}, pack.index[k]);
            }
            vst1q_u8_x3(dst + 3 * x, bytes);
        }
    }
    for (; x < width; ++x) TetraPixel(plan, src + 3 * x, dst + 3 * x);
}

/*
 * 'MatrixRow()' - Four pixels a step through the matrix-shaper tables:
 * lookups lane by lane, the matrix and the clip as vectors.
 */
void MatrixRow(const MatrixPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint8_t* p = src + 3 * x;
        int32x4_t v[3];
        for (int c = 0; c < 3; ++c) {
            const int32_t* t = plan.shaper1[c];
            v[c] = int32x4_t{t[p[c]], t[p[3 + c]], t[p[6 + c]], t[p[9 + c]]};
        }
        uint32x4_t l[3];
        for (int c = 0; c < 3; ++c) {
            // Wrapping 32-bit sums, as the plain loop's unsigned ones.
            int32x4_t sum = vdupq_n_s32(
                static_cast<int32_t>(static_cast<uint32_t>(plan.offset[c]) + 0x2000u));
            for (int j = 0; j < 3; ++j) sum = vmlaq_n_s32(sum, v[j], plan.matrix[c][j]);
            l[c] = vreinterpretq_u32_s32(
                vminq_s32(vmaxq_s32(vshrq_n_s32(sum, 14), vdupq_n_s32(0)), vdupq_n_s32(16384)));
        }
        uint8_t* o = dst + 3 * x;
        for (int c = 0; c < 3; ++c) {
            const uint32_t* t = plan.shaper2[c];
            o[c] = static_cast<uint8_t>(t[vgetq_lane_u32(l[c], 0)]);
            o[3 + c] = static_cast<uint8_t>(t[vgetq_lane_u32(l[c], 1)]);
            o[6 + c] = static_cast<uint8_t>(t[vgetq_lane_u32(l[c], 2)]);
            o[9 + c] = static_cast<uint8_t>(t[vgetq_lane_u32(l[c], 3)]);
        }
    }
    for (; x < width; ++x) MatrixPixel(plan, src + 3 * x, dst + 3 * x);
}

}  // namespace qp40::icc::kernels::neon
