// Photo-like pages for the pipeline benchmarks and the raster maker: the
// same deterministic picture as FilterBench's pages, and whole CUPS raster
// jobs of any number of such pages at 300 or 600 dpi.
#pragma once

#include <cups/cups.h>
#include <cups/raster.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ImgLib.h"
#include "PhotoPrinterDevice.h"

namespace qp40bench {

// A deterministic photo-like picture: smooth gradients, texture and edges.
inline std::vector<unsigned char> PhotoPixels(int width, int height, int64_t stride) {
    std::vector<unsigned char> data(static_cast<size_t>(stride * height), 0);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>((seed >> 24) & 15) - 8;
            const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
            const bool edge = ((x / 97) + (y / 131)) % 5 == 0;
            const int base[3] = {static_cast<int>(200 * fx + 30 * std::sin(fy * 9)),
                                 static_cast<int>(180 * fy + 40 * std::cos(fx * 7)),
                                 static_cast<int>(120 + 100 * std::sin((fx + fy) * 5))};
            for (int s = 0; s < 3; ++s) {
                int v = base[s] + noise + (edge ? 60 : 0);
                data[static_cast<size_t>(y * stride + x * 3 + s)] =
                    static_cast<unsigned char>(v < 0     ? 0
                                               : v > 255 ? 255
                                                         : v);
            }
        }
    }
    return data;
}

// A page size as the PPD names it and its raster at 300 dpi.
struct PageSize {
    const char* name;
    int width;
    int height;
};
inline constexpr PageSize k6x8 = {"153x204mm", 1844, 2436};
inline constexpr PageSize k6x9 = {"153x229mm", 1844, 2740};

// The options of a job with every adjustment on, without ICC.
inline std::string AllAdjustments(const PageSize& page, int dpi) {
    std::string options = std::string("PageSize=") + page.name +
                          " QelBorder=Enable QelSharpness=3 QelColorAdjustment=Enable"
                          " QelGamma=20 QelBrightness=10 QelContrast=15 QelChroma=20 QelICM=None";
    if (dpi == 600) options += " Resolution=600x600dpi";
    return options;
}

inline ssize_t AppendBytes(void* ctx, unsigned char* buffer, size_t bytes) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<char*>(buffer), bytes);
    return static_cast<ssize_t>(bytes);
}

// A compressed raster job of `pages` photo pages of the page size at dpi
// (300 or 600 in both directions), as CUPS hands it to the filter.
inline std::string JobRaster(const PageSize& page, int dpi, int pages) {
    const unsigned width = static_cast<unsigned>(page.width * dpi / 300);
    const unsigned height = static_cast<unsigned>(page.height * dpi / 300);
    const std::vector<unsigned char> pixels =
        PhotoPixels(static_cast<int>(width), static_cast<int>(height), width * 3);
    std::string raster;
    cups_raster_t* ras = cupsRasterOpenIO(AppendBytes, &raster, CUPS_RASTER_WRITE_COMPRESSED);
    for (int p = 0; p < pages; ++p) {
        cups_page_header2_t h{};
        h.cupsWidth = width;
        h.cupsHeight = height;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = 24;
        h.cupsBytesPerLine = width * 3;
        h.cupsColorSpace = CUPS_CSPACE_RGB;
        h.NumCopies = 1;
        h.HWResolution[0] = h.HWResolution[1] = static_cast<unsigned>(dpi);
        cupsRasterWriteHeader2(ras, &h);
        cupsRasterWritePixels(ras, const_cast<unsigned char*>(pixels.data()),
                              static_cast<unsigned>(pixels.size()));
    }
    cupsRasterClose(ras);
    return raster;
}

// Sets a device up from a job's options, as the filter does for the
// settings its pages use.
inline void ConfigureDevice(DeviceEntry& device, int count, cups_option_t* options) {
    device.SetResolution(count, options, nullptr);
    device.SetMediaSize(count, options, nullptr);
    device.SetBorder(count, options, nullptr);
    device.SetICM(count, options, nullptr);
    device.SetSharpness(count, options, nullptr);
    device.SetGamma(count, options, nullptr);
    device.SetIntensity(count, options, nullptr);
    device.SetContrast(count, options, nullptr);
    device.SetSaturation(count, options, nullptr);
    device.SetColorAdjustment(count, options, nullptr);
    device.SetPaperRotate(count, options, nullptr);
}

// One page as the page loop does it: buffer, picture, slot, print.
inline void RunPage(DeviceEntry& device, const std::vector<unsigned char>& pixels, int width,
                    int height) {
    auto* buffer = static_cast<unsigned char*>(GlobalAlloc(0, pixels.size()));
    std::memcpy(buffer, pixels.data(), pixels.size());
    _tagBITMAPHANDLE* picture =
        device.MakeImageData(reinterpret_cast<char*>(buffer), width, height, 0);
    device.SetImageData(0, picture);
    ReleasePicture(picture);
    device.SendImageData(1);
}

}  // namespace qp40bench
