// The page headers a client sends (PWG or Apple raster, or PAPPL's own for a
// JPEG it decoded) before any line of the page is touched. PAPPL checks a
// header's line length in 32-bit arithmetic, which wraps: a header that
// passes there can still describe lines far longer than the buffer PAPPL
// reads them into. Here every size is checked in 64 bits against the largest
// page the printer can print.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qp40::app {

// The largest page in dots: the largest medium at the highest resolution.
struct PageLimits {
    uint64_t longSide = 0;
    uint64_t shortSide = 0;
};

// From the model's media at 600 dpi.
PageLimits LargestPage();

// Bytes of the largest page as 8-bit RGB: the image size limit.
uint64_t LargestPageBytes(const PageLimits& limits);

// How many times each line of the page goes to the filter: a page whose
// vertical resolution is an integer fraction of its horizontal one (CUPS's
// generated PPD asks 300 x 150 dpi for Draft) is brought to square dots;
// 1 for any other page.
uint64_t LineRepeat(const cups_page_header2_t& header);

// The page's resolution as the filter gets it (square where LineRepeat
// makes it so).
std::pair<unsigned, unsigned> FilterResolution(const cups_page_header2_t& header);

// Why the page cannot be printed; empty when it can. The height checked is
// the one the filter gets.
std::string PageHeaderProblem(const cups_page_header2_t& header, const PageLimits& limits);

// The lines of a checked page as the filter reads them: 8-bit RGB (grey
// pages go on with the three channels equal).
class PageLines {
  public:
    // The header the filter gets; false (and *problem) when the page
    // cannot be printed.
    bool Start(const cups_page_header2_t& header, const PageLimits& limits,
               cups_page_header2_t* out, std::string* problem);
    // One line of the page (the header's cupsBytesPerLine bytes) as RGB.
    const unsigned char* Rgb(const unsigned char* line);
    // Bytes of an RGB line.
    unsigned RgbBytes() const { return static_cast<unsigned>(width_ * 3); }
    // How many times each line is written (LineRepeat of the page).
    unsigned Repeat() const { return repeat_; }

  private:
    bool gray_ = false;
    unsigned repeat_ = 1;
    uint64_t width_ = 0;
    std::vector<unsigned char> rgb_;
};

}  // namespace qp40::app
