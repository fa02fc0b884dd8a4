// PNG through libpng: 8 and 16 bit, palette, grey, alpha composited on
// white, the eXIf orientation and the iCCP profile.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>

#include "Decode.h"
#include "Exif.h"

namespace qp40::photo {
namespace {

static_assert(std::endian::native == std::endian::little, "16-bit samples are swapped to little-endian");

// Largest single ancillary chunk libpng may allocate (an iCCP or eXIf):
// a bigger one is an attack, not a photo.
constexpr png_alloc_size_t kMaxChunkBytes = 16u * 1024 * 1024;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > r->size - r->pos) png_error(png, "file truncated");
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
}

struct ErrorState {
    char message[200] = "";
};

[[noreturn]] void OnError(png_structp png, png_const_charp text) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp text) {
    DebugLine("PNG: %s", text);
}

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Alpha composited on white: c' = c * a + max * (1 - a), rounded.
template <typename T>
void CompositeOnWhite(PixelBuffer& px, int colourChannels) {
    constexpr uint64_t kMax = sizeof(T) == 1 ? 255 : 65535;
    const size_t pixels = static_cast<size_t>(px.width) * px.height;
    const T* in = reinterpret_cast<const T*>(px.data.data());
    T* out = reinterpret_cast<T*>(px.data.data());
    for (size_t i = 0; i < pixels; ++i) {
        const uint64_t a = in[i * (colourChannels + 1) + colourChannels];
        for (int c = 0; c < colourChannels; ++c) {
            const uint64_t v = in[i * (colourChannels + 1) + c];
            out[i * colourChannels + c] =
                static_cast<T>((v * a + kMax * (kMax - a) + kMax / 2) / kMax);
        }
    }
    px.channels = colourChannels;
    px.data.resize(px.RowBytes() * static_cast<size_t>(px.height));
}

}  // namespace

/*
 * 'DecodePng()' - Decode a PNG held in memory.
 */
PhotoError DecodePng(const uint8_t* data, size_t size, DecodedPhoto& photo) {
    ErrorState state;
    PngRead r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (r.png == nullptr) return PhotoError{"PNG: out of memory"};
    r.info = png_create_info_struct(r.png);
    if (r.info == nullptr) return PhotoError{"PNG: out of memory"};
    Reader reader{data, size, 0};
    // Declared before setjmp: libpng's errors jump back here, past nothing
    // that would need destroying.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(r.png)) != 0) {
        photo.pixels.data.clear();
        photo.pixels.data.shrink_to_fit();
        return PhotoError{std::string("PNG file damaged: ") + state.message};
    }
    png_set_read_fn(r.png, &reader, ReadFromMemory);
    png_set_user_limits(r.png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(r.png, kMaxChunkBytes);
    png_read_info(r.png, r.info);

    const png_uint_32 w = png_get_image_width(r.png, r.info);
    const png_uint_32 h = png_get_image_height(r.png, r.info);
    if (!AcceptableSize(w, h)) {
        return PhotoError{"PNG picture of " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels is larger than the printer takes"};
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profileLength) != 0) {
        photo.icc.assign(profile, profile + profileLength);
    }
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(r.png, r.info, &resX, &resY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        photo.ppi = resX * 0.0254;
    }

    const int bitDepth = png_get_bit_depth(r.png, r.info);
    png_set_expand(r.png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    if (bitDepth == 16) png_set_swap(r.png);  // native order on a little-endian machine
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);

    PixelBuffer& px = photo.pixels;
    const int channels = png_get_channels(r.png, r.info);
    px.width = static_cast<int>(w);
    px.height = static_cast<int>(h);
    px.channels = channels;
    px.bytesPerSample = png_get_bit_depth(r.png, r.info) == 16 ? 2 : 1;
    if (png_get_rowbytes(r.png, r.info) != px.RowBytes()) {
        return PhotoError{"PNG: unexpected row layout"};
    }
    px.data.resize(px.RowBytes() * h);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = px.data.data() + px.RowBytes() * y;
    png_read_image(r.png, rows.data());
    png_read_end(r.png, r.info);
    // eXIf may stand before or after the pixels.
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(r.png, r.info, &exifLength, &exif) != 0) {
        photo.orientation = ExifOrientation(exif, exifLength);
    }

    // Grey + alpha (2) and RGB + alpha (4) lose their alpha on white.
    if (channels == 2 || channels == 4) {
        if (px.bytesPerSample == 2) {
            CompositeOnWhite<uint16_t>(px, channels - 1);
        } else {
            CompositeOnWhite<uint8_t>(px, channels - 1);
        }
    }
    return {};
}

}  // namespace qp40::photo
