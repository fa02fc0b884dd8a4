// The printer application's page path: a PWG or Apple raster stream as a
// client sends it, each page header checked (PageHeader.h) and the lines of
// every accepted page read and turned into the filter's RGB, as PAPPL and
// RasterJob do. Input: the raster bytes. At most 4 pages, so one input
// takes milliseconds; a page's size is the check's own business.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "PageHeader.h"
#include "RasterToQp40.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qp40::app::PageLimits limits = qp40::app::LargestPage();
    MemoryRaster memory{data, size, 0};
    cups_raster_t* ras = cupsRasterOpenIO(MemoryRaster::Read, &memory, CUPS_RASTER_READ);
    if (ras == nullptr) return 0;
    cups_page_header2_t header, out;
    std::string problem;
    unsigned sum = 0;
    for (int page = 0; page < 4 && cupsRasterReadHeader2(ras, &header) != 0; ++page) {
        qp40::app::PageLines lines;
        if (!lines.Start(header, limits, &out, &problem)) break;
        if (out.cupsBytesPerLine != lines.RgbBytes() || out.cupsBitsPerPixel != 24) __builtin_trap();
        std::vector<unsigned char> line(header.cupsBytesPerLine);
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine) == 0) break;
            const unsigned char* rgb = lines.Rgb(line.data());
            sum += rgb[0] + rgb[lines.RgbBytes() - 1];
        }
    }
    cupsRasterClose(ras);
    return static_cast<int>(sum & 0);
}
