#include "PhotoImageBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ColorTransform.h"
#include "DeviceCmd.h"
#include "PhotoPrinterDevice.h"

const char* const gPlaneName[PhotoImageBuffer::kPlanes] = {"YPLANE", "MPLANE", "CPLANE"};

namespace {

constexpr int32_t kStructSize = static_cast<int32_t>(sizeof(_tagBITMAPHANDLE));
constexpr long kBorderStripRows = 1000;

// Plane payload: an 8-bit palettised BMP.
constexpr int kBmpFileHeader = 14;
constexpr int kBmpInfoHeader = 40;
constexpr int kBmpPaletteOffset = kBmpFileHeader + kBmpInfoHeader;  // 54
constexpr int kBmpPixelOffset = 1088;  // palette (1024 bytes) and 10 spare bytes
constexpr int kFrameHeader = 32;

int64_t RowBytes24(int64_t width) {
    return ((width * 24 + 31) / 32) * 4;
}

// Wraps a buffer as a 24-bit, blue-first bitmap; with own, the handle takes it over.
bool Wrap24(_tagBITMAPHANDLE& bitmap, unsigned char* data, int64_t width, int64_t height,
            bool own) {
    bitmap = _tagBITMAPHANDLE{};
    if (IL_CreateBitmap(&bitmap, kStructSize, IL_MEMORY_USER, static_cast<int32_t>(width),
                        static_cast<int32_t>(height), 24, IL_ORDER_BGR, nullptr, IL_ROWLAYOUT, data,
                        RowBytes24(width) * height) != IL_OK) {
        return false;
    }
    if (own) bitmap.hMemory = bitmap.pBits;
    return true;
}

// The composed tone tables of the three planes: the library's own tone
// operations applied to one-pixel planes, whose palettes then hold
// contrast(intensity(gamma(v))) for every v. False when memory ran out.
bool ToneTables(bool adjust, const int32_t (&gamma)[3], const int32_t (&intensity)[3],
                const int32_t (&contrast)[3], unsigned char (&tables)[3][256]) {
    unsigned char pixel[4] = {0, 0, 0, 0};
    _tagBITMAPHANDLE one{};
    if (IL_CreateBitmap(&one, kStructSize, IL_MEMORY_USER, 1, 1, 24, IL_ORDER_BGR, nullptr,
                        IL_ROWLAYOUT, pixel, sizeof pixel) != IL_OK) {
        return false;
    }
    _tagBITMAPHANDLE p[3] = {};
    _tagBITMAPHANDLE* planes[3] = {&p[0], &p[1], &p[2]};
    if (IL_ColorSeparateBitmap(&one, planes, kStructSize, 0) != IL_OK) return false;
    for (int i = 0; i < 3; ++i) {
        IL_GammaCorrectBitmap(planes[i], static_cast<uint32_t>(adjust ? gamma[i] : 100));
    }
    for (int i = 0; i < 3; ++i) IL_ChangeBitmapIntensity(planes[i], adjust ? intensity[i] : 0);
    for (int i = 0; i < 3; ++i) IL_ChangeBitmapContrast(planes[i], adjust ? contrast[i] : 0);
    // The merge takes byte s of plane s's palette entry for sample s.
    for (int i = 0; i < 3; ++i) {
        for (int v = 0; v < 256; ++v) tables[i][v] = p[i].pPalette[v * 4 + i];
        IL_FreeBitmap(planes[i]);
    }
    return true;
}

bool IsIdentity(const unsigned char (&tables)[3][256]) {
    for (const auto& t : tables) {
        for (int v = 0; v < 256; ++v) {
            if (t[v] != v) return false;
        }
    }
    return true;
}

}  // namespace

void* AllocPictureBlock(size_t size) {
    constexpr size_t kHugePage = size_t{2} << 20;
    if (size < kHugePage) return std::malloc(size);
    const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr) ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

PhotoImageBuffer::PhotoImageBuffer() : planes{} {}

PhotoImageBuffer::~PhotoImageBuffer() {
    Clear();
    std::free(frame_);
}

int PhotoImageBuffer::Alloc(DeviceMediaBufferInfo info) {
    if (!(mediaInfo == info)) mediaInfo = info;
    return 0;
}

int PhotoImageBuffer::Clear() {
    for (auto& slot : planes) {
        for (auto& plane : slot) IL_FreeBitmap(&plane);
    }
    return 0;
}

int PhotoImageBuffer::Free() {
    return Clear();
}

void ReleasePicture(_tagBITMAPHANDLE* picture) {
    if (picture == nullptr) return;
    IL_FreeBitmap(picture);
    delete picture;
}

/*
 * 'PhotoImageBuffer::Rotate()' - Turn the page a quarter turn.
 *
 * Output pixel (r, c) = input pixel (height - 1 - c, r); with rows stored
 * bottom first this is counter-clockwise. Done in tiles so neither side is
 * walked across a whole column at a time.
 */
bool PhotoImageBuffer::Rotate(unsigned char*& data, long& width, long& height) {
    const int64_t inRow = RowBytes24(width);
    const long outWidth = height;
    const long outHeight = width;
    const int64_t outRow = RowBytes24(outWidth);
    auto* out =
        static_cast<unsigned char*>(AllocPictureBlock(static_cast<size_t>(outRow * outHeight)));
    if (out == nullptr) return false;
    std::memset(out, 0, static_cast<size_t>(outRow * outHeight));

    constexpr long kTile = 64;
    for (long r0 = 0; r0 < outHeight; r0 += kTile) {
        const long r1 = std::min(outHeight, r0 + kTile);
        for (long c0 = 0; c0 < outWidth; c0 += kTile) {
            const long c1 = std::min(outWidth, c0 + kTile);
            for (long r = r0; r < r1; ++r) {
                unsigned char* dst = out + r * outRow + c0 * 3;
                for (long c = c0; c < c1; ++c, dst += 3) {
                    const unsigned char* src = data + (height - 1 - c) * inRow + r * 3;
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                }
            }
        }
    }
    GlobalFree(data);
    data = out;
    width = outWidth;
    height = outHeight;
    return true;
}

/*
 * 'PhotoImageBuffer::FitResolution()' - Bring the page to 300-dpi columns.
 */
void PhotoImageBuffer::FitResolution(_tagBITMAPHANDLE& picture) {
    const int32_t w = picture.nWidth;
    const int32_t h = picture.nHeight;
    if (resolutionMode == 1 && paperRotate) {
        IL_SizeBitmap(&picture, w / 2, h * 2, IL_SIZE_BICUBIC);
    } else if (resolutionMode == 2) {
        IL_SizeBitmap(&picture, w / 2, h, IL_SIZE_BICUBIC);
    }
}

/*
 * 'PhotoImageBuffer::ApplyBorder()' - Shrink the picture onto a white canvas.
 *
 * The scale keeps the medium's border on the tighter side. Scaling runs in
 * strips of at most 1000 rows so the resize's intermediate stays small;
 * each strip is resized straight from the picture's rows. Without a medium
 * (zero paper size) or when nothing of the picture would remain there is no
 * scaling. False only when the canvas cannot be allocated.
 */
bool PhotoImageBuffer::ApplyBorder(_tagBITMAPHANDLE& picture) {
    const MediaTableRow& m = mediaInfo;
    if (m.paperWidthDots <= 0 || m.paperLengthDots <= 0) return true;
    const float sw = static_cast<float>(
        static_cast<double>(m.paperWidthDots - 2 * m.borderWidthDots) / m.paperWidthDots);
    const float sl = static_cast<float>(
        static_cast<double>(m.paperLengthDots - 2 * m.borderLengthDots) / m.paperLengthDots);
    const float s = std::min(sw, sl);
    const int32_t width = picture.nWidth;
    const int32_t height = picture.nHeight;
    const float fw = static_cast<float>(width) * s;
    const float fh = static_cast<float>(height) * s;
    if (!(fw >= 1.0f && fh >= 1.0f && fw < 1e8f && fh < 1e8f)) return true;
    const int32_t w2 = static_cast<int32_t>(fw);
    const int32_t h2 = static_cast<int32_t>(fh);

    const int64_t canvasRow = RowBytes24(w2);
    const size_t canvasBytes = static_cast<size_t>(canvasRow * h2);
    auto* canvasData = static_cast<unsigned char*>(AllocPictureBlock(canvasBytes));
    if (canvasData == nullptr) return false;
    std::memset(canvasData, 255, canvasBytes);
    _tagBITMAPHANDLE canvas;
    if (!Wrap24(canvas, canvasData, w2, h2, true)) {
        GlobalFree(canvasData);
        return false;
    }

    const int64_t pictureRow = RowBytes24(width);
    int32_t written = 0;
    for (long start = 0; start < height; start += kBorderStripRows) {
        const long rows = std::min<long>(kBorderStripRows, height - start);
        const float fm = static_cast<float>(rows) * s;
        _tagBITMAPHANDLE strip;
        if (!Wrap24(strip, picture.pBits + start * pictureRow, width, rows, false)) continue;
        if (fm >= 1.0f &&
            IL_SizeBitmap(&strip, w2, static_cast<int32_t>(fm), IL_SIZE_BICUBIC) == IL_OK) {
            // Never past the canvas, whatever the rounding of the strip heights.
            const int32_t add = std::min(strip.nHeight, h2 - written);
            if (add > 0) {
                std::memcpy(canvasData + written * canvasRow, strip.pBits,
                            static_cast<size_t>(add * canvasRow));
                written += add;
            }
        }
        IL_FreeBitmap(&strip);
    }

    IL_FreeBitmap(&picture);
    picture = canvas;
    return true;
}

/*
 * 'PhotoImageBuffer::ApplyIcc()' - Convert the picture to the printer's space.
 *
 * The conversion runs in place, row by row; the row padding is cleared as
 * the picture's bytes would be before a conversion into them. The
 * transform is kept for the job's later pages while the file stays the
 * same. Without a usable profile the picture stays as it is (false). The
 * tone tables, when given, are applied in the same pass: the tone step
 * follows at once and works on the converted bytes alone.
 */
bool PhotoImageBuffer::ApplyIcc(_tagBITMAPHANDLE& picture, const unsigned char (*tone)[256]) {
    ColorTransformRef transform = icc_.Get(iccProfile.c_str());
    if (transform == nullptr) return false;
    ConvertRGB8(transform, picture.pBits, picture.nRowBytes, picture.pBits, picture.nRowBytes,
                picture.nWidth, picture.nHeight, tone);
    const int64_t used = static_cast<int64_t>(picture.nWidth) * 3;
    const int64_t pad = picture.nRowBytes - used;
    if (pad > 0) {
        for (int32_t y = 0; y < picture.nHeight; ++y) {
            std::memset(picture.pBits + y * static_cast<int64_t>(picture.nRowBytes) + used, 0,
                        static_cast<size_t>(pad));
        }
    }
    return true;
}

/*
 * 'PhotoImageBuffer::ApplyTone()' - Per-channel gamma, intensity, contrast.
 *
 * The library's tone operations rewrite only plane palettes and the merge
 * passes every sample through its plane's palette: that is one table per
 * byte position. The tables are made by the library itself and applied in
 * place, which saves the separation and merge copies of the whole picture;
 * with the tables all identity nothing is touched at all.
 */
bool PhotoImageBuffer::ApplyTone(_tagBITMAPHANDLE& picture, bool toneDone) {
    unsigned char tables[3][256];
    if (!ToneTables(colorAdjustment, gamma, intensity, contrast, tables)) return false;
    if (toneDone || IsIdentity(tables)) return true;
    const int64_t row = picture.nRowBytes;
    for (int32_t y = 0; y < picture.nHeight; ++y) {
        unsigned char* p = picture.pBits + y * row;
        for (int32_t x = 0; x < picture.nWidth; ++x, p += 3) {
            p[0] = tables[0][p[0]];
            p[1] = tables[1][p[1]];
            p[2] = tables[2][p[2]];
        }
    }
    return true;
}

/*
 * 'PhotoImageBuffer::ColorProcess()' - Turn one page into a printable picture.
 *
 * Order: rotation, resolution fit, border, ICC transform, tone, sharpen,
 * saturation. The raster's bytes are red first, yet the bitmap is marked
 * blue first; every later step follows the marking, so byte positions, not
 * colour names, decide where each sample goes.
 */
_tagBITMAPHANDLE* PhotoImageBuffer::ColorProcess(void* data, long width, long height, int) {
    auto* pixels = static_cast<unsigned char*>(data);
    if (pixels == nullptr) return nullptr;
    if (width <= 0 || height <= 0 || width > INT32_MAX / 24 || height > INT32_MAX / 2) {
        GlobalFree(pixels);
        return nullptr;
    }

    if (paperRotate && !Rotate(pixels, width, height)) {
        GlobalFree(pixels);
        return nullptr;
    }

    _tagBITMAPHANDLE picture;
    if (!Wrap24(picture, pixels, width, height, true)) {
        GlobalFree(pixels);
        return nullptr;
    }

    FitResolution(picture);

    // From here a failure of our own working memory drops the page.
    bool ok = !border || ApplyBorder(picture);
    bool toneDone = false;
    if (ok && icm && !iccProfile.empty()) {
        unsigned char tone[3][256];
        const bool toneNeeded = ToneTables(colorAdjustment, gamma, intensity, contrast, tone) &&
                                !IsIdentity(tone);
        toneDone = ApplyIcc(picture, toneNeeded ? tone : nullptr) && toneNeeded;
    }
    ok = ok && ApplyTone(picture, toneDone);
    if (!ok) {
        IL_FreeBitmap(&picture);
        return nullptr;
    }

    // Level 0 is an exact identity kernel; only a real level is worth the copy.
    if (sharpness != 0) IL_SharpenBitmap(&picture, sharpness);
    // Always: even level 0 has its (slight) effect through the round trip.
    IL_ChangeBitmapSaturation(&picture, colorAdjustment ? saturation : 0);

    // The caller gets a handle of its own that owns the finished pixels.
    auto* result = new (std::nothrow) _tagBITMAPHANDLE{};
    if (result == nullptr) {
        IL_FreeBitmap(&picture);
        return nullptr;
    }
    result->hMemory = picture.hMemory;
    result->pBits = picture.pBits;
    result->nWidth = picture.nWidth;
    result->nHeight = picture.nHeight;
    result->nBitsPerPixel = 24;
    result->nRowBytes = picture.nRowBytes;
    result->nChannelOrder = IL_ORDER_BGR;
    result->nRowLayout = picture.nRowLayout;
    result->nDataSize = picture.nDataSize;
    return result;
}

/*
 * 'PhotoImageBuffer::SetImageData()' - Split a picture into a slot's planes.
 *
 * Byte 0 of a blue-first picture (the raster's red) lands in the C plane,
 * byte 2 (blue) in the Y plane. Whatever the slot still held (a print that
 * could not be sent keeps its slots) is released first.
 */
void PhotoImageBuffer::SetImageData(int slot, _tagBITMAPHANDLE* picture) {
    if (slot < 0 || slot >= kSlots) return;
    for (auto& plane : planes[slot]) {
        IL_FreeBitmap(&plane);
        plane = _tagBITMAPHANDLE{};
    }
    if (picture == nullptr) return;
    _tagBITMAPHANDLE* order[3] = {&planes[slot][2], &planes[slot][1], &planes[slot][0]};
    IL_ColorSeparateBitmap(picture, order, kStructSize, 0);
}

/*
 * 'PhotoImageBuffer::Send()' - Write the Y, M and C frames of one print.
 *
 * One frame buffer serves all three planes: only the plane name and the
 * picture areas change between them. Pictures are centred across the head
 * and along their slot; a slot without picture stays white (255).
 */
int PhotoImageBuffer::Send(DeviceEntry* entry, const DeviceMediaBufferInfo* info) {
    if (entry == nullptr || info == nullptr) return 3;
    const int64_t head = std::max<int32_t>(info->headWidthDots, 0);
    const int64_t rowBytes8 = ((head * 8 + 7) / 8 + 3) & ~int64_t{3};
    const int64_t lines = std::max<int32_t>(info->paperLength, 0);
    const int64_t n = lines * rowBytes8;
    const int64_t payload = kBmpPixelOffset + n;
    if (payload > kFrameMaxPayload) return 3;
    const size_t total = static_cast<size_t>(kFrameHeader + payload);

    if (frameCapacity_ < total) {
        std::free(frame_);
        frameCapacity_ = 0;
        frame_ = static_cast<unsigned char*>(AllocPictureBlock(total));
        if (frame_ == nullptr) return 3;
        frameCapacity_ = total;
    }
    unsigned char* f = frame_;

    // Frame header; bytes 8..23 take the plane name below.
    std::memset(f, ' ', kFrameHeader);
    f[0] = 0x1B;
    f[1] = 'P';
    std::memcpy(f + 2, "IMAGE", 5);
    char length[16];
    std::snprintf(length, sizeof length, "%08d", static_cast<int>(payload));
    std::memcpy(f + 24, length, 8);

    unsigned char* bmp = f + kFrameHeader;
    std::memset(bmp, 0, kBmpPixelOffset);
    bmp[0] = 'B';
    bmp[1] = 'M';
    _StoreLE4(bmp + 2, static_cast<int>(payload));
    _StoreLE4(bmp + 6, 0);
    _StoreLE4(bmp + 10, kBmpPixelOffset);
    _StoreLE4(bmp + 14, kBmpInfoHeader);
    _StoreLE4(bmp + 18, static_cast<int>(head));
    _StoreLE4(bmp + 22, static_cast<int>(lines));
    _StoreLE2(bmp + 26, 1);
    _StoreLE2(bmp + 28, 8);
    _StoreLE4(bmp + 30, 0);
    _StoreLE4(bmp + 34, static_cast<int>(n));
    _StoreLE4(bmp + 38, static_cast<int>(static_cast<double>(info->dpiX) * 1000 / 25.4));
    _StoreLE4(bmp + 42, static_cast<int>(static_cast<double>(info->dpiY) * 1000 / 25.4));
    _StoreLE4(bmp + 46, 256);
    _StoreLE4(bmp + 50, 256);
    for (int i = 0; i < 256; ++i) {
        unsigned char* e = bmp + kBmpPaletteOffset + i * 4;
        e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
        e[3] = 0;
    }
    unsigned char* area = bmp + kBmpPixelOffset;
    std::memset(area, 255, static_cast<size_t>(n));

    const int slots = std::clamp(info->pictureNum, 0, kSlots);
    for (int p = 0; p < kPlanes; ++p) {
        std::memcpy(f + 8, gPlaneName[p], std::strlen(gPlaneName[p]));
        for (int j = 0; j < slots; ++j) {
            const _tagBITMAPHANDLE& b = planes[j][p];
            if (b.pBits == nullptr) continue;
            const int64_t rows = std::min<int64_t>(b.nHeight, info->pictureLength);
            const int64_t cols = std::min<int64_t>(b.nWidth, head);
            if (rows <= 0 || cols <= 0) continue;
            const int64_t firstRow =
                (static_cast<int64_t>(mediaInfo.paperLength) + info->pictureGap) * j +
                (info->pictureLength - rows) / 2;
            const int64_t firstCol = (head - cols) / 2;
            for (int64_t k = 0; k < rows; ++k) {
                const int64_t line = firstRow + k;
                // A slot pitch that does not fit this layout never writes
                // outside the plane.
                if (line < 0 || line >= lines) continue;
                std::memcpy(area + line * rowBytes8 + firstCol, b.pBits + k * b.nRowBytes,
                            static_cast<size_t>(cols));
            }
        }
        if (entry->SetCommand(reinterpret_cast<char*>(f), total) == 0) return 3;
    }
    return 0;
}
