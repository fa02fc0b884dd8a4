// The NEON sharpen in 16-bit integers, for the weights with which the
// double-precision sum is exact (ImgLibKernelsNeonSharpen.cpp).
#pragma once

#include <cstdint>
#include <optional>

namespace qp40::imglib::kernels::neon {

// The weights as integers over 2^shift: n = neighbour / 2^shift and
// c = centre / 2^shift exactly.
struct IntegerWeights {
    int16_t neighbour;
    int16_t centre;
    int16_t shift;
};

// The integer form of n and c when every product and partial sum of the
// double sharpen is exact and the integer sum fits 16 bits; nothing else.
std::optional<IntegerWeights> ExactIntegerWeights(double n, double c);

// Sharpen (ImgLibKernels.h) with such weights: the same bytes as the
// double loop. False when the working rows cannot be had.
bool SharpenIntegers(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes,
                     const IntegerWeights& w, int32_t firstRow, int32_t rowCount,
                     const uint8_t* above, const uint8_t* below);

}  // namespace qp40::imglib::kernels::neon
