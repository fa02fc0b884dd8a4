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

// The decompressor, its error manager and what went wrong.
struct JpegRows::State {
    Decompress d;
    ErrorManager err{};
    PhotoError failure;
    Samples scratch;  // rows read by Finish

    PhotoError Damaged() {
        failure = PhotoError{std::string("JPEG file damaged: ") + err.message};
        return failure;
    }
};

JpegRows::JpegRows() : state_(std::make_unique<State>()) {}
JpegRows::~JpegRows() = default;

/*
 * 'JpegRows::Start()' - Read the header, choose the scale, start decoding.
 *
 * Sizes are checked before libjpeg allocates anything for the picture.
 */
PhotoError JpegRows::Start(const uint8_t* data, size_t size, const DecodeHint& hint,
                           DecodedPhoto& photo) {
    State& s = *state_;
    jpeg_decompress_struct& cinfo = s.d.cinfo;
    cinfo.err = jpeg_std_error(&s.err.base);
    s.err.base.error_exit = OnError;
    s.err.base.emit_message = OnMessage;
    if (setjmp(s.err.jump) != 0) return s.Damaged();
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxLibjpegMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&cinfo, kApp1, 0xFFFF);
    jpeg_save_markers(&cinfo, kApp2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);

    const int w = static_cast<int>(cinfo.image_width);
    const int h = static_cast<int>(cinfo.image_height);
    const PhotoError tooLarge{"JPEG picture of " + std::to_string(w) + " x " + std::to_string(h) +
                              " pixels is larger than the printer takes"};
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return s.failure = tooLarge;
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK: cinfo.out_color_space = JCS_CMYK; break;
        default: cinfo.out_color_space = JCS_RGB; break;
    }
    photo.orientation = MarkerOrientation(&cinfo);
    photo.ppi = JfifPpi(&cinfo);
    const int eighths = DctEighths(w, h, photo.orientation, hint);
    photo.ppi = photo.ppi * eighths / 8;
    cinfo.scale_num = static_cast<unsigned>(eighths);
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_ISLOW;  // exact and the same on every machine
    jpeg_calc_output_dimensions(&cinfo);
    if (!AcceptableSize(cinfo.output_width, cinfo.output_height)) return s.failure = tooLarge;

    photo.invertedCmyk = cinfo.out_color_space == JCS_CMYK && cinfo.saw_Adobe_marker;
    JOCTET* icc = nullptr;
    unsigned iccLength = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength) && icc != nullptr) {
        photo.icc.assign(icc, icc + iccLength);
    }
    std::free(icc);

    jpeg_start_decompress(&cinfo);
    PixelBuffer& px = photo.pixels;
    px.width = static_cast<int>(cinfo.output_width);
    px.height = static_cast<int>(cinfo.output_height);
    px.channels = cinfo.output_components;
    px.bytesPerSample = 1;
    return {};
}

/*
 * 'JpegRows::Next()' - The next row into row; false when the file is damaged.
 */
bool JpegRows::Next(uint8_t* row) {
    State& s = *state_;
    if (setjmp(s.err.jump) != 0) {
        s.Damaged();
        return false;
    }
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&s.d.cinfo, rows, 1) == 1;
}

/*
 * 'JpegRows::Finish()' - Decode the rows no one took and the file's end.
 */
PhotoError JpegRows::Finish() {
    State& s = *state_;
    if (setjmp(s.err.jump) != 0) return s.Damaged();
    jpeg_decompress_struct& cinfo = s.d.cinfo;
    s.scratch.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {s.scratch.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return {};
}

const PhotoError& JpegRows::Failure() const {
    return state_->failure;
}

/*
 * 'JpegRows::ReadAll()' - Every row into photo's samples, then the end.
 */
PhotoError JpegRows::ReadAll(DecodedPhoto& photo) {
    PixelBuffer& px = photo.pixels;
    px.data.resize(px.RowBytes() * static_cast<size_t>(px.height));
    for (int y = 0; y < px.height; ++y) {
        if (!Next(px.data.data() + px.RowBytes() * static_cast<size_t>(y))) break;
    }
    PhotoError e = Failure() ? Failure() : Finish();
    if (e) {
        px.data.clear();
        px.data.shrink_to_fit();
    }
    return e;
}

/*
 * 'DecodeJpeg()' - Decode a JPEG held in memory, the whole picture.
 */
PhotoError DecodeJpeg(const uint8_t* data, size_t size, const DecodeHint& hint,
                      DecodedPhoto& photo) {
    JpegRows rows;
    if (PhotoError e = rows.Start(data, size, hint, photo)) return e;
    return rows.ReadAll(photo);
}

}  // namespace qp40::photo
