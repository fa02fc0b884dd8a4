// The tetrahedral loop for processors with AVX-512 (F, VL, BW, DQ, VBMI;
// chosen at run time): sixteen pixels a step, byte permutes between
// interleaved pixels and channels and for the per-channel lookups, gathers
// for the CLUT's nodes. (The matrix-shaper uses the AVX2 loop.)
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

// Byte permutes: channel c of pixel i to word i, or to byte i, and words
// back to pixels.
struct Permutes {
    __m512i channel[3];
    __m512i channelBytes[3];
    __m512i pack;
};

Permutes MakePermutes() {
    alignas(64) uint8_t idx[7][64] = {};
    for (int j = 0; j < 64; ++j) {
        for (int c = 0; c < 3; ++c) {
            idx[c][j] = static_cast<uint8_t>(3 * (j / 4) + c);
            idx[4 + c][j] = static_cast<uint8_t>(j < 16 ? 3 * j + c : 0);
        }
        idx[3][j] = j < 48 ? static_cast<uint8_t>(4 * (j / 3) + j % 3) : 0;
    }
    Permutes p;
    for (int c = 0; c < 3; ++c) {
        p.channel[c] = _mm512_load_si512(idx[c]);
        p.channelBytes[c] = _mm512_load_si512(idx[4 + c]);
    }
    p.pack = _mm512_load_si512(idx[3]);
    return p;
}

// Bytes 0..15 of v as sixteen words.
__m512i Widen(__m512i v) {
    return _mm512_cvtepu8_epi32(_mm512_castsi512_si128(v));
}

void Split(const Permutes& p, const uint8_t* src, __m512i v[3]) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(kBlockBytes, src);
    for (int c = 0; c < 3; ++c) v[c] = _mm512_maskz_permutexvar_epi8(kLowBytes, p.channel[c], bytes);
}

// A 256-entry byte table in four registers, looked up 64 bytes at a time
// with two-table byte permutes (the index's top bit picks the half).
struct ByteTable {
    __m512i part[4];
    explicit ByteTable(const uint8_t* t) {
        for (int i = 0; i < 4; ++i) part[i] = _mm512_loadu_si512(t + 64 * i);
    }
    __m512i Lookup(__m512i index) const {
        const __m512i low = _mm512_permutex2var_epi8(part[0], index, part[1]);
        const __m512i high = _mm512_permutex2var_epi8(part[2], index, part[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
    }
};

// The after tables of a row: output byte j of a step is looked up in the
// table of its position in the pixel, j % 3.
struct AfterTables {
    ByteTable table[3];
    explicit AfterTables(const uint8_t (*after)[256])
        : table{ByteTable(after[0]), ByteTable(after[1]), ByteTable(after[2])} {}
    __m512i Apply(__m512i packed) const {
        constexpr __mmask64 kSecond = 0x2492492492492492ull, kThird = 0x4924924924924924ull;
        __m512i v = table[0].Lookup(packed);
        v = _mm512_mask_blend_epi8(kSecond, v, table[1].Lookup(packed));
        return _mm512_mask_blend_epi8(kThird, v, table[2].Lookup(packed));
    }
};

void Join(const Permutes& p, const __m512i v[3], const AfterTables* after, uint8_t* dst) {
    const __m512i words = _mm512_or_si512(
        v[0], _mm512_or_si512(_mm512_slli_epi32(v[1], 8), _mm512_slli_epi32(v[2], 16)));
    __m512i packed = _mm512_permutexvar_epi8(p.pack, words);
    if (after != nullptr) packed = after->Apply(packed);
    _mm512_mask_storeu_epi8(dst, kBlockBytes, packed);
}

// The plain tail of a row, with the after tables.
void Tail(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t x, int32_t width) {
    for (; x < width; ++x) {
        uint8_t* out = dst + 3 * x;
        TetraPixel(plan, src + 3 * x, out);
        if (plan.after != nullptr) {
            for (int c = 0; c < 3; ++c) out[c] = plan.after[c][out[c]];
        }
    }
}

// LittleCMS's FROM_16_TO_8 on 16-bit words.
__m512i From16To8(__m512i w) {
    return _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(w, _mm512_set1_epi32(65281)),
                         _mm512_set1_epi32(8388608)),
        24);
}

// The nodes at sixteen indices: red | green << 16 and blue words.
[[gnu::always_inline]] inline void Corner(const uint64_t* nodes, __m512i index, __m512i& rg, __m512i& b) {
    // Four-lane gathers: on the processors measured they move more nodes a
    // cycle than eight-lane ones.
    const auto* base = reinterpret_cast<const long long*>(nodes);
    const __m256i i0 = _mm512_castsi512_si256(index), i1 = _mm512_extracti64x4_epi64(index, 1);
    const __m256i q0 = _mm256_i32gather_epi64(base, _mm256_castsi256_si128(i0), 8);
    const __m256i q1 = _mm256_i32gather_epi64(base, _mm256_extracti128_si256(i0, 1), 8);
    const __m256i q2 = _mm256_i32gather_epi64(base, _mm256_castsi256_si128(i1), 8);
    const __m256i q3 = _mm256_i32gather_epi64(base, _mm256_extracti128_si256(i1, 1), 8);
    const __m512i lo = _mm512_inserti64x4(_mm512_castsi256_si512(q0), q1, 1);
    const __m512i hi = _mm512_inserti64x4(_mm512_castsi256_si512(q2), q3, 1);
    rg = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(lo)),
                            _mm512_cvtepi64_epi32(hi), 1);
    b = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srli_epi64(lo, 32))),
        _mm512_cvtepi64_epi32(_mm512_srli_epi64(hi, 32)), 1);
}

// One channel's interpolation, wrapping as LittleCMS's 32-bit arithmetic.
[[gnu::always_inline]] inline __m512i Interpolate(__m512i c0, __m512i cA, __m512i cB, __m512i cC, __m512i w1, __m512i w2,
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

// The interpolation of sixteen pixels from their fractions, upper-node
// strides and lower node; the output bytes as words.
[[gnu::always_inline]] inline void Interpolate16(const uint64_t* nodes, const __m512i r[3], const __m512i s[3], __m512i o0,
                   __m512i out[3]) {
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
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
    const __m512i w2 = _mm512_sub_epi32(_mm512_add_epi32(r[0], _mm512_add_epi32(r[1], r[2])),
                                        _mm512_add_epi32(w1, w3));
    const __m512i oC = _mm512_add_epi32(o0, _mm512_add_epi32(s[0], _mm512_add_epi32(s[1], s[2])));
    const __m512i oA = _mm512_add_epi32(o0, sFirst);
    const __m512i oB = _mm512_sub_epi32(oC, sLast);

    __m512i rg[4], bl[4];
    Corner(nodes, o0, rg[0], bl[0]);
    Corner(nodes, oA, rg[1], bl[1]);
    Corner(nodes, oB, rg[2], bl[2]);
    Corner(nodes, oC, rg[3], bl[3]);
    out[0] = Interpolate(_mm512_and_si512(rg[0], low16), _mm512_and_si512(rg[1], low16),
                         _mm512_and_si512(rg[2], low16), _mm512_and_si512(rg[3], low16), w1, w2,
                         w3);
    out[1] = Interpolate(_mm512_srli_epi32(rg[0], 16), _mm512_srli_epi32(rg[1], 16),
                         _mm512_srli_epi32(rg[2], 16), _mm512_srli_epi32(rg[3], 16), w1, w2, w3);
    out[2] = Interpolate(bl[0], bl[1], bl[2], bl[3], w1, w2, w3);
}

// Per-channel lookups by gathers from the word tables (any grid size).
void TetraRowGathers(const TetraPlan& plan, const Permutes& perm, const AfterTables* after,
                     const uint8_t* src, uint8_t* dst, int32_t width, int32_t& x) {
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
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
        __m512i out[3];
        Interpolate16(plan.nodes, r, s, o0, out);
        Join(perm, out, after, dst + 3 * x);
    }
}

// Per-channel lookups by byte permutes: only the nodes are gathered.
void TetraRowBytes(const TetraPlan& plan, const Permutes& perm, const AfterTables* after,
                   const uint8_t* src, uint8_t* dst, int32_t width, int32_t& x) {
    const ByteTable nodeFlag[3] = {ByteTable(plan.nodeFlag[0]), ByteTable(plan.nodeFlag[1]),
                                   ByteTable(plan.nodeFlag[2])};
    const ByteTable fracLow[3] = {ByteTable(plan.fracLow[0]), ByteTable(plan.fracLow[1]),
                                  ByteTable(plan.fracLow[2])};
    const ByteTable fracHigh[3] = {ByteTable(plan.fracHigh[0]), ByteTable(plan.fracHigh[1]),
                                   ByteTable(plan.fracHigh[2])};
    const int n = static_cast<int>(plan.gridPoints);
    const __m512i stride[3] = {_mm512_set1_epi32(n * n), _mm512_set1_epi32(n),
                               _mm512_set1_epi32(1)};
    const __m512i index7 = _mm512_set1_epi32(0x7F), flag = _mm512_set1_epi32(0x80);
    for (; x + kStep <= width; x += kStep) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(kBlockBytes, src + 3 * x);
        __m512i r[3], s[3];
        __m512i o0 = _mm512_setzero_si512();
        for (int c = 0; c < 3; ++c) {
            const __m512i v = _mm512_permutexvar_epi8(perm.channelBytes[c], bytes);
            const __m512i nf = Widen(nodeFlag[c].Lookup(v));
            r[c] = _mm512_or_si512(Widen(fracLow[c].Lookup(v)),
                                   _mm512_slli_epi32(Widen(fracHigh[c].Lookup(v)), 8));
            s[c] = _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(nf, flag), stride[c]);
            o0 = _mm512_add_epi32(o0, _mm512_mullo_epi32(_mm512_and_si512(nf, index7), stride[c]));
        }
        __m512i out[3];
        Interpolate16(plan.nodes, r, s, o0, out);
        Join(perm, out, after, dst + 3 * x);
    }
}

}  // namespace

/*
 * 'TetraRow()' - Sixteen pixels a step through the tetrahedral tables.
 */
void TetraRow(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
    static const Permutes perm = MakePermutes();
    const uint8_t zero[3][256] = {};
    const AfterTables after(plan.after != nullptr ? plan.after : zero);
    const AfterTables* a = plan.after != nullptr ? &after : nullptr;
    int32_t x = 0;
    if (plan.nodeFlag[0] != nullptr) {
        TetraRowBytes(plan, perm, a, src, dst, width, x);
    } else {
        TetraRowGathers(plan, perm, a, src, dst, width, x);
    }
    Tail(plan, src, dst, x, width);
}

}  // namespace qp40::icc::kernels::avx512
