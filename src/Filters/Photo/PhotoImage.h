// The photo library's pictures and the limits every decoder checks before
// it allocates anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qp40::photo {

// Blocks of at least this many bytes are whole transparent huge pages: a
// photo-sized buffer then costs a few page faults instead of thousands,
// which on this kind of machine cost more than the pixels' arithmetic.
inline constexpr size_t kHugeBlockBytes = size_t{2} << 20;
// A block of kHugeBlockBytes or more, aligned and advised as huge pages;
// throws std::bad_alloc when there is none.
void* AllocateHugeBlock(size_t bytes);
void FreeHugeBlock(void* block) noexcept;

// An allocator whose resize leaves new bytes uninitialised: every buffer of
// samples is written whole by its decoder or step, so zeroing it first
// would only double the memory traffic of a 24-megapixel photo. Large
// buffers are huge-page blocks.
template <typename T>
struct UninitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <typename U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n * sizeof(T) < kHugeBlockBytes) return std::allocator<T>::allocate(n);
        return static_cast<T*>(AllocateHugeBlock(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) < kHugeBlockBytes) {
            std::allocator<T>::deallocate(p, n);
        } else {
            FreeHugeBlock(p);
        }
    }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Samples = std::vector<uint8_t, UninitAllocator<uint8_t>>;

// Largest side and area a decoder accepts. The area is what is held in
// memory after any DCT scaling, so a huge header (or a decompression
// bomb) is refused before a byte of pixels is allocated.
inline constexpr int64_t kMaxSide = 32768;
inline constexpr int64_t kMaxDecodedPixels = 80ll * 1000 * 1000;
// Largest file read into memory.
inline constexpr uint64_t kMaxFileBytes = 512ull * 1024 * 1024;

// Samples as decoded: rows top to bottom, no padding, interleaved;
// 1 (grey), 3 (RGB) or 4 (CMYK) channels of 1 or 2 bytes (native order).
struct PixelBuffer {
    int width = 0;
    int height = 0;
    int channels = 3;
    int bytesPerSample = 1;
    Samples data;

    size_t PixelBytes() const { return static_cast<size_t>(channels) * bytesPerSample; }
    size_t RowBytes() const { return PixelBytes() * static_cast<size_t>(width); }
};

// A decoded photo and what its file says about it.
struct DecodedPhoto {
    PixelBuffer pixels;
    std::vector<uint8_t> icc;  // embedded profile, empty when untagged
    int orientation = 1;       // EXIF orientation still to apply, 1 to 8
    bool invertedCmyk = false; // Adobe's CMYK JPEG: 255 means no ink
    double ppi = 0;            // the file's pixel density, 0 when unknown
};

// An 8-bit sRGB picture, rows top to bottom, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    Samples pixels;
};

// What went wrong, for the job's message; empty when nothing did.
struct PhotoError {
    std::string message;
    explicit operator bool() const { return !message.empty(); }
};

// True when width x height may be allocated: both sides within kMaxSide,
// the area within kMaxDecodedPixels.
inline bool AcceptableSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxDecodedPixels;
}

// Debug lines for what the library ignores (malformed EXIF or ICC data):
// CUPS shows "DEBUG:" lines on standard error in its log.
void DebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qp40::photo
