// JPEG through libjpeg-turbo: DCT scaling, grey, RGB and CMYK (Adobe's
// inverted form too), the EXIF orientation and the embedded ICC profile.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "Decode.h"
#include "Exif.h"

namespace qp40::photo {
namespace {

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;
// libjpeg's own working memory for one picture (a progressive file keeps
// every coefficient): a bomb stops at this bound.
constexpr long kMaxLibjpegMemory = 768l * 1024 * 1024;

// libjpeg's error manager: errors and corrupt-data warnings jump back with
// the message, so a damaged file never prints a grey guess.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0) OnError(cinfo);  // warnings are corrupt or truncated data
}

// The orientation from the first EXIF APP1 marker.
int MarkerOrientation(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker == kApp1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            return ExifOrientation(m->data, m->data_length);
        }
    }
    return 1;
}

// The pixel density of a JFIF header, in pixels per inch.
double JfifPpi(j_decompress_ptr cinfo) {
    if (!cinfo->saw_JFIF_marker || cinfo->X_density == 0) return 0;
    if (cinfo->density_unit == 1) return cinfo->X_density;
    if (cinfo->density_unit == 2) return cinfo->X_density * 2.54;
    return 0;
}

struct Decompress {
    jpeg_decompress_struct cinfo{};
    ~Decompress() { jpeg_destroy_decompress(&cinfo); }
};

// How many times the print's dots the DCT-scaled picture keeps. The scaled
// IDCTs keep the lowest M x M of each block's 8 x 8 frequencies, but the
// block edges leak finer detail into them: at 1.22 times the dots the
// 24-megapixel zone plate's finest rings come back as grey spread 27 on the
// 6 x 4 sheet, from 1.4 times on the prints equal full-size decoding's.
constexpr double kDctMargin = 1.5;

}  // namespace

/*
 * 'DctEighths()' - The smallest DCT scale M/8 that keeps the print's detail.
 *
 * A smaller M saves the IDCT, colour conversion and resampling of the
 * pixels it drops; the margin keeps the block edges' aliasing out of the print.
 */
int DctEighths(int width, int height, int orientation, const DecodeHint& hint) {
    if (!hint.dotsPerPixel) return 8;
    const double dots = hint.dotsPerPixel(width, height, orientation);
    if (!(dots > 0)) return 8;
    int m = 1;
    while (m < 8 && m < dots * 8 * kDctMargin) ++m;
    return m;
}

/*
 * 'DecodeJpeg()' - Decode a JPEG held in memory.
 */
PhotoError DecodeJpeg(const uint8_t* data, size_t size, const DecodeHint& hint,
                      DecodedPhoto& photo) {
    Decompress d;
    ErrorManager err{};
    d.cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    if (setjmp(err.jump) != 0) {
        photo.pixels.data.clear();
        photo.pixels.data.shrink_to_fit();
        return PhotoError{std::string("JPEG file damaged: ") + err.message};
    }
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = kMaxLibjpegMemory;
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&d.cinfo, kApp1, 0xFFFF);
    jpeg_save_markers(&d.cinfo, kApp2, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);

    const int w = static_cast<int>(d.cinfo.image_width);
    const int h = static_cast<int>(d.cinfo.image_height);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        return PhotoError{"JPEG picture of " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels is larger than the printer takes"};
    }
    switch (d.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: d.cinfo.out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK: d.cinfo.out_color_space = JCS_CMYK; break;
        default: d.cinfo.out_color_space = JCS_RGB; break;
    }
    photo.orientation = MarkerOrientation(&d.cinfo);
    photo.ppi = JfifPpi(&d.cinfo);
    const int eighths = DctEighths(w, h, photo.orientation, hint);
    photo.ppi = photo.ppi * eighths / 8;
    d.cinfo.scale_num = static_cast<unsigned>(eighths);
    d.cinfo.scale_denom = 8;
    d.cinfo.dct_method = JDCT_ISLOW;  // exact and the same on every machine
    jpeg_calc_output_dimensions(&d.cinfo);
    const int64_t ow = d.cinfo.output_width, oh = d.cinfo.output_height;
    if (!AcceptableSize(ow, oh)) {
        return PhotoError{"JPEG picture of " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels is larger than the printer takes"};
    }

    photo.invertedCmyk = d.cinfo.out_color_space == JCS_CMYK && d.cinfo.saw_Adobe_marker;
    JOCTET* icc = nullptr;
    unsigned iccLength = 0;
    if (jpeg_read_icc_profile(&d.cinfo, &icc, &iccLength) && icc != nullptr) {
        photo.icc.assign(icc, icc + iccLength);
    }
    std::free(icc);

    jpeg_start_decompress(&d.cinfo);
    PixelBuffer& px = photo.pixels;
    px.width = static_cast<int>(d.cinfo.output_width);
    px.height = static_cast<int>(d.cinfo.output_height);
    px.channels = d.cinfo.output_components;
    px.bytesPerSample = 1;
    px.data.resize(px.RowBytes() * static_cast<size_t>(px.height));
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = px.data.data() + px.RowBytes() * d.cinfo.output_scanline;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return {};
}

}  // namespace qp40::photo
