/*
 * Builds the tests' pictures, ICC profiles and encoded files in memory. Pictures are RgbImage
 * values of interleaved 8-bit RGB rows; each encoder reads them row by row, and each measure
 * indexes a sample as (y * width + x) * 3 + channel. The JPEG, PNG and HEIF encoders collect their
 * output in a Bytes through the library's memory sink or write callback. ExifBlock serves both
 * EncodeJpeg, which puts Exif and two zero bytes before it in an APP1 marker, and EncodePng, which
 * stores it bare in an eXIf chunk. The profile builders hand each profile to SaveProfile, which
 * serialises and closes it.
 */
#include "PhotoFixtures.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

#include "Orient.h"

// x265, which libheif's encoder uses, keeps a few allocations of every
// encode to the end of the process: not ours, and not the decoder's.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this string at start-up: one leak: pattern per line, matched against the
    // frames of each leaked allocation's stack.
    return "leak:libx265.so\n";
}

namespace qp40::phototest {

// For 6000x4000, cx = 3000, cy = 2000 and corner ≈ 3605.6; the phase pi r² / (2 corner) grows by
// pi r / corner radians per pixel, which is exactly pi, half a cycle, at r = corner. Samples run
// from 83 to 173.
RgbImage ZonePlate(int width, int height) {
    RgbImage img{width, height, qp40::photo::Samples(size_t(width) * height * 3)};
    const double cx = width / 2.0, cy = height / 2.0;
    const double corner = std::sqrt(cx * cx + cy * cy);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double v = 128 + 45 * std::cos(std::numbers::pi * (dx * dx + dy * dy) / (2 * corner));
            const auto g = static_cast<uint8_t>(std::lround(v));
            uint8_t* p = &img.pixels[(size_t(y) * width + x) * 3];
            p[0] = p[1] = p[2] = g;
        }
    }
    return img;
}

RgbImage Quadrants(int width, int height) {
    static const uint8_t kColours[4][3] = {{220, 30, 30}, {30, 200, 40}, {30, 40, 210}, {230, 220, 30}};
    RgbImage img{width, height, qp40::photo::Samples(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer halves put the extra column or row of an odd size in the right or lower
            // quadrants. For 1500x1000 the white dot covers x 93..186 and y 62..124, inside the
            // red quadrant.
            const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            const bool dot = x >= width / 16 && x < width / 8 && y >= height / 16 && y < height / 8;
            uint8_t* p = &img.pixels[(size_t(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) p[c] = dot ? 255 : kColours[q][c];
        }
    }
    return img;
}

RgbImage Chart(int width, int height, int columns, int rows,
               const std::vector<std::array<uint8_t, 3>>& colours) {
    RgbImage img{width, height, qp40::photo::Samples(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row and column come from integer scaling: in a 1500x1000 chart of 3x2 patches, pixel
            // (1000, 600) is in row 600*2/1000 = 1 and column 1000*3/1500 = 2, so patch 5; a
            // colour list shorter than the patch count repeats.
            const int patch = (y * rows / height) * columns + x * columns / width;
            const auto& c = colours[size_t(patch) % colours.size()];
            std::memcpy(&img.pixels[(size_t(y) * width + x) * 3], c.data(), 3);
        }
    }
    return img;
}

// The inverse of each orientation, as an orientation: applying it to the
// upright picture gives what the file stores.
RgbImage StoreForOrientation(const RgbImage& upright, int orientation) {
    // Indexed by orientation 0..8, with 0 treated as 1: orientations 2, 3, 4, 5 and 7 are their
    // own inverses, and 6 and 8, the two quarter turns, are each other's.
    static const int kInverse[9] = {1, 1, 2, 3, 4, 5, 8, 7, 6};
    RgbImage stored = upright;
    qp40::photo::ApplyOrientation(stored, kInverse[orientation]);
    return stored;
}

namespace {

struct ProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};

// Uses LittleCMS's two-call form: a null buffer asks for the size, and the second call fills the
// buffer. The profile is closed here, so callers hand over ownership.
Bytes SaveProfile(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(p, out.data(), &size);
    cmsCloseProfile(p);
    return out;
}

// The white is D65 (6504 K) and one tone curve serves all three channels. The curve is freed here
// once the profile is made, so callers give it away.
cmsHPROFILE RgbProfile(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve, const char* name) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", name);
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsMLUfree(desc);
    cmsFreeToneCurve(curve);
    return p;
}

}  // namespace

Bytes AdobeRgbProfile() {
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    // The gamma is 563/256 = 2.19921875.
    return SaveProfile(RgbProfile(primaries, cmsBuildGamma(nullptr, 563.0 / 256.0), "Adobe RGB (1998)"));
}

Bytes DisplayP3Profile() {
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    // The sRGB transfer curve.
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return SaveProfile(RgbProfile(primaries, cmsBuildParametricToneCurve(nullptr, 4, params), "Display P3"));
}

Bytes GreyProfile() {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return SaveProfile(grey);
}

std::array<uint8_t, 3> ToSrgbByLcms(const Bytes& profile, std::array<uint8_t, 3> colour) {
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    // Relative colorimetric with 8-bit RGB on both sides; one pixel is converted and every handle
    // freed before returning, so each call parses the profile again.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::array<uint8_t, 3> result{};
    cmsDoTransform(t, colour.data(), result.data(), 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return result;
}

// Each form is 26 bytes: an 8-byte TIFF header giving IFD0 at offset 8, an entry count of 1, one
// 12-byte entry (tag 0x0112, type 3 SHORT, count 1, value in the first two bytes of the 4-byte
// field) and a zero next-IFD offset. Only the low byte of orientation is kept.
Bytes ExifBlock(int orientation, bool big) {
    const auto o = uint8_t(orientation);
    if (big) {
        return {'M', 'M', 0, 42, 0, 0, 0, 8,  // header, IFD0 at 8
                0, 1,                         // one entry
                0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, o, 0, 0,  // orientation, SHORT, 1, value
                0, 0, 0, 0};                  // no next IFD
    }
    return {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, o, 0, 0, 0, 0, 0, 0, 0};
}

namespace {

// jpeg_mem_dest allocates and grows buffer itself and keeps size up to date; Compress copies the
// result out and releases the buffer with free.
struct JpegSink {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

Bytes Compress(int width, int height, int components, J_COLOR_SPACE space, const uint8_t* pixels,
               const JpegOptions& o) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    JpegSink sink;
    jpeg_mem_dest(&c, &sink.buffer, &sink.size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, o.quality, TRUE);
    // libjpeg's defaults sample luma at 2x2 and chroma at 1x1 (4:2:0); setting luma to 1x1 makes
    // every component full resolution.
    if (o.fullChroma && components == 3) {
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    }
    // Markers can only be written between jpeg_start_compress and the first scanline, so the EXIF
    // and ICC markers go here.
    jpeg_start_compress(&c, TRUE);
    if (o.orientation != 0) {
        Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
        const Bytes block = ExifBlock(o.orientation);
        exif.insert(exif.end(), block.begin(), block.end());
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    // jpeg_write_icc_profile splits the profile across as many APP2 markers as it needs.
    if (!o.icc.empty()) jpeg_write_icc_profile(&c, o.icc.data(), unsigned(o.icc.size()));
    const size_t stride = size_t(width) * components;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels + stride * c.next_scanline);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(sink.buffer, sink.buffer + sink.size);
    std::free(sink.buffer);
    return out;
}

}  // namespace

Bytes EncodeJpeg(const RgbImage& image, const JpegOptions& options) {
    return Compress(image.width, image.height, 3, JCS_RGB, image.pixels.data(), options);
}

Bytes EncodeGreyJpeg(const RgbImage& image) {
    std::vector<uint8_t> grey(size_t(image.width) * image.height);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = image.pixels[i * 3 + 1];
    JpegOptions o;
    return Compress(image.width, image.height, 1, JCS_GRAYSCALE, grey.data(), o);
}

Bytes EncodeCmykJpeg(int width, int height, std::array<uint8_t, 4> ink) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(255 - ink[i % 4]);  // Adobe's inverted form
    JpegOptions o;
    o.quality = 100;
    return Compress(width, height, 4, JCS_CMYK, px.data(), o);  // libjpeg writes the Adobe marker
}

namespace {

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

Bytes EncodePng(const RgbImage& image, const PngOptions& o) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPng, nullptr);
    const int w = image.width, h = image.height;
    int colourType = o.grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    if (o.alpha) colourType |= PNG_COLOR_MASK_ALPHA;
    // Palette indices follow first appearance: the key packs R, G and B into 24 bits, and emplace
    // keeps the first index for a repeated colour, so each distinct colour is listed once.
    std::map<uint32_t, int> index;
    if (o.palette) {
        colourType = PNG_COLOR_TYPE_PALETTE;
        std::vector<png_color> palette;
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const uint8_t* p = &image.pixels[i * 3];
            const uint32_t key = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (index.emplace(key, int(palette.size())).second) palette.push_back({p[0], p[1], p[2]});
        }
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    // Palette images are written at 8 bits a sample whatever bitDepth says; bitDepth 16 on other
    // images gives 2 bytes a sample.
    const int depth = o.palette ? 8 : o.bitDepth;
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!o.icc.empty()) png_set_iCCP(png, info, "profile", 0, o.icc.data(), png_uint_32(o.icc.size()));
    if (o.orientation != 0) {
        Bytes exif = ExifBlock(o.orientation);
        // Unlike the JPEG path, the eXIf chunk holds the TIFF block without the Exif prefix.
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), exif.data());
    }
    png_write_info(png, info);
    // The sample count is one for palette or grey and three for RGB, plus one for alpha: grey with
    // alpha gives 2, RGB with alpha 4.
    const int channels = o.palette ? 1 : (o.grey ? 1 : 3) + (o.alpha ? 1 : 0);
    const int bytes = depth / 8;
    std::vector<uint8_t> row(size_t(w) * channels * bytes);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * w + x) * 3];
            std::vector<unsigned> s;
            if (o.palette) {
                s = {unsigned(index[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]])};
            } else if (o.grey) {
                s = {p[1]};
            } else {
                s = {p[0], p[1], p[2]};
            }
            if (o.alpha) s.push_back(x < w / 2 ? 255 : 128);
            for (size_t c = 0; c < s.size(); ++c) {
                uint8_t* at = &row[(size_t(x) * channels + c) * bytes];
                if (bytes == 2) {
                    // v * 257 maps 0..255 onto 0..65535 exactly (255 * 257 = 65535).
                    const unsigned v = s[c] * 257;  // big-endian in the file
                    at[0] = uint8_t(v >> 8);
                    at[1] = uint8_t(v);
                } else {
                    at[0] = uint8_t(s[c]);
                }
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool CanEncodeHeif() {
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

namespace {

heif_error AppendHeif(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<Bytes*>(userdata);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

Bytes EncodeHeif(const RgbImage& image) {
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 100);
    heif_image* img = nullptr;
    // The image is one interleaved RGB plane of 8 bits; libheif picks the stride, which can exceed
    // width * 3, so rows are copied one at a time.
    heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, image.width, image.height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(plane + size_t(stride) * y, &image.pixels[size_t(y) * image.width * 3], size_t(image.width) * 3);
    }
    heif_context_encode_image(ctx, img, encoder, nullptr, nullptr);
    Bytes out;
    // Writer API version 1; out is passed through as userdata to AppendHeif.
    heif_writer writer{1, AppendHeif};
    heif_context_write(ctx, &writer, &out);
    heif_image_release(img);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out;
}

// Green only, over rows y..y+height-1 and columns x..x+width-1 with no clipping, so the rectangle
// must lie inside the image; a flat patch gives 0.
int Spread(const RgbImage& image, int x, int y, int width, int height) {
    int lo = 255, hi = 0;
    for (int j = y; j < y + height; ++j) {
        for (int i = x; i < x + width; ++i) {
            const int g = image.pixels[(size_t(j) * image.width + i) * 3 + 1];
            lo = std::min(lo, g);
            hi = std::max(hi, g);
        }
    }
    return hi - lo;
}

std::array<double, 3> Mean(const RgbImage& image, int x, int y, int width, int height) {
    std::array<double, 3> sum{};
    for (int j = y; j < y + height; ++j) {
        for (int i = x; i < x + width; ++i) {
            for (int c = 0; c < 3; ++c) sum[c] += image.pixels[(size_t(j) * image.width + i) * 3 + c];
        }
    }
    // Sums are divided by the rectangle's area, so width and height must be positive; like Spread,
    // nothing is clipped.
    for (double& s : sum) s /= double(width) * height;
    return sum;
}

}  // namespace qp40::phototest
