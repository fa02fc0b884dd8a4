// The ICC step as plain tables: an exact copy of what LittleCMS evaluates
// for an optimised 8-bit RGB to 8-bit RGB transform, in a form the filter
// evaluates with vector code and keeps on disk.
//
// LittleCMS reduces such a transform to one of a few shapes (per-channel
// curves; curves, a 3x3 matrix in 1.14 fixed point and curves; a 16-bit
// CLUT interpolated tetrahedrally, with or without per-channel curves in
// front) and evaluates it with integer arithmetic. An Rgb8Lut holds the
// same tables and performs the same integer operations, so its bytes equal
// LittleCMS's for every input colour. Shapes it does not know are left to
// LittleCMS.
#pragma once

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qp40::icc {

enum class LutKind : uint32_t {
    kCurves = 1,        // out[c] = curve[c][in[c]]
    kTetrahedral = 2,   // per-channel node lookup + tetrahedral 16-bit CLUT
    kMatrixShaper = 3,  // shaper, 1.14 matrix, clipped shaper
};

// Tables of one transform. Sizes are fixed but for the CLUT.
struct Rgb8Lut {
    LutKind kind = LutKind::kCurves;

    // kCurves: the output byte of each channel for each input byte.
    std::array<std::array<uint8_t, 256>, 3> curve{};

    // kTetrahedral. The CLUT has gridPoints nodes a side, three 16-bit
    // outputs a node (node (x, y, z) at (x * n + y) * n + z). For input byte
    // v of channel c: the lower node's index along c times the node stride
    // of c (base), the 16-bit fraction towards the next node (frac) and the
    // stride to the upper node, or 0 where LittleCMS stays on the lower one.
    uint32_t gridPoints = 0;
    std::array<std::array<uint32_t, 256>, 3> base{};
    std::array<std::array<uint32_t, 256>, 3> frac{};
    std::array<std::array<uint32_t, 256>, 3> step{};
    std::vector<uint16_t> clut;  // gridPoints^3 * 3

    // kMatrixShaper: 1.14 fixed-point inputs, matrix and offset, and the
    // output byte for each clipped 1.14 value 0..16384.
    std::array<std::array<int32_t, 256>, 3> shaper1{};
    std::array<std::array<int32_t, 3>, 3> matrix{};
    std::array<int32_t, 3> offset{};
    std::array<std::array<uint8_t, 16385>, 3> shaper2{};

    bool operator==(const Rgb8Lut&) const = default;
};

// Reads the tables of an optimised pipeline as LittleCMS made it for 8-bit
// RGB input and 8-bit RGB output. Nothing when its shape is not one the
// tables reproduce.
std::optional<Rgb8Lut> TablesOfPipeline(const cmsPipeline* lut);

// Converts pictures with one table: the tables in the form the vector code
// reads (node values packed per node, lookups in node units).
class Rgb8Converter {
  public:
    explicit Rgb8Converter(Rgb8Lut lut);
    const Rgb8Lut& Tables() const { return lut_; }

    // Converts width x height pixels of interleaved 8-bit RGB, row by row;
    // src may equal dst. Rows are independent, so disjoint row ranges may
    // be converted from several threads at once.
    // With after, byte p of each converted pixel becomes after[p][byte].
    void ConvertRows(const uint8_t* src, int64_t srcRowBytes, uint8_t* dst, int64_t dstRowBytes,
                     int32_t width, int32_t height, const uint8_t (*after)[256] = nullptr) const;

  private:
    Rgb8Lut lut_;
    std::vector<uint64_t> nodes_;                       // R | G << 16 | B << 32
    std::array<std::array<uint32_t, 256>, 3> baseNode_{};  // base / 3
    std::array<std::array<uint32_t, 256>, 3> fracStep_{};  // frac | (step / 3) << 16
    std::array<std::vector<uint32_t>, 3> shaper2_;          // shaper2 widened
    // Byte forms for byte-permute lookups (IccLutKernels.h), when they fit.
    bool byteLookups_ = false;
    std::array<std::array<uint8_t, 256>, 3> nodeFlag_{}, fracLow_{}, fracHigh_{};
};

// The first input (r, g, b packed as 0xRRGGBB, up to 2^24 of them in a
// fixed pseudo-random order after the axes and the grey ramp) whose bytes
// differ between the converter (its loops as the filter runs them) and the
// pipeline; nothing when all of the sampleCount inputs agree. The pipeline
// is evaluated as LittleCMS's 8-bit transform does: x * 257 in,
// FROM_16_TO_8 out.
std::optional<uint32_t> FirstDifference(const Rgb8Converter& converter, const cmsPipeline* pipeline,
                                        uint32_t sampleCount);

// Byte p of each of width pixels becomes after[p][byte].
void ApplyAfter(const uint8_t (*after)[256], uint8_t* row, int32_t width);

// The tables as bytes and back, for the disk cache. Parse refuses any
// input that is not exactly what Serialize writes for a valid table
// (sizes, kind, every index within the CLUT).
std::vector<uint8_t> Serialize(const Rgb8Lut& lut);
std::optional<Rgb8Lut> Parse(const uint8_t* data, size_t size);

}  // namespace qp40::icc
