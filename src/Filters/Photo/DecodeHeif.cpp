// HEIF/HEIC through libheif: the primary picture with its transforms
// (rotation, mirror, crop) applied by libheif, and its ICC profile.
//
// libheif is loaded with the first HEIF file, not linked: it brings the
// HEVC and AV1 codecs, whose loading and start-up (libde265 builds its
// tables) cost every JPEG and PNG job about 13 ms of CPU, a twentieth of
// a 24-megapixel JPEG's whole job.
#include <dlfcn.h>
#include <libheif/heif.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "Decode.h"

namespace qp40::photo {
namespace {

// The libheif calls this decoder makes, looked up once.
struct HeifApi {
    decltype(&heif_context_alloc) context_alloc;
    decltype(&heif_context_free) context_free;
    decltype(&heif_context_set_maximum_image_size_limit) context_set_maximum_image_size_limit;
    decltype(&heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy;
    decltype(&heif_context_get_primary_image_handle) context_get_primary_image_handle;
    decltype(&heif_image_handle_release) image_handle_release;
    decltype(&heif_image_handle_get_width) image_handle_get_width;
    decltype(&heif_image_handle_get_height) image_handle_get_height;
    decltype(&heif_image_handle_get_ispe_width) image_handle_get_ispe_width;
    decltype(&heif_image_handle_get_ispe_height) image_handle_get_ispe_height;
    decltype(&heif_image_handle_get_color_profile_type) image_handle_get_color_profile_type;
    decltype(&heif_image_handle_get_raw_color_profile_size) image_handle_get_raw_color_profile_size;
    decltype(&heif_image_handle_get_raw_color_profile) image_handle_get_raw_color_profile;
    decltype(&heif_decoding_options_alloc) decoding_options_alloc;
    decltype(&heif_decoding_options_free) decoding_options_free;
    decltype(&heif_decode_image) decode_image;
    decltype(&heif_image_release) image_release;
    decltype(&heif_image_get_width) image_get_width;
    decltype(&heif_image_get_height) image_get_height;
    decltype(&heif_image_get_plane_readonly) image_get_plane_readonly;
};

// Where each call's address goes.
struct HeifSymbol {
    const char* name;
    size_t offset;
};
#define QP40_HEIF_SYMBOL(call) {"heif_" #call, offsetof(HeifApi, call)}
constexpr HeifSymbol kHeifSymbols[] = {
    QP40_HEIF_SYMBOL(context_alloc), QP40_HEIF_SYMBOL(context_free),
    QP40_HEIF_SYMBOL(context_set_maximum_image_size_limit),
    QP40_HEIF_SYMBOL(context_read_from_memory_without_copy),
    QP40_HEIF_SYMBOL(context_get_primary_image_handle), QP40_HEIF_SYMBOL(image_handle_release),
    QP40_HEIF_SYMBOL(image_handle_get_width), QP40_HEIF_SYMBOL(image_handle_get_height),
    QP40_HEIF_SYMBOL(image_handle_get_ispe_width), QP40_HEIF_SYMBOL(image_handle_get_ispe_height),
    QP40_HEIF_SYMBOL(image_handle_get_color_profile_type),
    QP40_HEIF_SYMBOL(image_handle_get_raw_color_profile_size),
    QP40_HEIF_SYMBOL(image_handle_get_raw_color_profile), QP40_HEIF_SYMBOL(decoding_options_alloc),
    QP40_HEIF_SYMBOL(decoding_options_free), QP40_HEIF_SYMBOL(decode_image),
    QP40_HEIF_SYMBOL(image_release), QP40_HEIF_SYMBOL(image_get_width),
    QP40_HEIF_SYMBOL(image_get_height), QP40_HEIF_SYMBOL(image_get_plane_readonly),
};
#undef QP40_HEIF_SYMBOL
static_assert(sizeof kHeifSymbols / sizeof kHeifSymbols[0] * sizeof(void*) == sizeof(HeifApi),
              "every call of HeifApi is looked up");

// libheif's calls, loaded on first use and kept for the process; null when
// the library or one of its calls is missing.
const HeifApi* Heif() {
    static const HeifApi* const api = []() -> const HeifApi* {
        void* lib = ::dlopen(QP40_LIBHEIF_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return nullptr;
        static HeifApi loaded{};
        for (const HeifSymbol& s : kHeifSymbols) {
            void* address = ::dlsym(lib, s.name);
            if (address == nullptr) return nullptr;
            std::memcpy(reinterpret_cast<char*>(&loaded) + s.offset, &address, sizeof address);
        }
        return &loaded;
    }();
    return api;
}

struct ContextFree {
    void operator()(heif_context* c) const { Heif()->context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { Heif()->image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { Heif()->image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { Heif()->decoding_options_free(o); }
};

PhotoError Failed(const char* step, const heif_error& e) {
    return PhotoError{std::string("HEIF file damaged (") + step + "): " +
                      (e.message != nullptr ? e.message : "unknown error")};
}

// The handle's ICC profile, when it has one ('prof' or 'rICC').
std::vector<uint8_t> RawProfile(const HeifApi& heif, const heif_image_handle* handle) {
    const heif_color_profile_type type = heif.image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
    const size_t size = heif.image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > 16u * 1024 * 1024) return {};
    std::vector<uint8_t> icc(size);
    if (heif.image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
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
    const HeifApi* api = Heif();
    if (api == nullptr) return PhotoError{"HEIF: libheif cannot be loaded"};
    const HeifApi& heif = *api;
    std::unique_ptr<heif_context, ContextFree> ctx(heif.context_alloc());
    if (!ctx) return PhotoError{"HEIF: out of memory"};
    heif.context_set_maximum_image_size_limit(ctx.get(), static_cast<int>(kMaxSide));
    heif_error e = heif.context_read_from_memory_without_copy(ctx.get(), data, size, nullptr);
    if (e.code != heif_error_Ok) return Failed("container", e);

    heif_image_handle* rawHandle = nullptr;
    e = heif.context_get_primary_image_handle(ctx.get(), &rawHandle);
    if (e.code != heif_error_Ok) return Failed("primary picture", e);
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    const int w = heif.image_handle_get_width(handle.get());
    const int h = heif.image_handle_get_height(handle.get());
    const int iw = heif.image_handle_get_ispe_width(handle.get());
    const int ih = heif.image_handle_get_ispe_height(handle.get());
    if (!AcceptableSize(w, h) || !AcceptableSize(iw, ih)) {
        return PhotoError{"HEIF picture of " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels is larger than the printer takes"};
    }
    photo.icc = RawProfile(heif, handle.get());

    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif.decoding_options_alloc());
    options->ignore_transformations = 0;  // libheif turns and mirrors as the file says
    heif_image* rawImage = nullptr;
    e = heif.decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, options.get());
    if (e.code != heif_error_Ok) return Failed("decode", e);
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);

    const int ow = heif.image_get_width(image.get(), heif_channel_interleaved);
    const int oh = heif.image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif.image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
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
