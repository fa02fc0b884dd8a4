// The steps after a photo decoder, run on whatever it decoded: colours to
// sRGB, orientation, and a resample onto a small page. Debug lines of the
// library (malformed EXIF or ICC data) are kept off the fuzzer's output.
#pragma once

#include <cstdio>

#include "Colour.h"
#include "Orient.h"
#include "Resample.h"

namespace qp40::fuzz {

inline void PrintDecoded(qp40::photo::DecodedPhoto& decoded) {
    qp40::photo::RgbImage photo;
    qp40::photo::ToSrgb(decoded, photo);
    qp40::photo::ApplyOrientation(photo, decoded.orientation);
    std::vector<uint8_t> page(32 * 24 * 3);
    qp40::photo::Resample(photo, {0, 0, double(photo.width), double(photo.height)}, 32, 24,
                          page.data(), 32 * 3);
}

inline void QuietDebugLines() {
    static const bool quiet = std::freopen("/dev/null", "w", stderr) != nullptr;
    (void)quiet;
}

}  // namespace qp40::fuzz
