// The filter's page path: the job's option string and a raster stream, as
// CUPS hands them to rastertoqp40, through the whole filter with the
// package's PPD. Input: the option string up to the first newline, then the
// raster bytes.
//
// Pages are bounded before the filter sees them, only so one input takes
// milliseconds: headers the filter accepts go through when a page holds at
// most 1 Mpixel and asks for at most 4 copies, 4 pages at most, and no page
// unpacks to more than 64 MiB. Larger pages are the filter's own size checks'
// business, which its tests hold.
#include <cstdint>
#include <string>
#include <vector>

#include "FilterRun.h"
#include "FuzzSupport.h"
#include "RasterToQp40.h"

namespace {

bool SmallEnough(const std::string& raster) {
    MemoryRaster memory{reinterpret_cast<const unsigned char*>(raster.data()), raster.size(), 0};
    cups_raster_t* ras = cupsRasterOpenIO(MemoryRaster::Read, &memory, CUPS_RASTER_READ);
    if (ras == nullptr) return true;
    bool small = true;
    cups_page_header2_t header;
    std::vector<unsigned char> chunk(64 * 1024);
    for (int page = 0; small && cupsRasterReadHeader2(ras, &header) != 0; ++page) {
        const uint64_t bytes = uint64_t{header.cupsBytesPerLine} * header.cupsHeight;
        if (page >= 4 || bytes > (64u << 20)) small = false;
        if (IsAcceptablePage(header) &&
            (uint64_t{header.cupsWidth} * header.cupsHeight > (1u << 20) || PageCopies(header) > 4))
            small = false;
        for (uint64_t left = bytes; small && left > 0;) {
            const auto n = static_cast<unsigned>(std::min<uint64_t>(left, chunk.size()));
            if (cupsRasterReadPixels(ras, chunk.data(), n) == 0) break;
            left -= n;
        }
    }
    cupsRasterClose(ras);
    return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp40::fuzz::PrivateRoot();
    qp40::fuzz::Input input(data, size);
    std::string options = input.Line();
    const std::string raster = input.Rest();
    if (!SmallEnough(raster)) return -1;

    qp40::fuzz::RunFilter(raster, options, "fuzz", QP40_FUZZ_PPD);
    return 0;
}
