// Plain scalar versions of the image library's pixel operations, written to
// read like their description. Slow on purpose: they are the yardstick the
// production code is compared with byte for byte.
#pragma once

#include <cstdint>
#include <vector>

namespace qp40::imglib::reference {

// A 24-bit picture: height rows of width pixels, rows padded to 4 bytes.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int64_t rowBytes = 0;
    std::vector<uint8_t> bytes;

    Picture() = default;
    Picture(int32_t w, int32_t h);
    uint8_t& At(int32_t x, int32_t y, int s) { return bytes[y * rowBytes + 3 * x + s]; }
    uint8_t At(int32_t x, int32_t y, int s) const { return bytes[y * rowBytes + 3 * x + s]; }
};

// Bytes per row of a 24-bit row of the given width.
int64_t RowBytes24(int32_t width);

// Separable cubic convolution through a full double intermediate.
Picture Resize(const Picture& src, int32_t newWidth, int32_t newHeight);

// Kernel factor of a sharpen level.
double SharpenFactor(int32_t level);

// 3 x 3 sharpen reading from a full copy of the picture.
Picture Sharpen(const Picture& src, int32_t level);

// HSL round trip of every pixel with the chroma scaled.
Picture Saturate(const Picture& src, int32_t channelOrder, int32_t level);

void RgbToHsl(int r, int g, int b, double& H, double& C, double& L);
void HslToRgb(uint8_t& r, uint8_t& g, uint8_t& b, double H, double C, double L);

// Tone tables.
std::vector<uint8_t> GammaTable(uint32_t gamma);
std::vector<uint8_t> IntensityTable(int32_t level);
std::vector<uint8_t> ContrastTable(int32_t level);

}  // namespace qp40::imglib::reference
