// A rendered photo page as the CUPS raster stream rastertoqp40 reads:
// the header as libcups writes it, then the page's rows straight from the
// picture (no second copy of the page).
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PhotoImage.h"

class PhotoRasterStream {
  public:
    // page must outlive the stream; copies goes into the header's NumCopies.
    PhotoRasterStream(const qp40::photo::RgbImage& page, double xdpi, double ydpi, unsigned copies);

    // False when libcups could not write the header.
    bool Usable() const { return !header_.empty(); }

    // cups_raster_iocb_t: the stream's next bytes.
    static ssize_t Read(void* context, unsigned char* buffer, size_t bytes);

  private:
    std::vector<unsigned char> header_;
    const qp40::photo::RgbImage& page_;
    size_t pos_ = 0;
};
