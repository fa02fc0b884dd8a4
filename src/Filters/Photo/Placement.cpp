#include "Placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Orient.h"

namespace qp40::photo {
namespace {

// The resolution taken for print-scaling=none when the file names none:
// the convention of image files without a density.
constexpr double kDefaultPpi = 72;
// auto fills the sheet when that crops at most this share of either side,
// and fits it otherwise (nothing important is cut from a photo whose shape
// is the sheet's, and a panorama is not cut in half).
constexpr double kAutoFillCrop = 0.10;

// The quarter turn orientation-requested asks for, or the turn that puts a
// photo's long side along the sheet's long side.
int ChooseTurn(int width, int height, const PrintRequest& r) {
    switch (r.orientationRequested) {
        case 3: return 1;
        case 4: return kTurnCounterClockwise;
        case 5: return kTurnClockwise;
        case 6: return 3;
        default: break;
    }
    const bool photoWide = width > height;
    const double pw = r.pageWidth / r.xdpi, ph = r.pageHeight / r.ydpi;
    const bool pageWide = pw > ph;
    return width != height && pw != ph && photoWide != pageWide ? kTurnCounterClockwise : 1;
}

}  // namespace

Scaling ParseScaling(const char* value) {
    if (value == nullptr) return Scaling::kAuto;
    if (std::strcmp(value, "fit") == 0) return Scaling::kFit;
    if (std::strcmp(value, "fill") == 0) return Scaling::kFill;
    if (std::strcmp(value, "none") == 0) return Scaling::kNone;
    return Scaling::kAuto;
}

/*
 * 'PlacePhoto()' - Turn, scale, centre and clip.
 *
 * Sizes are in inches until the last step, so unequal horizontal and
 * vertical resolutions (300 x 600 dpi) keep the photo's shape.
 */
Placement PlacePhoto(int width, int height, double ppi, const PrintRequest& r) {
    Placement p;
    if (width <= 0 || height <= 0 || r.pageWidth <= 0 || r.pageHeight <= 0) return p;
    p.turn = ChooseTurn(width, height, r);
    const bool swapped = p.turn == kTurnClockwise || p.turn == kTurnCounterClockwise;
    const double w = swapped ? height : width;
    const double h = swapped ? width : height;
    const double pageW = r.pageWidth / r.xdpi, pageH = r.pageHeight / r.ydpi;

    const double fit = std::min(pageW / w, pageH / h);    // inches per pixel
    const double fill = std::max(pageW / w, pageH / h);
    double s = fit;
    switch (r.scaling) {
        case Scaling::kFit: s = fit; break;
        case Scaling::kFill: s = fill; break;
        case Scaling::kNone: s = 1.0 / (ppi > 0 ? ppi : kDefaultPpi); break;
        case Scaling::kAuto: s = 1.0 - fit / fill <= kAutoFillCrop ? fill : fit; break;
    }
    // The photo's rectangle in dots, centred; then the part on the page.
    const double dw = w * s * r.xdpi, dh = h * s * r.ydpi;
    const double left = (r.pageWidth - dw) / 2, top = (r.pageHeight - dh) / 2;
    const int x0 = static_cast<int>(std::lround(std::max(0.0, left)));
    const int y0 = static_cast<int>(std::lround(std::max(0.0, top)));
    const int x1 = static_cast<int>(std::lround(std::min<double>(r.pageWidth, left + dw)));
    const int y1 = static_cast<int>(std::lround(std::min<double>(r.pageHeight, top + dh)));
    if (x1 <= x0 || y1 <= y0) return p;
    p.x = x0;
    p.y = y0;
    p.width = x1 - x0;
    p.height = y1 - y0;
    p.source = SourceWindow{(x0 - left) * w / dw, (y0 - top) * h / dh, p.width * w / dw,
                            p.height * h / dh};
    return p;
}

}  // namespace qp40::photo
