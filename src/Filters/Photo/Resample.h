// Anti-aliased resampling: Lanczos-3, widened by the reduction so detail
// finer than the output's dots becomes flat colour instead of false rings.
// Fixed-point weights: the same bytes on every machine and thread count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PhotoImage.h"

namespace qp40::photo {

// A window of the source picture, in source pixels (edges, not centres).
struct SourceWindow {
    double x = 0, y = 0, width = 0, height = 0;
};

// Resamples window of src to outWidth x outHeight 8-bit RGB pixels at dst
// (rows dstStride bytes apart). Pixels outside the source repeat its edge.
// threads: row bands of the vertical pass run on that many threads.
void Resample(const RgbImage& src, const SourceWindow& window, int outWidth, int outHeight,
              uint8_t* dst, size_t dstStride, int threads = 1);

}  // namespace qp40::photo
