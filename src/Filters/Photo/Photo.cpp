#include "Photo.h"

#include <algorithm>
#include <cstring>

#include "Colour.h"
#include "Orient.h"

namespace qp40::photo {

DecodeHint HintFor(const PrintRequest& request) {
    DecodeHint hint;
    hint.dotsPerPixel = [request](int width, int height, int orientation) {
        const bool swapped = orientation >= 5;
        const Placement p = PlacePhoto(swapped ? height : width, swapped ? width : height, 0, request);
        if (p.source.width <= 0 || p.source.height <= 0) return 0.0;
        return std::max(p.width / p.source.width, p.height / p.source.height);
    };
    return hint;
}

namespace {

// White where the photo does not reach (the resample writes the rest).
void WhiteMargins(RgbImage& page, const Placement& place) {
    const size_t stride = static_cast<size_t>(page.width) * 3;
    const bool any = place.width > 0 && place.height > 0;
    for (int y = 0; y < page.height; ++y) {
        uint8_t* row = page.pixels.data() + stride * y;
        if (!any || y < place.y || y >= place.y + place.height) {
            std::memset(row, 255, stride);
            continue;
        }
        std::memset(row, 255, static_cast<size_t>(place.x) * 3);
        const size_t right = static_cast<size_t>(place.x + place.width) * 3;
        std::memset(row + right, 255, stride - right);
    }
}

}  // namespace

/*
 * 'RenderPhoto()' - Decode, colour, orient, resample.
 *
 * The file's orientation and the turn to the sheet are one remapping pass.
 */
PhotoError RenderPhoto(const uint8_t* data, size_t size, const PrintRequest& request,
                       RgbImage& page, int threads) {
    if (!AcceptableSize(request.pageWidth, request.pageHeight)) {
        return PhotoError{"page size out of range"};
    }
    DecodedPhoto decoded;
    if (PhotoError e = DecodePhoto(data, size, HintFor(request), decoded)) return e;

    RgbImage photo;
    ToSrgb(decoded, photo);
    const bool swapped = decoded.orientation >= 5;
    const int uprightW = swapped ? photo.height : photo.width;
    const int uprightH = swapped ? photo.width : photo.height;
    const Placement place = PlacePhoto(uprightW, uprightH, decoded.ppi, request);
    ApplyOrientation(photo, ComposeOrientation(decoded.orientation, place.turn));

    page.width = request.pageWidth;
    page.height = request.pageHeight;
    page.pixels.resize(static_cast<size_t>(page.width) * page.height * 3);
    WhiteMargins(page, place);
    if (place.width > 0 && place.height > 0) {
        const size_t stride = static_cast<size_t>(page.width) * 3;
        uint8_t* at = page.pixels.data() + stride * place.y + static_cast<size_t>(place.x) * 3;
        Resample(photo, place.source, place.width, place.height, at, stride, threads);
    }
    return {};
}

}  // namespace qp40::photo
