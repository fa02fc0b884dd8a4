// The photo library's PNG decoder on any bytes, and the steps after it on
// what it decoded.
#include <cstdint>

#include "Decode.h"
#include "PhotoFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp40::fuzz::QuietDebugLines();
    qp40::photo::DecodedPhoto decoded;
    if (!qp40::photo::DecodePng(data, size, decoded)) {
        qp40::fuzz::PrintDecoded(decoded);
    }
    return 0;
}
