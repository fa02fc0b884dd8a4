// The photo library's JPEG decoder on any bytes, and the steps after it on
// what it decoded. Odd-sized inputs decode with DCT scaling.
#include <cstdint>

#include "Decode.h"
#include "PhotoFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp40::fuzz::QuietDebugLines();
    qp40::photo::DecodedPhoto decoded;
    qp40::photo::DecodeHint hint;
    if ((size & 1) != 0) {
        hint.dotsPerPixel = [](int, int, int) { return 0.3; };
    }
    if (!qp40::photo::DecodeJpeg(data, size, hint, decoded)) {
        qp40::fuzz::PrintDecoded(decoded);
    }
    return 0;
}
