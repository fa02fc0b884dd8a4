#include "Photo.h"

#include <algorithm>
#include <cstring>

#include "Colour.h"
#include "Orient.h"
#include "Resample.h"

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

// The request's page, white where place does not reach.
void PreparePage(const PrintRequest& request, const Placement& place, RgbImage& page) {
    page.width = request.pageWidth;
    page.height = request.pageHeight;
    page.pixels.resize(static_cast<size_t>(page.width) * page.height * 3);
    WhiteMargins(page, place);
}

// Where the photo's first dot goes on the page.
uint8_t* PlacedAt(RgbImage& page, const Placement& place) {
    return page.pixels.data() + static_cast<size_t>(page.width) * 3 * place.y +
           static_cast<size_t>(place.x) * 3;
}

// An empty page: nothing of a photo that failed is kept.
PhotoError Discard(RgbImage& page, const PhotoError& e) {
    page = RgbImage{};
    return e;
}

/*
 * 'RenderDecoded()' - Colour, orient and resample a whole decoded photo.
 *
 * The file's orientation and the turn to the sheet are one remapping pass.
 */
void RenderDecoded(DecodedPhoto& decoded, const PrintRequest& request, RgbImage& page,
                   int threads) {
    RgbImage photo;
    ToSrgb(decoded, photo);
    const bool swapped = decoded.orientation >= 5;
    const int uprightW = swapped ? photo.height : photo.width;
    const int uprightH = swapped ? photo.width : photo.height;
    const Placement place = PlacePhoto(uprightW, uprightH, decoded.ppi, request);
    ApplyOrientation(photo, ComposeOrientation(decoded.orientation, place.turn));
    PreparePage(request, place, page);
    if (place.width > 0 && place.height > 0) {
        Resample(photo, place.source, place.width, place.height, PlacedAt(page, place),
                 static_cast<size_t>(page.width) * 3, threads);
    }
}

/*
 * 'RenderJpeg()' - A JPEG, row by row when it can be.
 *
 * An sRGB JPEG printed as it is stored (no profile, no turn) goes from the
 * decoder straight into the resampler: the decoded picture (18 MB for a
 * 24-megapixel photo on the 300-dpi sheet) is never held, so neither is
 * its fresh memory cleared by the kernel, an eighth of such a job's CPU.
 * The bytes are Resample's. Any other JPEG is decoded whole.
 */
PhotoError RenderJpeg(const uint8_t* data, size_t size, const PrintRequest& request,
                      RgbImage& page, int threads) {
    JpegRows jpeg;
    DecodedPhoto decoded;
    if (PhotoError e = jpeg.Start(data, size, HintFor(request), decoded)) return e;
    const PixelBuffer& px = decoded.pixels;
    const bool swapped = decoded.orientation >= 5;
    const Placement place = PlacePhoto(swapped ? px.height : px.width,
                                       swapped ? px.width : px.height, decoded.ppi, request);
    if (px.channels != 3 || !decoded.icc.empty() ||
        ComposeOrientation(decoded.orientation, place.turn) != 1) {
        if (PhotoError e = jpeg.ReadAll(decoded)) return e;
        RenderDecoded(decoded, request, page, threads);
        return {};
    }
    PreparePage(request, place, page);
    if (place.width > 0 && place.height > 0 &&
        !ResampleRows(px.width, px.height, [&jpeg](uint8_t* row) { return jpeg.Next(row); },
                      place.source, place.width, place.height, PlacedAt(page, place),
                      static_cast<size_t>(page.width) * 3)) {
        return Discard(page, jpeg.Failure());
    }
    if (PhotoError e = jpeg.Finish()) return Discard(page, e);
    return {};
}

}  // namespace

/*
 * 'RenderPhoto()' - Decode, colour, orient, resample.
 */
PhotoError RenderPhoto(const uint8_t* data, size_t size, const PrintRequest& request,
                       RgbImage& page, int threads) {
    if (!AcceptableSize(request.pageWidth, request.pageHeight)) {
        return PhotoError{"page size out of range"};
    }
    if (SniffFormat(data, size) == PhotoFormat::kJpeg) {
        return RenderJpeg(data, size, request, page, threads);
    }
    DecodedPhoto decoded;
    if (PhotoError e = DecodePhoto(data, size, HintFor(request), decoded)) return e;
    RenderDecoded(decoded, request, page, threads);
    return {};
}

}  // namespace qp40::photo
