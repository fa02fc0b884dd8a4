// Pixel loops of the image library, behind the argument checks of ImgLib.cpp.
// Arguments are already validated: sizes are positive or zero and row sizes
// follow the 4-byte padding rule.
//
// The loops are compiled from one source (ImgLibKernelsImpl.inc) for
// baseline x86-64, AVX2 and AVX-512, or on arm64 for the portable form and
// NEON (always present there); the first call picks the best
// variant the CPU runs. All perform the same double-precision operations in
// the same order, so they produce the same bytes.
#pragma once

#include <cstdint>

namespace qp40::imglib::kernels {

// Cubic-convolution resample of a 24-bit picture to newWidth x newHeight:
// its rows firstRow .. firstRow + rowCount - 1 into dst, one after the other
// (newRowBytes per row, padding left unwritten). False when the working rows
// cannot be had.
bool Resize(const uint8_t* src, int32_t width, int32_t height, int64_t rowBytes, uint8_t* dst,
            int32_t newWidth, int32_t newHeight, int64_t newRowBytes, int32_t firstRow,
            int32_t rowCount);

// 3 x 3 sharpen in place with neighbour weight n and centre weight c, of rows
// firstRow .. firstRow + rowCount - 1. above and below hold the original
// bytes of the rows just outside that band (read only where such a row
// exists). False when the working rows cannot be had (the picture is then
// unchanged).
bool Sharpen(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes, double n, double c,
             int32_t firstRow, int32_t rowCount, const uint8_t* above, const uint8_t* below);

// Chroma scaling by level / 1000 through the HSL round trip, in place.
void Saturate(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes, int32_t order,
              int32_t level);

// Sample s of every pixel goes to to[s] (planeRowBytes per row).
void Separate(const uint8_t* src, int32_t width, int32_t height, int64_t rowBytes,
              uint8_t* const to[3], int64_t planeRowBytes);

// Byte s of every pixel is lut[s][from[s] sample].
void Merge(const uint8_t* const from[3], int64_t planeRowBytes, const uint8_t lut[3][256],
           uint8_t* dst, int32_t width, int32_t height, int64_t rowBytes);

// The scalar conversion pair, one pixel at a time.
void RgbToHsl(int r, int g, int b, double* H, double* C, double* L);
void HslToRgb(uint8_t* r, uint8_t* g, uint8_t* b, double H, double C, double L);

// Instruction set of the pixel loops. Tests force each in turn.
enum class Isa { kBaseline, kAvx2, kAvx512, kNeon };
// True when this CPU can run the variant.
bool IsaSupported(Isa isa);
// Selects the variant for later calls (the default is the best supported).
void UseIsa(Isa isa);
Isa ActiveIsa();

// One instruction set's loops (same contracts as above).
#define QP40_DECLARE_KERNELS(ns)                                                                   \
    namespace ns {                                                                                 \
    bool Resize(const uint8_t* src, int32_t width, int32_t height, int64_t rowBytes, uint8_t* dst, \
                int32_t newWidth, int32_t newHeight, int64_t newRowBytes, int32_t firstRow,        \
                int32_t rowCount);                                                                 \
    bool Sharpen(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes, double n,         \
                 double c, int32_t firstRow, int32_t rowCount, const uint8_t* above,               \
                 const uint8_t* below);                                                            \
    void Saturate(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes, int32_t order,   \
                  int32_t level);                                                                  \
    void Separate(const uint8_t* src, int32_t width, int32_t height, int64_t rowBytes,             \
                  uint8_t* const to[3], int64_t planeRowBytes);                                    \
    void Merge(const uint8_t* const from[3], int64_t planeRowBytes, const uint8_t lut[3][256],     \
               uint8_t* dst, int32_t width, int32_t height, int64_t rowBytes);                     \
    }
QP40_DECLARE_KERNELS(baseline)
QP40_DECLARE_KERNELS(avx2)
QP40_DECLARE_KERNELS(avx512)
QP40_DECLARE_KERNELS(neon)
#undef QP40_DECLARE_KERNELS

}  // namespace qp40::imglib::kernels
