// Photo files the tests make themselves: JPEG, PNG and HEIF encoders with
// the tags under test (EXIF orientation, ICC profiles), the profiles made
// with LittleCMS, and the pictures (zone plate, quadrants, colour charts).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "PhotoImage.h"

namespace qp40::phototest {

using Bytes = std::vector<uint8_t>;
using qp40::photo::RgbImage;

// --- Pictures --------------------------------------------------------------

// A grey zone plate: 128 + 45 cos(pi r^2 / (2 R)) with R the distance from
// the centre to a corner, so the rings reach the sampling limit (half a
// cycle a pixel) at the corners.
RgbImage ZonePlate(int width, int height);

// Four flat quadrants (red, green, blue, yellow from the top left, reading
// order) with a white dot near the top left corner: any turn or mirror
// shows.
RgbImage Quadrants(int width, int height);

// A chart of flat patches in a grid of columns x rows, each patch's
// colour from colours (cycled).
RgbImage Chart(int width, int height, int columns, int rows,
               const std::vector<std::array<uint8_t, 3>>& colours);

// The picture stored so that a viewer applying EXIF orientation shows the
// upright picture given.
RgbImage StoreForOrientation(const RgbImage& upright, int orientation);

// --- Profiles --------------------------------------------------------------

Bytes AdobeRgbProfile();
Bytes DisplayP3Profile();
Bytes GreyProfile();  // gamma 2.2, D50

// Colours converted from profile to sRGB by LittleCMS, 8 bits in and out,
// relative colorimetric: what a colour-managed viewer shows.
std::array<uint8_t, 3> ToSrgbByLcms(const Bytes& profile, std::array<uint8_t, 3> colour);

// --- Files -----------------------------------------------------------------

struct JpegOptions {
    int quality = 95;
    int orientation = 0;  // 0: no EXIF block
    Bytes icc;
    bool fullChroma = false;  // 4:4:4 instead of 4:2:0
};
Bytes EncodeJpeg(const RgbImage& image, const JpegOptions& options = {});
// Grey JPEG of the picture's green samples.
Bytes EncodeGreyJpeg(const RgbImage& image);
// Adobe's CMYK JPEG (inverted samples, Adobe marker) of ink values c, m, y, k.
Bytes EncodeCmykJpeg(int width, int height, std::array<uint8_t, 4> ink);

struct PngOptions {
    int bitDepth = 8;       // 8 or 16 (16: each sample v becomes v * 257)
    bool alpha = false;     // alpha row-wise: left half opaque, right half 50 %
    bool grey = false;      // the green samples as grey
    bool palette = false;   // the picture's colours in a palette (at most 256)
    int orientation = 0;    // 0: no eXIf chunk
    Bytes icc;
};
Bytes EncodePng(const RgbImage& image, const PngOptions& options = {});

// A HEIF made with libheif's HEVC encoder (lossless as can be: quality 100).
Bytes EncodeHeif(const RgbImage& image);
bool CanEncodeHeif();

// An EXIF block (TIFF, big-endian or little-endian) with one orientation entry.
Bytes ExifBlock(int orientation, bool bigEndian = true);

// --- Measures --------------------------------------------------------------

// Largest minus smallest green value in the rectangle.
int Spread(const RgbImage& image, int x, int y, int width, int height);
// Mean of each channel over the rectangle.
std::array<double, 3> Mean(const RgbImage& image, int x, int y, int width, int height);

}  // namespace qp40::phototest
