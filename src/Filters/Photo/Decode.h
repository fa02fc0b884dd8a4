// Decoders from a file's bytes to samples, one per format, and the choice
// among them by the file's first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "PhotoImage.h"

namespace qp40::photo {

enum class PhotoFormat { kUnknown, kJpeg, kPng, kHeif };

// The format the first bytes announce.
PhotoFormat SniffFormat(const uint8_t* data, size_t size);

// How many printed dots one pixel of a photo of width x height (as stored,
// with its EXIF orientation) becomes: a decoder that can scale while
// decoding (JPEG's DCT scaling) keeps at least one pixel a dot. Empty:
// decode at full size.
struct DecodeHint {
    std::function<double(int width, int height, int orientation)> dotsPerPixel;
};

// Each decoder fills photo or says why not. Sizes are checked before any
// pixels are allocated; a truncated or corrupt file is an error.
PhotoError DecodeJpeg(const uint8_t* data, size_t size, const DecodeHint& hint, DecodedPhoto& photo);
PhotoError DecodePng(const uint8_t* data, size_t size, DecodedPhoto& photo);
PhotoError DecodeHeif(const uint8_t* data, size_t size, DecodedPhoto& photo);

// A JPEG decoded row by row, for a step that takes the rows as they come
// (the whole picture is never held). Start reads the header and fills
// photo as DecodeJpeg does, all but the samples; Next decodes the next row
// (photo.pixels.RowBytes() bytes), false when the file is damaged (then
// Failure says why); Finish decodes the rows not taken and the file's end,
// so damage anywhere is still an error.
class JpegRows {
  public:
    JpegRows();
    ~JpegRows();
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    PhotoError Start(const uint8_t* data, size_t size, const DecodeHint& hint, DecodedPhoto& photo);
    bool Next(uint8_t* row);
    PhotoError Finish();
    const PhotoError& Failure() const;
    // Every row into photo.pixels, then Finish: DecodeJpeg after Start.
    PhotoError ReadAll(DecodedPhoto& photo);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The decoder SniffFormat chooses.
PhotoError DecodePhoto(const uint8_t* data, size_t size, const DecodeHint& hint, DecodedPhoto& photo);

// The DCT scale M/8 (M from 1 to 8) JPEG decoding uses for a picture of
// width x height: the smallest that keeps 1.5 pixels a dot (the scaled
// IDCT's aliasing stays out of the print), 8 (full size) when none does.
int DctEighths(int width, int height, int orientation, const DecodeHint& hint);

}  // namespace qp40::photo
