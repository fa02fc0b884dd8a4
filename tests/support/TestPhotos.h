// Photo-like test pictures whose orientation and colours can be checked
// after printing: each quadrant has its own hue, overlaid with smooth
// gradients and fine grain, the way a photograph has detail everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qp40::testing {

// An 8-bit RGB picture, rows top to bottom, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 3

    const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 3]; }
};

// The quadrants: top left, top right, bottom left, bottom right (as seen
// on the page, upright).
enum Quadrant { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };
using Rgb = std::array<double, 3>;

// A quadrant picture with the hues red, green, blue and yellow (in the
// order of Quadrant). The same size always gives the same pixels.
RgbImage MakeQuadrantPhoto(int width, int height);

// Mean colour of the middle half of a quadrant (its edges are left out, so
// scaling and borders do not blur the answer).
Rgb QuadrantMean(const RgbImage& image, Quadrant q);
// Which of the four reference colours c is closest to (index into refs).
int NearestColour(const Rgb& c, const std::array<Rgb, 4>& refs);

bool WritePng(const RgbImage& image, const std::string& path);
// Reads an 8-bit RGB or RGBA PNG (alpha is dropped); false on failure.
bool ReadPng(const std::string& path, RgbImage* image);
// PNG to JPEG with ImageMagick's convert (quality 95).
bool PngToJpeg(const std::string& png, const std::string& jpeg);
// A PDF of `pages` pages, each exactly widthPt x heightPt points and shows
// showing the JPEG scaled to the whole page (embedded once, as it is).
bool JpegToPdf(const std::string& jpeg, int pixelWidth, int pixelHeight, double widthPt,
               double heightPt, const std::string& pdf, int pages = 1);

}  // namespace qp40::testing
