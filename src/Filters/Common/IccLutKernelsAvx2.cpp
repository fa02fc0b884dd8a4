// The ICC tables' loops for processors with AVX2 (chosen at run time):
// eight pixels a step, gathers for the table lookups.
#include <immintrin.h>

#include "IccLutKernels.h"

namespace qp40::icc::kernels::avx2 {

namespace {

// Eight pixels a step, one per 32-bit lane of a 256-bit register.
constexpr int kStep = 8;
// A step reads 28 bytes (two 16-byte loads, the second at byte 12): the
// loop leaves the last pixels of a row to the plain code so it never reads
// past the row.
constexpr int kReadPixels = 10;

// Eight pixels to three vectors of one channel's bytes as words.
void Split(const uint8_t* src, __m256i v[3]) {
    // Within each 16-byte load the mask groups the first four pixels by channel (R0-3, G0-3, B0-3)
    // and zeroes the last four bytes. The loads at 0 and 12 cover pixels 0-3 and 4-7.
    const __m128i channels = _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)),
                                       channels);
    const __m128i b = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12)), channels);
    const __m128i rg = _mm_unpacklo_epi32(a, b);  // R0-3 R4-7 G0-3 G4-7
    const __m128i bl = _mm_unpackhi_epi32(a, b);  // B0-3 B4-7
    // Each channel's eight bytes are widened to 32-bit lanes so they can serve as gather indices.
    v[0] = _mm256_cvtepu8_epi32(rg);
    v[1] = _mm256_cvtepu8_epi32(_mm_srli_si128(rg, 8));
    v[2] = _mm256_cvtepu8_epi32(bl);
}

// Three vectors of output bytes (as words) to eight interleaved pixels.
void Join(const __m256i v[3], uint8_t* dst) {
    // Each lane becomes R | G << 8 | B << 16; the outputs are bytes, so the fields do not overlap.
    const __m256i words = _mm256_or_si256(
        v[0], _mm256_or_si256(_mm256_slli_epi32(v[1], 8), _mm256_slli_epi32(v[2], 16)));
    // Within each 128-bit half, three bytes of each of its four pixels are kept, giving 12 bytes
    // and four zeros.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(words, pack);
    const __m128i lo = _mm256_castsi256_si128(packed);
    const __m128i hi = _mm256_extracti128_si256(packed, 1);
    // Pixels 0-3 fill bytes 0-11, and the shift puts the first four bytes of pixels 4-7 in bytes
    // 12-15. The OR works because those bytes of lo are zero.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(lo, _mm_slli_si128(hi, 12)));
    // The remaining eight bytes go to dst + 16, so exactly 24 bytes, eight pixels, are written.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm_srli_si128(hi, 4));
}

__m256i From16To8(__m256i w) {
    // Matches the scalar From16To8: the multiply wraps as uint32 does, and for a 16-bit w the
    // logical shift leaves at most 8 bits, so no mask is needed.
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(w, _mm256_set1_epi32(65281)),
                         _mm256_set1_epi32(8388608)),
        24);
}

// The nodes at eight indices: red | green << 16 and blue words.
void Corner(const uint64_t* nodes, __m256i index, __m256i& rg, __m256i& b) {
    const auto* base = reinterpret_cast<const long long*>(nodes);
    const __m256 lo = _mm256_castsi256_ps(
        _mm256_i32gather_epi64(base, _mm256_castsi256_si128(index), 8));
    const __m256 hi = _mm256_castsi256_ps(
        _mm256_i32gather_epi64(base, _mm256_extracti128_si256(index, 1), 8));
    // Low and high words of the nodes, then back into pixel order.
    rg = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, 0x88)), 0xD8);
    b = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, 0xDD)), 0xD8);
}

__m256i Interpolate(__m256i c0, __m256i cA, __m256i cB, __m256i cC, __m256i w1, __m256i w2,
                    __m256i w3) {
    // This is the same wrapping sum as TetraPixel: mullo keeps the low 32 bits, and the arithmetic
    // shifts match its signed shifts.
    const __m256i rest = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(cA, c0), w1),
                         _mm256_mullo_epi32(_mm256_sub_epi32(cB, cA), w2)),
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(cC, cB), w3),
                         _mm256_set1_epi32(0x8001)));
    const __m256i sum = _mm256_add_epi32(rest, _mm256_srai_epi32(rest, 16));
    // Masking to 16 bits matches the uint16_t cast in TetraPixel.
    const __m256i word = _mm256_and_si256(_mm256_add_epi32(c0, _mm256_srai_epi32(sum, 16)),
                                          _mm256_set1_epi32(0xFFFF));
    return From16To8(word);
}

}  // namespace

/*
 * 'TetraRow()' - Eight pixels a step through the tetrahedral tables.
 */
void TetraRow(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    int32_t x = 0;
    // Requiring x + 10 <= width keeps the 28-byte reads inside the row; up to nine remaining
    // pixels go to TetraPixel below.
    for (; x + kReadPixels <= width; x += kStep) {
        __m256i v[3];
        Split(src + 3 * x, v);
        __m256i r[3], s[3];
        __m256i o0 = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            const __m256i fs =
                _mm256_i32gather_epi32(reinterpret_cast<const int*>(plan.fracStep[c]), v[c], 4);
            r[c] = _mm256_and_si256(fs, low16);
            s[c] = _mm256_srli_epi32(fs, 16);
            // o0 sums the three lower-node contributions into one node index.
            o0 = _mm256_add_epi32(
                o0, _mm256_i32gather_epi32(reinterpret_cast<const int*>(plan.baseNode[c]), v[c], 4));
        }
        // The axes by falling fraction, ties in x, y, z order.
        const __m256i yx = _mm256_cmpgt_epi32(r[1], r[0]);
        const __m256i zx = _mm256_cmpgt_epi32(r[2], r[0]);
        const __m256i zy = _mm256_cmpgt_epi32(r[2], r[1]);
        // The ties follow TetraPixel. Example: r = (100, 300, 200) makes firstY and lastX true, so
        // the walk steps along y, then z, then x.
        const __m256i firstX = _mm256_andnot_si256(_mm256_or_si256(yx, zx), _mm256_set1_epi32(-1));
        const __m256i firstY = _mm256_andnot_si256(zy, yx);
        const __m256i lastX = _mm256_and_si256(yx, zx);
        const __m256i lastY = _mm256_andnot_si256(yx, zy);
        // blendv selects by byte, but the compare masks fill whole lanes, so each lane gets one
        // whole stride.
        const __m256i sFirst =
            _mm256_blendv_epi8(_mm256_blendv_epi8(s[2], s[1], firstY), s[0], firstX);
        const __m256i sLast = _mm256_blendv_epi8(_mm256_blendv_epi8(s[2], s[1], lastY), s[0], lastX);
        // w1, w2 and w3 are r[first], r[mid] and r[last]; the middle is the sum minus the other
        // two. Fractions are at most 0xFFFF, so the signed compares act as unsigned.
        const __m256i w1 = _mm256_max_epi32(_mm256_max_epi32(r[0], r[1]), r[2]);
        const __m256i w3 = _mm256_min_epi32(_mm256_min_epi32(r[0], r[1]), r[2]);
        const __m256i w2 = _mm256_sub_epi32(
            _mm256_add_epi32(r[0], _mm256_add_epi32(r[1], r[2])), _mm256_add_epi32(w1, w3));
        const __m256i oC =
            _mm256_add_epi32(o0, _mm256_add_epi32(s[0], _mm256_add_epi32(s[1], s[2])));
        const __m256i oA = _mm256_add_epi32(o0, sFirst);
        // These are TetraPixel's corners: the lower node, one step along the first axis, the upper
        // corner less the last axis, and the upper corner.
        const __m256i oB = _mm256_sub_epi32(oC, sLast);

        __m256i rg[4], bl[4];
        Corner(plan.nodes, o0, rg[0], bl[0]);
        Corner(plan.nodes, oA, rg[1], bl[1]);
        Corner(plan.nodes, oB, rg[2], bl[2]);
        Corner(plan.nodes, oC, rg[3], bl[3]);
        __m256i out[3];
        // Red is the low 16 bits of rg, green the high 16, and blue has its own word.
        out[0] = Interpolate(_mm256_and_si256(rg[0], low16), _mm256_and_si256(rg[1], low16),
                             _mm256_and_si256(rg[2], low16), _mm256_and_si256(rg[3], low16), w1,
                             w2, w3);
        out[1] = Interpolate(_mm256_srli_epi32(rg[0], 16), _mm256_srli_epi32(rg[1], 16),
                             _mm256_srli_epi32(rg[2], 16), _mm256_srli_epi32(rg[3], 16), w1, w2,
                             w3);
        out[2] = Interpolate(bl[0], bl[1], bl[2], bl[3], w1, w2, w3);
        Join(out, dst + 3 * x);
    }
    for (; x < width; ++x) TetraPixel(plan, src + 3 * x, dst + 3 * x);
}

/*
 * 'MatrixRow()' - Eight pixels a step through the matrix-shaper tables.
 */
void MatrixRow(const MatrixPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
    int32_t x = 0;
    for (; x + kReadPixels <= width; x += kStep) {
        __m256i v[3];
        Split(src + 3 * x, v);
        __m256i in[3], out[3];
        for (int c = 0; c < 3; ++c) {
            in[c] = _mm256_i32gather_epi32(plan.shaper1[c], v[c], 4);
        }
        for (int c = 0; c < 3; ++c) {
            // The offset and the rounding half of 2^14 seed the sum, as in MatrixPixel.
            __m256i sum = _mm256_set1_epi32(
                static_cast<int>(static_cast<uint32_t>(plan.offset[c]) + 0x2000u));
            for (int j = 0; j < 3; ++j) {
                sum = _mm256_add_epi32(
                    sum, _mm256_mullo_epi32(_mm256_set1_epi32(plan.matrix[c][j]), in[j]));
            }
            // The shift and clamp to 0..16384 follow MatrixPixel. The gather reads 32-bit entries,
            // which is why shaper2 was widened.
            const __m256i l = _mm256_min_epi32(
                _mm256_max_epi32(_mm256_srai_epi32(sum, 14), _mm256_setzero_si256()),
                _mm256_set1_epi32(16384));
            out[c] = _mm256_i32gather_epi32(reinterpret_cast<const int*>(plan.shaper2[c]), l, 4);
        }
        Join(out, dst + 3 * x);
    }
    // The remaining pixels, at most nine, go through the plain code.
    for (; x < width; ++x) MatrixPixel(plan, src + 3 * x, dst + 3 * x);
}

}  // namespace qp40::icc::kernels::avx2
