// HEIF/HEIC through libheif: the primary picture with its transforms
// (rotation, mirror, crop) applied by libheif, and its ICC profile.
#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "Decode.h"

namespace qp40::photo {
namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

PhotoError Failed(const char* step, const heif_error& e) {
    return PhotoError{std::string("HEIF file damaged (") + step + "): " +
                      (e.message != nullptr ? e.message : "unknown error")};
}

// The handle's ICC profile, when it has one ('prof' or 'rICC').
std::vector<uint8_t> RawProfile(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > 16u * 1024 * 1024) return {};
    std::vector<uint8_t> icc(size);
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
        return {};
    }
    return icc;
}

}  // namespace

/*
 * 'DecodeHeif()' - Decode the primary picture of a HEIF held in memory.
 *
 * The size is checked twice before decoding: the container's own limit
 * (kMaxSide) and the handle's size against the area limit.
 */
PhotoError DecodeHeif(const uint8_t* data, size_t size, DecodedPhoto& photo) {
    std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
    if (!ctx) return PhotoError{"HEIF: out of memory"};
    heif_context_set_maximum_image_size_limit(ctx.get(), static_cast<int>(kMaxSide));
    heif_error e = heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr);
    if (e.code != heif_error_Ok) return Failed("container", e);

    heif_image_handle* rawHandle = nullptr;
    e = heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
    if (e.code != heif_error_Ok) return Failed("primary picture", e);
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    const int iw = heif_image_handle_get_ispe_width(handle.get());
    const int ih = heif_image_handle_get_ispe_height(handle.get());
    if (!AcceptableSize(w, h) || !AcceptableSize(iw, ih)) {
        return PhotoError{"HEIF picture of " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels is larger than the printer takes"};
    }
    photo.icc = RawProfile(handle.get());

    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    options->ignore_transformations = 0;  // libheif turns and mirrors as the file says
    heif_image* rawImage = nullptr;
    e = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, options.get());
    if (e.code != heif_error_Ok) return Failed("decode", e);
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);

    const int ow = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int oh = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || !AcceptableSize(ow, oh) || stride < ow * 3) {
        return PhotoError{"HEIF: decoded picture unusable"};
    }
    PixelBuffer& px = photo.pixels;
    px.width = ow;
    px.height = oh;
    px.channels = 3;
    px.bytesPerSample = 1;
    px.data.resize(px.RowBytes() * static_cast<size_t>(oh));
    for (int y = 0; y < oh; ++y) {
        std::memcpy(px.data.data() + px.RowBytes() * y, plane + static_cast<size_t>(stride) * y,
                    px.RowBytes());
    }
    photo.orientation = 1;  // the transforms are applied already
    return {};
}

}  // namespace qp40::photo
