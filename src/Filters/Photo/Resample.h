// Anti-aliased resampling: Lanczos-3, widened by the reduction so detail
// finer than the output's dots becomes flat colour instead of false rings.
// Fixed-point weights: the same bytes on every machine and thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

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

// Writes the next source row (srcWidth RGB pixels) to row; false stops.
using NextRow = std::function<bool(uint8_t* row)>;

// Resample's bytes, on the calling thread, from a source whose rows arrive
// one by one, top to bottom: only a few rows are held at a time. Takes the
// rows up to the last one the output needs; false when next failed.
bool ResampleRows(int srcWidth, int srcHeight, const NextRow& next, const SourceWindow& window,
                  int outWidth, int outHeight, uint8_t* dst, size_t dstStride);

}  // namespace qp40::photo
