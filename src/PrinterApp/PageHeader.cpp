#include "PageHeader.h"

#include <algorithm>

#include "Model.h"

namespace qp40::app {

namespace {

// The model's media tables are in dots at 300 dpi; the highest resolution
// is 600 dpi.
constexpr uint64_t kTableDpi = 300;
constexpr uint64_t kMaxDpi = 600;

// Only 8-bit grey and 8-bit RGB reach the driver (its raster types).
bool KnownPixels(const cups_page_header2_t& h) {
    return h.cupsBitsPerColor == 8 && (h.cupsBitsPerPixel == 8 || h.cupsBitsPerPixel == 24) &&
           h.cupsColorOrder == CUPS_ORDER_CHUNKED;
}

}  // namespace

PageLimits LargestPage() {
    PageLimits limits;
    for (const IppMedium& m : Media()) {
        const uint64_t a = static_cast<uint64_t>(m.widthDots) * kMaxDpi / kTableDpi;
        const uint64_t b = static_cast<uint64_t>(m.lengthDots) * kMaxDpi / kTableDpi;
        limits.longSide = std::max(limits.longSide, std::max(a, b));
        limits.shortSide = std::max(limits.shortSide, std::min(a, b));
    }
    return limits;
}

uint64_t LargestPageBytes(const PageLimits& limits) {
    return limits.longSide * limits.shortSide * 3;
}

uint64_t LineRepeat(const cups_page_header2_t& h) {
    const unsigned x = h.HWResolution[0], y = h.HWResolution[1];
    return y != 0 && y < x && x % y == 0 ? x / y : 1;
}

std::pair<unsigned, unsigned> FilterResolution(const cups_page_header2_t& h) {
    return {h.HWResolution[0], LineRepeat(h) > 1 ? h.HWResolution[0] : h.HWResolution[1]};
}

// Both factors are below 2^32, so the product fits in 64 bits; it is
// compared before the area is.
std::string PageHeaderProblem(const cups_page_header2_t& h, const PageLimits& limits) {
    const uint64_t width = h.cupsWidth, height = uint64_t{h.cupsHeight} * LineRepeat(h);
    if (!KnownPixels(h)) return "The page's pixels are neither 8-bit grey nor 8-bit RGB.";
    if (width == 0 || height == 0) return "The page is empty.";
    if (width > limits.longSide || height > limits.longSide ||
        width * height > limits.longSide * limits.shortSide)
        return "The page is larger than the largest medium.";
    if (uint64_t{h.cupsBytesPerLine} != width * h.cupsBitsPerPixel / 8)
        return "The page's line length does not match its width.";
    return {};
}

bool PageLines::Start(const cups_page_header2_t& header, const PageLimits& limits,
                      cups_page_header2_t* out, std::string* problem) {
    *problem = PageHeaderProblem(header, limits);
    if (!problem->empty()) return false;
    gray_ = header.cupsBitsPerPixel == 8;
    width_ = header.cupsWidth;
    repeat_ = static_cast<unsigned>(LineRepeat(header));  // within the page's limits: checked
    *out = header;
    out->cupsHeight = header.cupsHeight * repeat_;
    out->HWResolution[1] = FilterResolution(header).second;
    out->cupsColorSpace = CUPS_CSPACE_SRGB;
    out->cupsBitsPerColor = 8;
    out->cupsBitsPerPixel = 24;
    out->cupsNumColors = 3;
    out->cupsBytesPerLine = RgbBytes();
    out->NumCopies = 1;  // PAPPL sends every copy as a page of its own
    rgb_.assign(gray_ ? RgbBytes() : 0, 0);
    return true;
}

const unsigned char* PageLines::Rgb(const unsigned char* line) {
    if (!gray_) return line;
    for (uint64_t x = 0; x < width_; ++x) rgb_[3 * x] = rgb_[3 * x + 1] = rgb_[3 * x + 2] = line[x];
    return rgb_.data();
}

}  // namespace qp40::app
