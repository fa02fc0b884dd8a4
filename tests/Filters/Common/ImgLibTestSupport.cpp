// Picture makers and comparisons for the image library tests.
#include "ImgLibTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace qp40::imglib::testing {

Picture NoisePicture(int32_t w, int32_t h, uint32_t seed) {
    Picture p(w, h);
    std::mt19937 rng(seed);
    // Every byte, padding included, takes the low 8 bits of an mt19937 draw, so the same seed
    // always gives the same picture.
    for (auto& b : p.bytes) b = uint8_t(rng());
    return p;
}

Picture PhotoPicture(int32_t w, int32_t h, uint32_t seed) {
    Picture p(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // The w > 1 and h > 1 guards avoid dividing by zero on one-pixel-wide or
            // one-pixel-high pictures, pinning the gradient at 0.
            double fx = w > 1 ? double(x) / (w - 1) : 0.0;
            double fy = h > 1 ? double(y) / (h - 1) : 0.0;
            int base[3] = {int(40 + 180 * fx), int(30 + 200 * fy * fx),
                           int(220 - 150 * fy + 30 * std::sin(fx * 9))};
            for (int s = 0; s < 3; ++s) {
                int v = base[s] + noise(rng);
                // The noise of ±12 can leave the 0..255 range, for example 40 - 12 = 28 is fine
                // but 230 + 12 is not, so the value is clamped before narrowing.
                p.At(x, y, s) = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return p;
}

Picture StepPicture(int32_t w, int32_t h, int32_t cell) {
    Picture p(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int s = 0; s < 3; ++s) {
                // Adding s shifts each channel's checker by one column. With cell 2 at x = 1, y =
                // 0, sample 0 is on (1 / 2 = 0) and sample 1 is off (2 / 2 = 1).
                bool on = (((x + s) / cell) + (y / cell)) % 2 == 0;
                p.At(x, y, s) = on ? 255 : 0;
            }
        }
    }
    return p;
}

Picture FlatPicture(int32_t w, int32_t h, uint8_t value) {
    Picture p(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int s = 0; s < 3; ++s) p.At(x, y, s) = value;
        }
    }
    return p;
}

// The picture is copied into a GlobalAlloc block and wrapped as user memory. hMemory is set only
// after a successful create, so that IL_FreeBitmap in the destructor releases the copy. On failure
// the block is freed here and the handle stays empty.
OwnedBitmap::OwnedBitmap(const Picture& picture, int32_t order) {
    auto* data = static_cast<uint8_t*>(GlobalAlloc(0, picture.bytes.size()));
    std::memcpy(data, picture.bytes.data(), picture.bytes.size());
    int rc =
        IL_CreateBitmap(&handle_, sizeof(handle_), IL_MEMORY_USER, picture.width, picture.height,
                        24, order, nullptr, IL_ROWLAYOUT, data, int64_t(picture.bytes.size()));
    if (rc != IL_OK) {
        GlobalFree(data);
        ADD_FAILURE() << "IL_CreateBitmap failed: " << rc;
        return;
    }
    handle_.hMemory = data;
}

Picture ToPicture(const _tagBITMAPHANDLE& bitmap) {
    Picture p(bitmap.nWidth, bitmap.nHeight);
    for (int32_t y = 0; y < bitmap.nHeight; ++y) {
        // Only width * 3 bytes are copied per row, using the handle's own row stride. The padding
        // bytes keep whatever the Picture constructor put there.
        std::memcpy(&p.bytes[y * p.rowBytes], bitmap.pBits + int64_t(y) * bitmap.nRowBytes,
                    size_t(bitmap.nWidth) * 3);
    }
    return p;
}

// The size is checked first, then the presence of pixels, then every sample in row order. The
// first difference is reported and padding is never compared. An empty result means a full match.
std::string CompareSamples(const Picture& expected, const _tagBITMAPHANDLE& actual) {
    if (actual.nWidth != expected.width || actual.nHeight != expected.height) {
        return "size " + std::to_string(actual.nWidth) + "x" + std::to_string(actual.nHeight) +
               ", expected " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    }
    if (!actual.pBits) return "no pixels";
    for (int32_t y = 0; y < expected.height; ++y) {
        const uint8_t* row = actual.pBits + int64_t(y) * actual.nRowBytes;
        for (int32_t i = 0; i < expected.width * 3; ++i) {
            uint8_t want = expected.bytes[y * expected.rowBytes + i];
            if (row[i] != want) {
                return "pixel (" + std::to_string(i / 3) + ", " + std::to_string(y) + ") sample " +
                       std::to_string(i % 3) + ": " + std::to_string(row[i]) + ", expected " +
                       std::to_string(want);
            }
        }
    }
    return {};
}

namespace {
// The counters are shared by all instances, so only one FailingAllocator may be live at a time.
int gCalls = 0;
int gFailFrom = 0;

void* CountingAlloc(size_t size) {
    // Call number n fails once n >= gFailFrom, and failing calls are still counted. failFrom 0
    // fails every call, and failFrom 2 lets two calls succeed.
    return gCalls++ >= gFailFrom ? nullptr : std::malloc(size);
}
}  // namespace

// The constructor resets the count, installs the counting allocator and keeps the previous one,
// which the destructor puts back.
FailingAllocator::FailingAllocator(int failFrom) {
    gCalls = 0;
    gFailFrom = failFrom;
    previous_ = SetAllocFunction(&CountingAlloc);
}

FailingAllocator::~FailingAllocator() {
    SetAllocFunction(previous_);
}

int FailingAllocator::calls() const {
    return gCalls;
}

}  // namespace qp40::imglib::testing
