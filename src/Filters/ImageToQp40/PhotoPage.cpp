/*
 * Builds the CUPS raster stream for one rendered RGB page without copying the page. The
 * constructor has libcups write a single page header into a byte vector through Collect, then
 * keeps those bytes in header_. Read serves the header and then the page's pixel bytes, advancing
 * one shared position pos_. Read is handed to cupsRasterOpenIO only after Usable has confirmed
 * that a header exists.
 */
#include "PhotoPage.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct RasterCloser {
    void operator()(cups_raster_t* r) const { cupsRasterClose(r); }
};

// Collects what libcups writes.
ssize_t Collect(void* context, unsigned char* buffer, size_t bytes) {
    // Appends every chunk libcups writes to the vector passed as context, and reports the full
    // count as written so libcups never sees a short write.
    static_cast<std::vector<unsigned char>*>(context)->insert(
        static_cast<std::vector<unsigned char>*>(context)->end(), buffer, buffer + bytes);
    return static_cast<ssize_t>(bytes);
}

}  // namespace

/*
 * 'PhotoRasterStream::PhotoRasterStream()' - Write the page's header.
 *
 * An uncompressed stream: after the header the bytes are the rows as they
 * stand, 8-bit RGB chunky.
 */
PhotoRasterStream::PhotoRasterStream(const qp40::photo::RgbImage& page, double xdpi, double ydpi,
                                     unsigned copies)
    : page_(page) {
    // Zero-initialised, so every header field not set below stays 0.
    cups_page_header2_t h{};
    h.cupsWidth = static_cast<unsigned>(page.width);
    h.cupsHeight = static_cast<unsigned>(page.height);
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsBytesPerLine = static_cast<unsigned>(page.width) * 3;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.HWResolution[0] = static_cast<unsigned>(xdpi);
    h.HWResolution[1] = static_cast<unsigned>(ydpi);
    // Page size in points, rounded to nearest: a 1800-pixel width at 300 dpi gives 1800 * 72 / 300
    // = 432.
    h.PageSize[0] = static_cast<unsigned>(page.width * 72.0 / xdpi + 0.5);
    h.PageSize[1] = static_cast<unsigned>(page.height * 72.0 / ydpi + 0.5);
    h.NumCopies = copies;
    std::vector<unsigned char> written;
    std::unique_ptr<cups_raster_t, RasterCloser> out(
        cupsRasterOpenIO(Collect, &written, CUPS_RASTER_WRITE));
    // The header is kept only when the write succeeded; otherwise header_ stays empty and Usable
    // is false. The raster handle, which writes into written, is closed before written is moved.
    if (out && cupsRasterWriteHeader2(out.get(), &h) != 0) {
        out.reset();
        header_ = std::move(written);
    }
}

ssize_t PhotoRasterStream::Read(void* context, unsigned char* buffer, size_t bytes) {
    auto* s = static_cast<PhotoRasterStream*>(context);
    size_t done = 0;
    while (done < bytes) {
        // pos_ counts from the first header byte, so one call may cross from header to pixels:
        // with a 1796-byte header, pos_ 1790 and 100 bytes asked, 6 header bytes then 94 pixel
        // bytes are copied.
        const size_t headerLeft = s->pos_ < s->header_.size() ? s->header_.size() - s->pos_ : 0;
        const unsigned char* from;
        size_t left;
        if (headerLeft > 0) {
            from = s->header_.data() + s->pos_;
            left = headerLeft;
        } else {
            const size_t at = s->pos_ - s->header_.size();
            // Past the last pixel the loop stops early, so a call returns fewer bytes than asked
            // and 0 once everything has been read.
            if (at >= s->page_.pixels.size()) break;
            from = s->page_.pixels.data() + at;
            left = s->page_.pixels.size() - at;
        }
        const size_t n = std::min(left, bytes - done);
        std::memcpy(buffer + done, from, n);
        done += n;
        s->pos_ += n;
    }
    return static_cast<ssize_t>(done);
}
