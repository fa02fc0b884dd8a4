// Bitmap handles, argument checks and the tone tables of the image library.
// The per-pixel kernels live in ImgLibKernels.cpp.
#include "ImgLib.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "ImgLibKernels.h"

namespace {

// Handles carry the caller's sizeof. IL_CreateBitmap, IL_ColorSeparateBitmap and
// IL_ColorMergeBitmap compare it with this value, so a caller whose struct size differs gets
// IL_ERR_STRUCTSIZE before any field is touched.
constexpr int32_t kStructSize = static_cast<int32_t>(sizeof(_tagBITMAPHANDLE));

// True when a 24-bit handle's channel order is one the pixel operations know.
bool KnownOrder(const _tagBITMAPHANDLE* bitmap) {
    // 0 is red first and 1 is blue first. Only IL_CreateBitmap maps the alias 2 to 1, so a handle
    // filled in by hand with 2 is refused here.
    return bitmap->nChannelOrder == 0 || bitmap->nChannelOrder == 1;
}

}  // namespace

// Rows must stay in ascending order of level, from -1000 to 1000, because SharpenFactor
// interpolates between neighbours. Level 0 maps to 0.0, which gives n = 0 and c = 1 in
// IL_SharpenBitmapRows.
const KTableEntry KTable[kKTableSize] = {
    {-1000, -1.0},   {-950, -0.75}, {-900, -0.5625}, {-800, -0.39}, {-500, -0.204}, {-200, -0.135},
    {-100, -0.124},  {-50, -0.119}, {-1, -0.117},    {0, 0.0},      {1, 0.126},     {50, 0.14},
    {100, 0.140625}, {650, 0.365},  {700, 0.412},    {750, 0.5},    {800, 0.6046},  {850, 0.8203},
    {900, 1.125},    {950, 2.25},   {1000, 9.0},
};

// A negative width or a non-positive depth gives -1, and so does any result above INT32_MAX.
int64_t IL_RowBytes(int64_t width, int32_t bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0) return -1;
    // The bits of a row are rounded up to whole 32-bit words and then turned into bytes: width 5
    // at 24 bits gives (120 + 31) / 32 = 4 words, or 16 bytes, and width 3 at 8 bits gives 4
    // bytes.
    int64_t bytes = ((width * bitsPerPixel + 31) / 32) * 4;
    return bytes > INT32_MAX ? -1 : bytes;
}

// Describes caller-owned 8-bit palette or 24-bit buffers only. The handle is written after every
// check has passed, so a refused call leaves it as it was.
int IL_CreateBitmap(_tagBITMAPHANDLE* bitmap, int32_t structSize, int32_t memoryKind, int32_t width,
                    int32_t height, int32_t bitsPerPixel, int32_t channelOrder, uint8_t* palette,
                    int32_t rowLayout, uint8_t* data, int64_t dataSize) {
    if (!bitmap) return IL_ERR_PARAMETER;
    if (structSize != kStructSize) return IL_ERR_STRUCTSIZE;
    if (memoryKind != IL_MEMORY_USER) return IL_ERR_PARAMETER;
    if (width <= 0 || height <= 0) return IL_ERR_PARAMETER;
    // Depths 1, 16 and 32 give IL_ERR_PARAMETER, 48 and 64 give IL_ERR_DEPTH, and any depth other
    // than 8 or 24 gives IL_ERR_BITSPERPIXEL.
    switch (bitsPerPixel) {
        case 1:
        case 16:
        case 32:
            return IL_ERR_PARAMETER;
        case 48:
        case 64:
            return IL_ERR_DEPTH;
        case 8:
        case 24:
            break;
        default:
            return IL_ERR_BITSPERPIXEL;
    }
    int32_t order = 0;
    if (bitsPerPixel == 8) {
        // An 8-bit bitmap must be passed channel order 2 and a palette, and its stored order stays
        // 0.
        if (channelOrder != IL_ORDER_BGR_ALIAS || !palette) return IL_ERR_PARAMETER;
    } else {
        // A 24-bit bitmap takes no palette. The alias 2 is stored as 1 (blue first), so every
        // later KnownOrder check sees only 0 or 1.
        if (palette) return IL_ERR_BITSPERPIXEL;
        if (channelOrder == IL_ORDER_BGR_ALIAS) {
            order = IL_ORDER_BGR;
        } else if (channelOrder == IL_ORDER_RGB || channelOrder == IL_ORDER_BGR) {
            order = channelOrder;
        } else {
            return IL_ERR_PARAMETER;
        }
    }
    if (rowLayout != IL_ROWLAYOUT) return IL_ERR_PARAMETER;
    if (!data) return IL_ERR_PARAMETER;
    // Row size in 64 bits: a width whose row does not fit 32 bits is refused.
    int64_t rowBytes = IL_RowBytes(width, bitsPerPixel);
    // The buffer size must match exactly: a 5 x 2 bitmap at 24 bits needs a dataSize of 32, and 31
    // or 33 is refused. rowBytes is at most INT32_MAX and height is positive, so the product fits
    // in 64 bits.
    if (rowBytes < 0 || dataSize != rowBytes * height) return IL_ERR_PARAMETER;

    // hMemory stays null, so IL_FreeBitmap never releases the caller's buffer.
    bitmap->hMemory = nullptr;
    bitmap->pBits = data;
    bitmap->pPalette = palette;
    bitmap->nWidth = width;
    bitmap->nHeight = height;
    bitmap->nBitsPerPixel = bitsPerPixel;
    bitmap->nRowBytes = static_cast<int32_t>(rowBytes);
    // The palette pointer the caller gave is taken to hold 256 entries of 4 bytes.
    bitmap->nPaletteEntries = bitsPerPixel == 8 ? 256 : 0;
    bitmap->nChannelOrder = order;
    bitmap->nRowLayout = IL_ROWLAYOUT;
    bitmap->nDataSize = dataSize;
    return IL_OK;
}

// Releases pixels only when they sit in an owned block; a caller-owned buffer is just dropped from
// the handle. The size members stay, so afterwards the handle has dimensions but a null pBits,
// which every operation refuses.
void IL_FreeBitmap(_tagBITMAPHANDLE* bitmap) {
    if (!bitmap) return;
    if (bitmap->hMemory) {
        if (bitmap->pBits) GlobalUnlock(bitmap->hMemory);
        GlobalFree(bitmap->hMemory);
        bitmap->hMemory = nullptr;
    }
    bitmap->pBits = nullptr;
    bitmap->pPalette = nullptr;
}

// Only pixels and palette bytes are copied; the destination keeps its size, order and ownership.
int IL_CopyBitmapData(_tagBITMAPHANDLE* dest, const _tagBITMAPHANDLE* src) {
    if (!dest || !src) return IL_ERR_NOBITMAP;
    if (!dest->pBits || !src->pBits || dest->nBitsPerPixel != 24 || src->nBitsPerPixel != 24) {
        return IL_ERR_PARAMETER;
    }
    // Palette bytes are copied only when both sides have a palette, using the source's entry
    // count.
    if (src->nPaletteEntries > 0 && dest->nPaletteEntries > 0 && src->pPalette && dest->pPalette) {
        CopyMemory(dest->pPalette, src->pPalette, size_t(src->nPaletteEntries) * 4);
    }
    // When the dimensions are equal, the source's whole nDataSize is copied as one block.
    if (src->nWidth == dest->nWidth && src->nHeight == dest->nHeight) {
        if (src->nDataSize > 0) CopyMemory(dest->pBits, src->pBits, size_t(src->nDataSize));
        return IL_OK;
    }
    // Otherwise the overlapping rows are copied, aligned at the last row of each bitmap: a 10-row
    // source and a 6-row destination copy source rows 4..9 into destination rows 0..5. The row
    // length is the padded size of the narrower width, so widths 5 and 7 copy 16 bytes a row.
    int32_t rows = std::min(src->nHeight, dest->nHeight);
    if (rows <= 0) return IL_OK;
    int64_t rowCopy = IL_RowBytes(std::min(src->nWidth, dest->nWidth), 24);
    if (rowCopy <= 0) return IL_OK;
    const uint8_t* s = src->pBits + int64_t(src->nHeight - rows) * src->nRowBytes;
    uint8_t* d = dest->pBits + int64_t(dest->nHeight - rows) * dest->nRowBytes;
    for (int32_t y = 0; y < rows; ++y) {
        CopyMemory(d, s, size_t(rowCopy));
        s += src->nRowBytes;
        d += dest->nRowBytes;
    }
    return IL_OK;
}

// The new pixels are built in a fresh block first. The handle changes only after Resize succeeds,
// so every failure leaves the old pixels and size in place.
int IL_SizeBitmap(_tagBITMAPHANDLE* bitmap, int32_t newWidth, int32_t newHeight, int32_t method) {
    if (!bitmap || !bitmap->pBits || bitmap->nBitsPerPixel != 24 || !KnownOrder(bitmap) ||
        newWidth <= 0 || newHeight <= 0 || method != IL_SIZE_BICUBIC) {
        return IL_ERR_PARAMETER;
    }
    // An empty source has no row or column to sample from.
    if (bitmap->nWidth <= 0 || bitmap->nHeight <= 0) return IL_ERR_PARAMETER;
    int64_t srcRowBytes = IL_RowBytes(bitmap->nWidth, 24);
    int64_t newRowBytes = IL_RowBytes(newWidth, 24);
    if (srcRowBytes < 0 || newRowBytes < 0) return IL_ERR_PARAMETER;

    int64_t newSize = newRowBytes * newHeight;
    HGLOBAL block = GlobalAlloc(0, size_t(newSize));
    if (!block) return IL_ERR_NOMEMORY;
    auto* out = static_cast<uint8_t*>(GlobalLock(block));
    if (!out) {
        GlobalFree(block);
        return IL_ERR_NOMEMORY;
    }
    // The whole target height is asked for as one band starting at row 0.
    if (!qp40::imglib::kernels::Resize(bitmap->pBits, bitmap->nWidth, bitmap->nHeight, srcRowBytes,
                                       out, newWidth, newHeight, newRowBytes, 0, newHeight)) {
        GlobalUnlock(block);
        GlobalFree(block);
        return IL_ERR_NOMEMORY;
    }
    // The old block is released here only if it is owned; a caller-owned buffer is left to the
    // caller. From this point on the handle owns the new block.
    if (bitmap->hMemory) IL_FreeBitmap(bitmap);
    bitmap->hMemory = block;
    bitmap->pBits = out;
    bitmap->nWidth = newWidth;
    bitmap->nHeight = newHeight;
    bitmap->nRowBytes = static_cast<int32_t>(newRowBytes);
    bitmap->nDataSize = newSize;
    return IL_OK;
}

// src is only read. The output rows go into `to`, and no handle changes.
int IL_SizeBitmapRows(const _tagBITMAPHANDLE* src, int32_t newWidth, int32_t newHeight,
                      int32_t firstRow, int32_t rowCount, int32_t method, uint8_t* to) {
    if (!src || !src->pBits || src->nBitsPerPixel != 24 || !KnownOrder(src) || newWidth <= 0 ||
        newHeight <= 0 || method != IL_SIZE_BICUBIC || !to) {
        return IL_ERR_PARAMETER;
    }
    if (src->nWidth <= 0 || src->nHeight <= 0) return IL_ERR_PARAMETER;
    const int64_t srcRowBytes = IL_RowBytes(src->nWidth, 24);
    const int64_t newRowBytes = IL_RowBytes(newWidth, 24);
    // The end of the band is summed in 64 bits, so firstRow + rowCount cannot wrap. With newHeight
    // 100, firstRow 90 with rowCount 10 passes, while firstRow 95 with rowCount 10 is refused.
    if (srcRowBytes < 0 || newRowBytes < 0 || firstRow < 0 || rowCount < 0 ||
        int64_t{firstRow} + rowCount > newHeight) {
        return IL_ERR_PARAMETER;
    }
    // An empty band returns before the kernel runs and leaves `to` untouched.
    if (rowCount == 0) return IL_OK;
    // The same full newWidth x newHeight as IL_SizeBitmap is passed, with only the band's rows
    // asked for.
    if (!qp40::imglib::kernels::Resize(src->pBits, src->nWidth, src->nHeight, srcRowBytes, to,
                                       newWidth, newHeight, newRowBytes, firstRow, rowCount)) {
        return IL_ERR_NOMEMORY;
    }
    return IL_OK;
}

namespace {

// Common checks of the tone operations; IL_OK when the plane may be toned.
int CheckTonePlane(const _tagBITMAPHANDLE* bitmap) {
    // A null handle gets its own code here, unlike in the resize and sharpen checks.
    if (!bitmap) return IL_ERR_NULLHANDLE;
    // The tone operations need an 8-bit plane with its 256-entry palette. They change only the
    // palette, never the pixel indices.
    if (!bitmap->pBits || bitmap->nBitsPerPixel != 8 || bitmap->nPaletteEntries != 256 ||
        !bitmap->pPalette) {
        return IL_ERR_PARAMETER;
    }
    return IL_OK;
}

uint8_t ClampByte(int64_t v) {
    // Clamps to 0..255, so the tables can add offsets or scale without wrapping.
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

// The table is indexed by each of bytes 0..2 of an entry; byte 3 and the pixel indices stay as
// they are. The caller must pass a 256-byte table and a handle whose palette really has
// nPaletteEntries entries.
void ConvertLUT8(_tagBITMAPHANDLE* bitmap, const uint8_t* table) {
    uint8_t* entry = bitmap->pPalette;
    for (int32_t i = 0; i < bitmap->nPaletteEntries; ++i, entry += 4) {
        entry[2] = table[entry[2]];
        entry[1] = table[entry[1]];
        entry[0] = table[entry[0]];
    }
}

int IL_GammaCorrectBitmap(_tagBITMAPHANDLE* bitmap, uint32_t gamma) {
    int rc = CheckTonePlane(bitmap);
    if (rc != IL_OK) return rc;
    // A gamma of 0 would divide by zero in the exponent.
    if (gamma == 0) return IL_ERR_PARAMETER;
    uint8_t table[256];
    // Gamma is in hundredths. 100 gives exponent 1 and an identity table. 200 gives exponent 0.5,
    // so entry 64 becomes (64/255)^0.5 x 255 + 0.5 = 128.25, truncated to 128.
    double exponent = 100.0 / double(gamma);
    for (int i = 0; i < 256; ++i) {
        double v = std::pow(i / 255.0, exponent) * 255.0 + 0.5;
        table[i] = ClampByte(static_cast<int64_t>(v));
    }
    ConvertLUT8(bitmap, table);
    return IL_OK;
}

int IL_ChangeBitmapIntensity(_tagBITMAPHANDLE* bitmap, int32_t level) {
    int rc = CheckTonePlane(bitmap);
    if (rc != IL_OK) return rc;
    // A level outside -1000..1000 is refused before the palette is touched.
    if (level < -1000 || level > 1000) return IL_ERR_PARAMETER;
    // r makes the truncating cast round to nearest. Level 100 gives 25.45 + 0.4286 + 0.5 = 26.38,
    // so the offset is 26. Level -100 gives -25.45 + 0.4286 - 0.5 = -25.52, so the offset is -25.
    // Level 1000 gives 255.
    double r = level >= 0 ? 0.5 : -0.5;
    int32_t offset = static_cast<int32_t>(level * 0.2545 + 0.4286 + r);
    uint8_t table[256];
    // Every entry is shifted by the same offset and clamped: with an offset of 26, entries 229 and
    // above become 255.
    for (int i = 0; i < 256; ++i) table[i] = ClampByte(i + offset);
    ConvertLUT8(bitmap, table);
    return IL_OK;
}

int IL_ChangeBitmapContrast(_tagBITMAPHANDLE* bitmap, int32_t level) {
    int rc = CheckTonePlane(bitmap);
    if (rc != IL_OK) return rc;
    if (level < -1000 || level > 1000) return IL_ERR_PARAMETER;
    // f is 1 at level 0, which gives an identity table, about 2.01 at 1000 and about 0.50 at
    // -1000. Entries are scaled around 64, which stays 64.
    double f = std::exp(level * 0.0007);
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        // The cast truncates toward zero. A t below -64 maps to 0, a t above 191 maps to 255, and
        // anything else maps to t + 64. At level 1000, entry 128 gives 64 x 2.0138 = 128.9, so t
        // is 128 and the entry becomes 192.
        int32_t t = static_cast<int32_t>((i - 64) * f);
        table[i] = t < -64 ? 0 : t > 191 ? 255 : static_cast<uint8_t>(t + 64);
    }
    ConvertLUT8(bitmap, table);
    return IL_OK;
}

void RGBtoHSL(int r, int g, int b, double* H, double* C, double* L) {
    qp40::imglib::kernels::RgbToHsl(r, g, b, H, C, L);
}

void HSLtoRGB(uint8_t* r, uint8_t* g, uint8_t* b, double H, double C, double L) {
    qp40::imglib::kernels::HslToRgb(r, g, b, H, C, L);
}

int IL_ChangeBitmapSaturation(_tagBITMAPHANDLE* bitmap, int32_t level) {
    if (!bitmap) return IL_ERR_NULLHANDLE;
    // Unlike the tone operations, this works on the 24-bit pixels themselves, so the channel order
    // must be known.
    if (!bitmap->pBits || bitmap->nBitsPerPixel != 24 || level < -1000 || level > 1000 ||
        !KnownOrder(bitmap)) {
        return IL_ERR_PARAMETER;
    }
    // The row size is recomputed from the width, not taken from nRowBytes.
    int64_t rowBytes = IL_RowBytes(bitmap->nWidth, 24);
    if (rowBytes < 0) return IL_ERR_PARAMETER;
    // A bitmap with no pixels succeeds without calling the kernel.
    if (bitmap->nWidth > 0 && bitmap->nHeight > 0) {
        qp40::imglib::kernels::Saturate(bitmap->pBits, bitmap->nWidth, bitmap->nHeight, rowBytes,
                                        bitmap->nChannelOrder, level);
    }
    return IL_OK;
}

// Fills three caller-supplied handles, each with its own owned block that holds the pixel rows
// followed by a 256-entry grey palette. src is only read.
int IL_ColorSeparateBitmap(const _tagBITMAPHANDLE* src, _tagBITMAPHANDLE** planes,
                           int32_t structSize, int32_t flags) {
    if (!src) return IL_ERR_PARAMETER;
    if (structSize != kStructSize) return IL_ERR_STRUCTSIZE;
    if (!src->pBits || src->nBitsPerPixel != 24 || !planes || !KnownOrder(src) || !planes[0] ||
        !planes[1] || !planes[2] || flags != 0) {
        return IL_ERR_PARAMETER;
    }
    int64_t srcRowBytes = IL_RowBytes(src->nWidth, 24);
    int64_t planeRowBytes = IL_RowBytes(src->nWidth, 8);
    // A height of 0 is allowed and gives planes with no rows but still with a palette.
    if (srcRowBytes < 0 || planeRowBytes < 0 || src->nHeight < 0) return IL_ERR_PARAMETER;
    int64_t planeSize = planeRowBytes * src->nHeight;

    uint8_t* bits[3] = {};
    for (int p = 0; p < 3; ++p) {
        // The 1024 extra bytes hold the palette, 256 entries of 4 bytes placed at locked +
        // planeSize. A 5 x 3 source gives planes with 8-byte rows, 24 bytes of pixels and a
        // 1048-byte block.
        HGLOBAL block = GlobalAlloc(0, size_t(planeSize) + 1024);
        uint8_t* locked = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
        // On failure the planes already filled are released again, so src is unchanged and no
        // earlier block stays allocated.
        if (!locked) {
            if (block) GlobalFree(block);
            for (int q = 0; q < p; ++q) IL_FreeBitmap(planes[q]);
            return IL_ERR_NOMEMORY;
        }
        _tagBITMAPHANDLE* plane = planes[p];
        plane->hMemory = block;
        plane->pBits = locked;
        plane->nWidth = src->nWidth;
        plane->nHeight = src->nHeight;
        plane->nBitsPerPixel = 8;
        plane->nRowBytes = static_cast<int32_t>(planeRowBytes);
        plane->nPaletteEntries = 256;
        plane->pPalette = locked + planeSize;
        plane->nChannelOrder = 0;
        plane->nRowLayout = src->nRowLayout;
        plane->nDataSize = planeSize;
        // Grey palette: entry c holds c in bytes 0..2, and byte 3 is left as allocated.
        for (int c = 0; c < 256; ++c) {
            plane->pPalette[4 * c + 0] = uint8_t(c);
            plane->pPalette[4 * c + 1] = uint8_t(c);
            plane->pPalette[4 * c + 2] = uint8_t(c);
        }
        bits[p] = locked;
    }
    // Byte 0 of a blue-first pixel is blue: planes[0] always receives blue.
    uint8_t* to[3];
    // For a red-first source the outer targets are swapped, so that source's byte 0 (red) lands in
    // planes[2] and blue still lands in planes[0].
    if (src->nChannelOrder == 1) {
        to[0] = bits[0], to[1] = bits[1], to[2] = bits[2];
    } else {
        to[0] = bits[2], to[1] = bits[1], to[2] = bits[0];
    }
    qp40::imglib::kernels::Separate(src->pBits, src->nWidth, src->nHeight, srcRowBytes, to,
                                    planeRowBytes);
    return IL_OK;
}

namespace {

// True when plane matches the geometry of planes[0] and carries a palette.
bool PlaneMatches(const _tagBITMAPHANDLE* plane, const _tagBITMAPHANDLE* first, int64_t rowBytes) {
    // planes[0] is checked against itself too, which tests its own depth, row size, palette and
    // data size.
    return plane->nWidth == first->nWidth && plane->nHeight == first->nHeight &&
           plane->nBitsPerPixel == 8 && plane->nRowBytes == rowBytes &&
           plane->nPaletteEntries == 256 && plane->pPalette && plane->nChannelOrder == 0 &&
           plane->nRowLayout == first->nRowLayout && plane->nDataSize == rowBytes * first->nHeight;
}

}  // namespace

// dest receives a fresh owned block; the planes are only read.
int IL_ColorMergeBitmap(_tagBITMAPHANDLE* dest, _tagBITMAPHANDLE** planes, int32_t structSize,
                        int32_t flags) {
    if (!dest) return IL_ERR_PARAMETER;
    if (structSize != kStructSize) return IL_ERR_STRUCTSIZE;
    if (!planes) return IL_ERR_PARAMETER;
    for (int p = 0; p < 3; ++p) {
        // A missing plane or missing pixels give IL_ERR_NOBITMAP, and this is checked before
        // flags.
        if (!planes[p] || !planes[p]->pBits) return IL_ERR_NOBITMAP;
    }
    if (flags != 0) return IL_ERR_PARAMETER;
    const _tagBITMAPHANDLE* first = planes[0];
    int64_t planeRowBytes = IL_RowBytes(first->nWidth, 8);
    int64_t destRowBytes = IL_RowBytes(first->nWidth, 24);
    if (planeRowBytes < 0 || destRowBytes < 0 || first->nHeight < 0) return IL_ERR_PARAMETER;
    for (int p = 0; p < 3; ++p) {
        if (!PlaneMatches(planes[p], first, planeRowBytes)) return IL_ERR_PARAMETER;
    }
    // Allocation happens after all the checks, and dest is filled in only once the lock succeeds,
    // so a failure leaves dest as it was.
    int64_t destSize = destRowBytes * first->nHeight;
    HGLOBAL block = GlobalAlloc(0, size_t(destSize));
    if (!block) return IL_ERR_NOMEMORY;
    auto* out = static_cast<uint8_t*>(GlobalLock(block));
    if (!out) {
        GlobalFree(block);
        return IL_ERR_NOMEMORY;
    }
    dest->hMemory = block;
    dest->pBits = out;
    dest->nWidth = first->nWidth;
    dest->nHeight = first->nHeight;
    dest->nBitsPerPixel = 24;
    dest->nRowBytes = static_cast<int32_t>(destRowBytes);
    // The result is always blue first, whatever the planes came from.
    dest->nChannelOrder = 1;
    dest->nRowLayout = first->nRowLayout;
    dest->nDataSize = destSize;

    // Each plane contributes only its own byte position of its palette.
    uint8_t lut[3][256];
    for (int p = 0; p < 3; ++p) {
        // lut[p] reads palette byte p of plane p: byte 0 of plane 0, byte 1 of plane 1 and byte 2
        // of plane 2. With the grey palettes from IL_ColorSeparateBitmap and tone tables that
        // treat bytes 0..2 alike, each lut is that plane's own tone curve.
        for (int c = 0; c < 256; ++c) lut[p][c] = planes[p]->pPalette[4 * c + p];
    }
    const uint8_t* from[3] = {planes[0]->pBits, planes[1]->pBits, planes[2]->pBits};
    qp40::imglib::kernels::Merge(from, planeRowBytes, lut, out, first->nWidth, first->nHeight,
                                 destRowBytes);
    return IL_OK;
}

namespace {

// Kernel factor of a sharpen level: table entry or linear interpolation.
double SharpenFactor(int32_t level) {
    // Level -1000 returns the first entry directly, because the loop starts at the second.
    if (level == KTable[0].level) return KTable[0].k;
    for (int i = 1; i < kKTableSize; ++i) {
        if (KTable[i].level == level) return KTable[i].k;
        // The first larger entry brackets the level. For 300, that is 100 (0.140625) and 650
        // (0.365), giving 200 x 0.224375 / 550 + 0.140625, about 0.2222.
        if (KTable[i].level > level) {
            const KTableEntry& lo = KTable[i - 1];
            const KTableEntry& hi = KTable[i];
            return double(level - lo.level) * (hi.k - lo.k) / double(hi.level - lo.level) + lo.k;
        }
    }
    // Reached only for levels above 1000, which IL_SharpenBitmapRows refuses before calling this.
    return 0.0;
}

}  // namespace

int IL_SharpenBitmap(_tagBITMAPHANDLE* bitmap, int32_t level) {
    if (!bitmap || !bitmap->pBits) return IL_ERR_NOBITMAP;
    // The whole picture is one band. No row lies above row 0 or below the last row, so above and
    // below are not needed, and a negative height becomes an empty band.
    return IL_SharpenBitmapRows(bitmap, level, 0, std::max(bitmap->nHeight, 0), nullptr, nullptr);
}

int IL_SharpenBitmapRows(_tagBITMAPHANDLE* bitmap, int32_t level, int32_t firstRow,
                         int32_t rowCount, const uint8_t* above, const uint8_t* below) {
    if (!bitmap || !bitmap->pBits) return IL_ERR_NOBITMAP;
    if (bitmap->nBitsPerPixel != 24 || level < -1000 || level > 1000 || !KnownOrder(bitmap)) {
        return IL_ERR_PARAMETER;
    }
    int64_t rowBytes = IL_RowBytes(bitmap->nWidth, 24);
    if (rowBytes < 0) return IL_ERR_PARAMETER;
    // A band inside the picture, with the original rows around it where they exist.
    const int64_t end = int64_t{firstRow} + rowCount;
    // With height 100, a band of rows 40..59 needs above (a copy of row 39) and below (a copy of
    // row 60). A band starting at 0 needs no above, a band ending at 100 needs no below, and an
    // empty band needs neither.
    if (firstRow < 0 || rowCount < 0 || end > std::max(bitmap->nHeight, 0) ||
        (rowCount > 0 && firstRow > 0 && !above) ||
        (rowCount > 0 && end < bitmap->nHeight && !below)) {
        return IL_ERR_PARAMETER;
    }
    // n and c always satisfy c + 8n = 1. For example, k = 0.140625 (level 100) gives n = -0.015625
    // and c = 1.125.
    double k = SharpenFactor(level);
    double n = k / -9.0;
    double c = k * 8.0 / 9.0 + 1.0;
    if (!qp40::imglib::kernels::Sharpen(bitmap->pBits, bitmap->nWidth, bitmap->nHeight, rowBytes, n,
                                        c, firstRow, rowCount, above, below)) {
        return IL_ERR_NOMEMORY;
    }
    return IL_OK;
}
