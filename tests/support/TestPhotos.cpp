/*
 * Builds, measures and converts test pictures. MakeQuadrantPhoto fills each quadrant with its hue
 * from kQuadrantHue, shaded by a smooth light term and by grain from a fixed seed. QuadrantMean
 * and NearestColour then tell which hue sits in a quadrant of a picture read back. WritePng and
 * ReadPng move pictures to and from PNG files with libpng. PngToJpeg runs an external convert
 * program through RunProgram, and JpegToPdf wraps a JPEG in a hand-written PDF whose pages share
 * one image and one content stream.
 */
#include "TestPhotos.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "Subprocess.h"

namespace qp40::testing {
namespace {

// Base hues of the quadrants, chosen far apart so that a turned or mirrored
// print cannot be mistaken for an upright one even after colour processing.
constexpr std::array<Rgb, 4> kQuadrantHue = {{
    {200, 50, 45},   // top left: red
    {50, 170, 60},   // top right: green
    {45, 60, 190},   // bottom left: blue
    {215, 200, 50},  // bottom right: yellow
}};

// Lets unique_ptr close the file on every return, including the early ones after a libpng error.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

uint8_t Clamp(double v) {
    // Values are clamped to 0..255 and then truncated, so 254.9 becomes 254 and -3 becomes 0.
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

RgbImage MakeQuadrantPhoto(int width, int height) {
    RgbImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(size_t(width) * height * 3);
    // A fixed seed makes the grain, and so every pixel, the same for the same size.
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The top half gives 0 and the bottom half 2, and the right half adds 1. Example:
            // width 100, height 80, x 60, y 10 gives q = 0 + 1, the top right.
            int q = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
            // Smooth light falloff across the page plus grain of +-6 levels.
            double light =
                0.85 + 0.15 * std::cos(3.0 * x / width) * std::sin(2.0 + 2.0 * y / height);
            // One linear congruential step; it wraps modulo 2^32 because seed is unsigned.
            seed = seed * 1664525u + 1013904223u;
            // The top byte modulo 13 gives 0 to 12, which shifts to -6 to +6.
            double grain = double((seed >> 24) % 13) - 6.0;
            uint8_t* p = &img.pixels[(size_t(y) * width + x) * 3];
            // light lies between 0.7 and 1.0 because the cos·sin product lies within -1..1. A
            // channel of 200 therefore ends between 134 and 206 once grain is added.
            for (int c = 0; c < 3; ++c) p[c] = Clamp(kQuadrantHue[q][c] * light + grain);
        }
    }
    return img;
}

Rgb QuadrantMean(const RgbImage& image, Quadrant q) {
    int qw = image.width / 2, qh = image.height / 2;
    // Right and bottom quadrants start at the far edge minus the half size. With an odd width of
    // 5, qw is 2, so the right quadrants start at x 3 and the middle column 2 is sampled by no
    // quadrant.
    int x0 = (q == kTopRight || q == kBottomRight) ? image.width - qw : 0;
    int y0 = (q == kBottomLeft || q == kBottomRight) ? image.height - qh : 0;
    Rgb sum = {0, 0, 0};
    size_t n = 0;
    // Only the middle half is sampled: with qw 100 that is columns x0+25 to x0+74, 50 in all. With
    // a half size of 1 the range is empty, n stays 0 and the mean is black.
    for (int y = y0 + qh / 4; y < y0 + qh * 3 / 4; ++y)
        for (int x = x0 + qw / 4; x < x0 + qw * 3 / 4; ++x, ++n)
            for (int c = 0; c < 3; ++c) sum[c] += image.At(x, y)[c];
    for (double& s : sum) s = n ? s / double(n) : 0;
    return sum;
}

int NearestColour(const Rgb& c, const std::array<Rgb, 4>& refs) {
    int best = 0;
    double bestD = 1e300;
    for (int i = 0; i < 4; ++i) {
        double d = 0;
        // Squared Euclidean distance in RGB. The comparison is strict, so a tie keeps the lower
        // index.
        for (int k = 0; k < 3; ++k) d += (c[k] - refs[i][k]) * (c[k] - refs[i][k]);
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

bool WritePng(const RgbImage& image, const std::string& path) {
    FilePtr f(fopen(path.c_str(), "wb"));
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by a longjmp back to this setjmp, which then frees both structures;
    // FilePtr closes the FILE.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Level 1 trades file size for speed; the stored pixels are the same at any level.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // png_write_row takes a non-const pointer. Each row is the width*3 contiguous bytes starting
    // at At(0, y).
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.At(0, y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool ReadPng(const std::string& path, RgbImage* image) {
    FilePtr f(fopen(path.c_str(), "rb"));
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f.get());
    png_read_info(png, info);
    // Whatever the file holds, read it as 8-bit RGB.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    // png_read_update_info applies the transformations set above, so the row size read next
    // reflects them.
    png_read_update_info(png, info);
    image->width = int(png_get_image_width(png, info));
    image->height = int(png_get_image_height(png, info));
    // The row reads below assume exactly three bytes per pixel, so any other layout is refused.
    // width and height are already overwritten when this returns false.
    if (png_get_rowbytes(png, info) != size_t(image->width) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image->pixels.resize(size_t(image->width) * image->height * 3);
    for (int y = 0; y < image->height; ++y)
        png_read_row(png, &image->pixels[size_t(y) * image->width * 3], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool PngToJpeg(const std::string& png, const std::string& jpeg) {
    std::string convert = FindProgram("convert");
    if (convert.empty()) return false;
    std::string out;
    // The program's output is collected and dropped; only exit status 0 counts as success.
    return RunProgram({convert, png, "-quality", "95", jpeg}, ChildEnv{}, &out) == 0;
}

// The smallest PDF that shows one JPEG on every page: catalog, pages, the
// image, one content stream (scale the unit image to the page), then the
// pages themselves.
bool JpegToPdf(const std::string& jpeg, int pixelWidth, int pixelHeight, double widthPt,
               double heightPt, const std::string& pdf, int pages) {
    std::ifstream in(jpeg, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be read gives empty data and is refused, as is a page count below one.
    if (data.empty() || pages < 1) return false;
    char size[64];
    // The cm matrix scales the image's unit square to the page, e.g. "360.00 0 0 252.00 0 0" for 5
    // by 3.5 inches. The same buffer is then reused for the MediaBox size.
    snprintf(size, sizeof size, "%.2f 0 0 %.2f 0 0", widthPt, heightPt);
    std::string content = std::string("q ") + size + " cm /Im0 Do Q\n";
    snprintf(size, sizeof size, "%.2f %.2f", widthPt, heightPt);
    std::string kids;
    // Objects are numbered from 1 in push order: 1 catalog, 2 pages, 3 image, 4 content, then the
    // pages from 5 on. With pages 2, kids is "5 0 R 6 0 R ".
    for (int i = 0; i < pages; ++i) kids += std::to_string(5 + i) + " 0 R ";
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                      " >>");
    // The JPEG bytes go in unchanged under DCTDecode. Width and Height come from the caller and
    // are not compared with the file.
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(pixelWidth) +
                      " /Height " + std::to_string(pixelHeight) +
                      " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                      std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "endstream");
    for (int i = 0; i < pages; ++i)
        objects.push_back(std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ") + size +
                          "] /Resources << /XObject << /Im0 3 0 R >> >> /Contents 4 0 R >>");
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Each offset is the byte position of the object's "N 0 obj" line, which the
        // cross-reference table must give exactly.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // Entry 0 is the required free entry, hence the count of objects.size() + 1.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // Each entry is exactly 20 bytes: a ten-digit offset, generation 00000, 'n', then a space
        // and a newline.
        snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream o(pdf, std::ios::binary | std::ios::trunc);
    o << out;
    // good() reflects the write; a file that could not be opened also gives false.
    return o.good();
}

}  // namespace qp40::testing
