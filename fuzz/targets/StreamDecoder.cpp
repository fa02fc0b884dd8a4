// The stream decoder (tools/): it reads whatever the filter wrote, so it
// must take any bytes - cut frames, lying lengths, broken plane bitmaps -
// and report problems instead of failing. Every decoded plane's samples are
// read back to the last one.
#include <cstdint>
#include <cstdlib>

#include "StreamDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qp40::decode::Stream stream = qp40::decode::Decode(data, size);
    unsigned sum = 0;
    for (const auto& print : stream.prints) {
        sum += static_cast<unsigned>(print.Setting("CUTTER", 0));
        for (const auto& plane : print.planes) {
            if (plane.samples.size() < size_t(plane.width) * plane.height) std::abort();
            if (plane.width > 0 && plane.height > 0)
                sum += plane.Sample(plane.width - 1, plane.height - 1);
        }
    }
    volatile unsigned keep = sum;
    (void)keep;
    return 0;
}
