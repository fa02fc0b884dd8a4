// The photo path as one call: file bytes to the printed page's pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Decode.h"
#include "Placement.h"

namespace qp40::photo {

// Decodes the file (scaled while decoding when it is at least twice the
// print), converts its colours to sRGB, turns it upright and to the sheet,
// and resamples it into page: request.pageWidth x request.pageHeight 8-bit
// RGB pixels, rows top to bottom, white where the photo does not reach.
PhotoError RenderPhoto(const uint8_t* data, size_t size, const PrintRequest& request,
                       RgbImage& page, int threads = 1);

// The decode hint of a request: the placement's dots per photo pixel.
DecodeHint HintFor(const PrintRequest& request);

}  // namespace qp40::photo
