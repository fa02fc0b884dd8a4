// Row loops of the ICC tables (IccLut.h), compiled for baseline x86-64,
// AVX2 and AVX-512, or on arm64 for the plain form and NEON, and chosen with the image library's loops
// (qp40::imglib::kernels::ActiveIsa), so tests force each variant the same
// way. Every variant performs LittleCMS's integer operations, wrapping as
// 32-bit integers do, and gives the same bytes.
#pragma once

#include <cstdint>

namespace qp40::icc::kernels {

// A tetrahedral table: per channel and input byte the lower node's index
// contribution (in nodes) and fraction | upper-node stride << 16; the CLUT
// as R | G << 16 | B << 32 per node.
struct TetraPlan {
    const uint32_t* baseNode[3];
    const uint32_t* fracStep[3];
    const uint64_t* nodes;
    // The same lookups as bytes for byte-permute tables, when the grid has
    // at most 128 points a side: lower node index | upper-node flag << 7,
    // and the fraction's two bytes. Null otherwise.
    const uint8_t* nodeFlag[3];
    const uint8_t* fracLow[3];
    const uint8_t* fracHigh[3];
    uint32_t gridPoints;
    // Tables applied to the output bytes by position, or null (the AVX-512
    // loop applies them; the others leave them to the caller).
    const uint8_t (*after)[256];
};

// A matrix-shaper: 1.14 inputs, matrix, offset, output byte per 0..16384.
struct MatrixPlan {
    const int32_t* shaper1[3];
    int32_t matrix[3][3];
    int32_t offset[3];
    const uint32_t* shaper2[3];
    const uint8_t (*after)[256];  // as TetraPlan's (left to the caller)
};

// One row of width pixels; src may equal dst.
void TetraRow(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width);
void MatrixRow(const MatrixPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width);

// One pixel, the plain way (also the loops' tail).
void TetraPixel(const TetraPlan& plan, const uint8_t* in, uint8_t* out);
void MatrixPixel(const MatrixPlan& plan, const uint8_t* in, uint8_t* out);

namespace avx2 {
void TetraRow(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width);
void MatrixRow(const MatrixPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width);
}  // namespace avx2
namespace avx512 {
void TetraRow(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width);
}  // namespace avx512
namespace neon {
void TetraRow(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width);
void MatrixRow(const MatrixPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width);
}  // namespace neon

}  // namespace qp40::icc::kernels
