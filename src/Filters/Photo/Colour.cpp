/*
 * Converts decoded photo samples to 8-bit chunky sRGB. ToSrgb takes one of three paths: 8-bit RGB
 * with no usable embedded profile is moved across unchanged; a profile matching the samples'
 * colour space and class drives a LittleCMS transform row by row; anything else goes through
 * Untagged's fixed conventions. The decoded sample buffer is emptied on every path.
 */
#include "Colour.h"

#include <lcms2.h>

#include <cstring>
#include <memory>

namespace qp40::photo {
namespace {

// Deleters that let std::unique_ptr<void> own LittleCMS profile and transform handles.
struct ProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDelete {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using UniqueProfile = std::unique_ptr<void, ProfileClose>;
using UniqueTransform = std::unique_ptr<void, TransformDelete>;

// The LittleCMS layout of the samples.
cmsUInt32Number SampleFormat(const DecodedPhoto& photo) {
    // One channel is grey and four is CMYK; every other count is treated as RGB. Two-byte samples
    // select the 16-bit types, and inverted CMYK selects the _REV types.
    const PixelBuffer& px = photo.pixels;
    const bool wide = px.bytesPerSample == 2;
    switch (px.channels) {
        case 1: return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
        case 4:
            if (photo.invertedCmyk) return wide ? TYPE_CMYK_16_REV : TYPE_CMYK_8_REV;
            return wide ? TYPE_CMYK_16 : TYPE_CMYK_8;
        default: return wide ? TYPE_RGB_16 : TYPE_RGB_8;
    }
}

// Must group channel counts exactly as SampleFormat does, or a profile could be accepted for a
// layout the transform reads differently.
cmsColorSpaceSignature SpaceFor(int channels) {
    return channels == 1 ? cmsSigGrayData : channels == 4 ? cmsSigCmykData : cmsSigRgbData;
}

// The embedded profile when it describes these samples, or null.
UniqueProfile EmbeddedProfile(const DecodedPhoto& photo) {
    if (photo.icc.empty()) return nullptr;
    UniqueProfile p(cmsOpenProfileFromMem(photo.icc.data(),
                                          static_cast<cmsUInt32Number>(photo.icc.size())));
    if (!p) {
        DebugLine("embedded ICC profile of %zu bytes unreadable, ignored", photo.icc.size());
        return nullptr;
    }
    const cmsProfileClassSignature cls = cmsGetDeviceClass(p.get());
    // Both checks must pass: for example, a CMYK profile on a three-channel picture is rejected,
    // as is a profile of any class outside the four listed.
    if (cmsGetColorSpace(p.get()) != SpaceFor(photo.pixels.channels) ||
        (cls != cmsSigInputClass && cls != cmsSigDisplayClass && cls != cmsSigOutputClass &&
         cls != cmsSigColorSpaceClass)) {
        DebugLine("embedded ICC profile does not describe the picture's samples, ignored");
        return nullptr;
    }
    return p;
}

// 16 bits to 8, rounded.
inline uint8_t To8(uint16_t v) {
    // Rounds to nearest: 65535 gives 255, and 32768 gives (8355840 + 32767) / 65535 = 128, just as
    // 127.5 would round.
    return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
}

// The sample at index i, as 8 bits.
inline uint8_t Sample8(const PixelBuffer& px, size_t i) {
    // i counts samples, not bytes. A 16-bit sample sits at byte 2 * i in native byte order, and
    // memcpy reads it without needing alignment.
    if (px.bytesPerSample == 1) return px.data[i];
    uint16_t v;
    std::memcpy(&v, px.data.data() + 2 * i, 2);
    return To8(v);
}

// The untagged conventions.
void Untagged(const DecodedPhoto& photo, RgbImage& out) {
    const PixelBuffer& px = photo.pixels;
    const size_t n = static_cast<size_t>(px.width) * px.height;
    uint8_t* o = out.pixels.data();
    for (size_t i = 0; i < n; ++i, o += 3) {
        if (px.channels == 1) {
            o[0] = o[1] = o[2] = Sample8(px, i);
        } else if (px.channels == 3) {
            for (int c = 0; c < 3; ++c) o[c] = Sample8(px, i * 3 + c);
        } else {
            uint32_t s[4];
            for (int c = 0; c < 4; ++c) {
                s[c] = Sample8(px, i * 4 + c);
                if (photo.invertedCmyk) s[c] = 255 - s[c];
            }
            // Worked values: C = 0 and K = 0 give (255 * 255 + 127) / 255 = 255, C = 255 gives 0,
            // and C = 128 with K = 0 gives 127.
            for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(((255 - s[c]) * (255 - s[3]) + 127) / 255);
        }
    }
}

}  // namespace

/*
 * 'ToSrgb()' - Samples to 8-bit sRGB.
 */
void ToSrgb(DecodedPhoto& photo, RgbImage& out) {
    PixelBuffer& px = photo.pixels;
    out.width = px.width;
    out.height = px.height;
    const UniqueProfile source = EmbeddedProfile(photo);
    // This path moves the buffer out instead of converting it, so px.data is already empty
    // afterwards.
    if (!source && px.channels == 3 && px.bytesPerSample == 1) {
        out.pixels = std::move(px.data);  // already sRGB
        return;
    }
    // Sized before Untagged or the transform writes into it.
    out.pixels.resize(static_cast<size_t>(px.width) * px.height * 3);
    if (!source) {
        Untagged(photo, out);
    } else {
        const UniqueProfile srgb(cmsCreate_sRGBProfile());
        const UniqueTransform t(cmsCreateTransform(source.get(), SampleFormat(photo), srgb.get(),
                                                   TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0));
        if (!t) {
            DebugLine("embedded ICC profile gives no transform, ignored");
            Untagged(photo, out);
        } else {
            for (int y = 0; y < px.height; ++y) {
                // Source rows advance by RowBytes() while output rows advance by width * 3, so
                // each row is converted in its own call.
                cmsDoTransform(t.get(), px.data.data() + px.RowBytes() * y,
                               out.pixels.data() + static_cast<size_t>(px.width) * 3 * y,
                               static_cast<cmsUInt32Number>(px.width));
            }
        }
    }
    px.data.clear();
    px.data.shrink_to_fit();
}

}  // namespace qp40::photo
