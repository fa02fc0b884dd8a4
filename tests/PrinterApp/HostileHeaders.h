// A raster page header with the sizes a test gives, whatever they are (the
// hostile ones a client can send included), 8 bits per colour, chunked.
#pragma once

#include <cups/raster.h>

#include <cstring>

namespace qp40::testing {

inline cups_page_header2_t PageHeader(unsigned width, unsigned height, unsigned bpp,
                                      unsigned bytesPerLine) {
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = bpp;
    h.cupsBytesPerLine = bytesPerLine;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    return h;
}

}  // namespace qp40::testing
