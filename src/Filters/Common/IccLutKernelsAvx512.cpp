// The ICC tables' loops for processors with AVX-512 (F, VL, BW, DQ, VBMI;
// chosen at run time): sixteen pixels a step, byte permutes between
// interleaved pixels and channels, gathers for the table lookups.
#include <immintrin.h>

#include "IccLutKernels.h"

#if !defined(__clang__)
// GCC 12 takes the intrinsics' deliberately undefined pass-through operands
// for uninitialised variables.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace qp40::icc::kernels::avx512 {

namespace {

constexpr int kStep = 16;
constexpr __mmask64 kBlockBytes = 0x0000FFFFFFFFFFFFull;  // 16 pixels x 3 bytes
constexpr __mmask64 kLowBytes = 0x1111111111111111ull;    // byte 0 of every word

// Byte permutes: channel c of pixel i to word i, and words back to pixels.
struct Permutes {
    __m512i channel[3];
    __m512i pack;
};

Permutes MakePermutes() {
    alignas(64) uint8_t idx[4][64] = {};
    for (int j = 0; j < 64; ++j) {
        for (int c = 0; c < 3; ++c) idx[c][j] = static_cast<uint8_t>(3 * (j / 4) + c);
        idx[3][j] = j < 48 ? static_cast<uint8_t>(4 * (j / 3) + j % 3) : 0;
    }
    Permutes p;
    for (int c = 0; c < 3; ++c) p.channel[c] = _mm512_load_si512(idx[c]);
    p.pack = _mm512_load_si512(idx[3]);
    return p;
}

void Split(const Permutes& p, const uint8_t* src, __m512i v[3]) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(kBlockBytes, src);
    for (int c = 0; c < 3; ++c) v[c] = _mm512_maskz_permutexvar_epi8(kLowBytes, p.channel[c], bytes);
}

void Join(const Permutes& p, const __m512i v[3], uint8_t* dst) {
    const __m512i words = _mm512_or_si512(
        v[0], _mm512_or_si512(_mm512_slli_epi32(v[1], 8), _mm512_slli_epi32(v[2], 16)));
    _mm512_mask_storeu_epi8(dst, kBlockBytes, _mm512_permutexvar_epi8(p.pack, words));
}

// LittleCMS's FROM_16_TO_8 on 16-bit words.
__m512i From16To8(__m512i w) {
    return _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(w, _mm512_set1_epi32(65281)),
                         _mm512_set1_epi32(8388608)),
        24);
}

// The nodes at sixteen indices: red | green << 16 and blue words.
void Corner(const uint64_t* nodes, __m512i index, __m512i& rg, __m512i& b) {
    const __m512i lo = _mm512_i32gather_epi64(_mm512_castsi512_si256(index), nodes, 8);
    const __m512i hi = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(index, 1), nodes, 8);
    rg = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(lo)),
                            _mm512_cvtepi64_epi32(hi), 1);
    b = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srli_epi64(lo, 32))),
        _mm512_cvtepi64_epi32(_mm512_srli_epi64(hi, 32)), 1);
}

// One channel's interpolation, wrapping as LittleCMS's 32-bit arithmetic.
__m512i Interpolate(__m512i c0, __m512i cA, __m512i cB, __m512i cC, __m512i w1, __m512i w2,
                    __m512i w3) {
    const __m512i rest = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(cA, c0), w1),
                         _mm512_mullo_epi32(_mm512_sub_epi32(cB, cA), w2)),
        _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(cC, cB), w3),
                         _mm512_set1_epi32(0x8001)));
    const __m512i sum = _mm512_add_epi32(rest, _mm512_srai_epi32(rest, 16));
    const __m512i word = _mm512_and_si512(_mm512_add_epi32(c0, _mm512_srai_epi32(sum, 16)),
                                          _mm512_set1_epi32(0xFFFF));
    return From16To8(word);
}

}  // namespace

/*
 * 'TetraRow()' - Sixteen pixels a step through the tetrahedral tables.
 */
void TetraRow(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
    static const Permutes perm = MakePermutes();
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    int32_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        __m512i v[3];
        Split(perm, src + 3 * x, v);
        __m512i r[3], s[3];
        __m512i o0 = _mm512_setzero_si512();
        for (int c = 0; c < 3; ++c) {
            const __m512i fs =
                _mm512_i32gather_epi32(v[c], reinterpret_cast<const int*>(plan.fracStep[c]), 4);
            r[c] = _mm512_and_si512(fs, low16);
            s[c] = _mm512_srli_epi32(fs, 16);
            o0 = _mm512_add_epi32(
                o0, _mm512_i32gather_epi32(v[c], reinterpret_cast<const int*>(plan.baseNode[c]), 4));
        }
        // The axes by falling fraction, ties in x, y, z order.
        const __mmask16 xy = _mm512_cmpge_epi32_mask(r[0], r[1]);
        const __mmask16 xz = _mm512_cmpge_epi32_mask(r[0], r[2]);
        const __mmask16 yz = _mm512_cmpge_epi32_mask(r[1], r[2]);
        const __mmask16 firstX = xy & xz, firstY = static_cast<__mmask16>(~xy & yz);
        const __mmask16 lastX = static_cast<__mmask16>(~xy & ~xz),
                        lastY = static_cast<__mmask16>(xy & ~yz);
        const __m512i sFirst =
            _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(s[2], firstY, s[1]), firstX, s[0]);
        const __m512i sLast =
            _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(s[2], lastY, s[1]), lastX, s[0]);
        const __m512i w1 = _mm512_max_epi32(_mm512_max_epi32(r[0], r[1]), r[2]);
        const __m512i w3 = _mm512_min_epi32(_mm512_min_epi32(r[0], r[1]), r[2]);
        const __m512i w2 = _mm512_sub_epi32(
            _mm512_add_epi32(r[0], _mm512_add_epi32(r[1], r[2])), _mm512_add_epi32(w1, w3));
        const __m512i oC = _mm512_add_epi32(o0, _mm512_add_epi32(s[0], _mm512_add_epi32(s[1], s[2])));
        const __m512i oA = _mm512_add_epi32(o0, sFirst);
        const __m512i oB = _mm512_sub_epi32(oC, sLast);

        __m512i rg[4], bl[4];
        Corner(plan.nodes, o0, rg[0], bl[0]);
        Corner(plan.nodes, oA, rg[1], bl[1]);
        Corner(plan.nodes, oB, rg[2], bl[2]);
        Corner(plan.nodes, oC, rg[3], bl[3]);
        __m512i out[3];
        out[0] = Interpolate(_mm512_and_si512(rg[0], low16), _mm512_and_si512(rg[1], low16),
                             _mm512_and_si512(rg[2], low16), _mm512_and_si512(rg[3], low16), w1,
                             w2, w3);
        out[1] = Interpolate(_mm512_srli_epi32(rg[0], 16), _mm512_srli_epi32(rg[1], 16),
                             _mm512_srli_epi32(rg[2], 16), _mm512_srli_epi32(rg[3], 16), w1, w2,
                             w3);
        out[2] = Interpolate(bl[0], bl[1], bl[2], bl[3], w1, w2, w3);
        Join(perm, out, dst + 3 * x);
    }
    for (; x < width; ++x) TetraPixel(plan, src + 3 * x, dst + 3 * x);
}

/*
 * 'MatrixRow()' - Sixteen pixels a step through the matrix-shaper tables.
 */
void MatrixRow(const MatrixPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
    static const Permutes perm = MakePermutes();
    int32_t x = 0;
    for (; x + kStep <= width; x += kStep) {
        __m512i v[3];
        Split(perm, src + 3 * x, v);
        __m512i in[3], out[3];
        for (int c = 0; c < 3; ++c) {
            in[c] = _mm512_i32gather_epi32(v[c], reinterpret_cast<const int*>(plan.shaper1[c]), 4);
        }
        for (int c = 0; c < 3; ++c) {
            __m512i sum = _mm512_set1_epi32(static_cast<int>(
                static_cast<uint32_t>(plan.offset[c]) + 0x2000u));
            for (int j = 0; j < 3; ++j) {
                sum = _mm512_add_epi32(
                    sum, _mm512_mullo_epi32(_mm512_set1_epi32(plan.matrix[c][j]), in[j]));
            }
            const __m512i l = _mm512_min_epi32(
                _mm512_max_epi32(_mm512_srai_epi32(sum, 14), _mm512_setzero_si512()),
                _mm512_set1_epi32(16384));
            out[c] = _mm512_i32gather_epi32(l, reinterpret_cast<const int*>(plan.shaper2[c]), 4);
        }
        Join(perm, out, dst + 3 * x);
    }
    for (; x < width; ++x) MatrixPixel(plan, src + 3 * x, dst + 3 * x);
}

}  // namespace qp40::icc::kernels::avx512
