// The EXIF orientation reader on any bytes (JPEG's APP1 block and PNG's eXIf).
#include <cstdint>

#include "Exif.h"
#include "PhotoFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp40::fuzz::QuietDebugLines();
    const int o = qp40::photo::ExifOrientation(data, size);
    if (o < 1 || o > 8) __builtin_trap();
    return 0;
}
