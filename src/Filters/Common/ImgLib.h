// The filter's image library: bitmap handles and the pixel operations of the
// photo pipeline (resize, tone tables, saturation, separation and merge,
// sharpen).
//
// Every operation reports an integer result code: IL_OK (1) on success and a
// negative code otherwise. A failing operation leaves its bitmap as it was.
// The arithmetic of every operation is part of its contract: output bytes
// follow the stated truncations and double-precision operation order exactly.
#pragma once

#include <cstdint>

#include "ImgLib_LinuxDef.h"

// Result codes.
inline constexpr int IL_OK = 1;
inline constexpr int IL_ERR_NOMEMORY = -1;
inline constexpr int IL_ERR_NOBITMAP = -2;
inline constexpr int IL_ERR_PARAMETER = -13;
inline constexpr int IL_ERR_BITSPERPIXEL = -27;
inline constexpr int IL_ERR_STRUCTSIZE = -789;
inline constexpr int IL_ERR_DEPTH = -804;
inline constexpr int IL_ERR_NULLHANDLE = -814;

// IL_CreateBitmap memory kind: the caller supplies the pixel buffer.
inline constexpr int32_t IL_MEMORY_USER = 2;
// The only accepted row layout code.
inline constexpr int32_t IL_ROWLAYOUT = 4;
// IL_SizeBitmap method: separable cubic convolution.
inline constexpr int32_t IL_SIZE_BICUBIC = 4;
// Channel orders of 24-bit bitmaps (IL_CreateBitmap also takes 2 for blue first).
inline constexpr int32_t IL_ORDER_RGB = 0;
inline constexpr int32_t IL_ORDER_BGR = 1;
inline constexpr int32_t IL_ORDER_BGR_ALIAS = 2;

// A bitmap: rows of pixels padded to 4 bytes. The handle owns its pixels
// exactly when hMemory is set; a palette made by the library lives in the
// same block, behind the pixel rows.
struct _tagBITMAPHANDLE {
    HGLOBAL hMemory;          // owned block, or null when the caller owns the pixels
    uint8_t* pBits;           // first byte of row 0; null = no pixels
    int32_t nWidth;           // pixels per row
    int32_t nHeight;          // rows
    int32_t nBitsPerPixel;    // 8 (palette) or 24
    int32_t nRowBytes;        // ((nWidth x nBitsPerPixel + 31) / 32) x 4
    int32_t nPaletteEntries;  // 256 for 8 bits, 0 for 24
    uint8_t* pPalette;        // nPaletteEntries entries of 4 bytes, bytes 0..2 used
    int32_t nRowLayout;       // always 4
    int32_t nChannelOrder;    // 24 bits: 0 = red first, 1 = blue first; 8 bits: 0
    int64_t nDataSize;        // nRowBytes x nHeight
    int32_t nFlags;           // not used by any operation
    int32_t nReserved[7];     // not used by any operation
};
typedef _tagBITMAPHANDLE BITMAPHANDLE;

// Sharpen level to kernel factor table (ascending by level).
struct KTableEntry {
    int32_t level;
    double k;
};
inline constexpr int kKTableSize = 21;
extern const KTableEntry KTable[kKTableSize];

// Bytes per row of a bitmap of the given width and depth (rows padded to 4
// bytes); -1 when the value does not fit the handle's 32-bit field.
int64_t IL_RowBytes(int64_t width, int32_t bitsPerPixel);

// Describes a caller-supplied pixel buffer (memoryKind 2). The palette is not
// copied; the handle does not own the pixels.
int IL_CreateBitmap(_tagBITMAPHANDLE* bitmap, int32_t structSize, int32_t memoryKind, int32_t width,
                    int32_t height, int32_t bitsPerPixel, int32_t channelOrder, uint8_t* palette,
                    int32_t rowLayout, uint8_t* data, int64_t dataSize);

// Releases the pixels when the handle owns them; the size members stay.
void IL_FreeBitmap(_tagBITMAPHANDLE* bitmap);

// Copies pixels between two existing 24-bit bitmaps, aligned at the last rows.
int IL_CopyBitmapData(_tagBITMAPHANDLE* dest, const _tagBITMAPHANDLE* src);

// Resamples a 24-bit bitmap to newWidth x newHeight (cubic convolution,
// method 4); the handle gets a new owned block.
int IL_SizeBitmap(_tagBITMAPHANDLE* bitmap, int32_t newWidth, int32_t newHeight, int32_t method);

// Band of a resample, for running one picture on several threads: rows
// firstRow .. firstRow + rowCount - 1 of src resampled to newWidth x
// newHeight (cubic convolution, method 4), written one after the other to
// `to` (IL_RowBytes(newWidth, 24) bytes a row, padding left as it is). Each
// row has the bytes IL_SizeBitmap gives it.
int IL_SizeBitmapRows(const _tagBITMAPHANDLE* src, int32_t newWidth, int32_t newHeight,
                      int32_t firstRow, int32_t rowCount, int32_t method, uint8_t* to);

// Tone operations on an 8-bit plane's palette.
int IL_GammaCorrectBitmap(_tagBITMAPHANDLE* bitmap, uint32_t gamma);
int IL_ChangeBitmapIntensity(_tagBITMAPHANDLE* bitmap, int32_t level);
int IL_ChangeBitmapContrast(_tagBITMAPHANDLE* bitmap, int32_t level);

// Applies a 256-byte table to bytes 0..2 of every palette entry; no checks.
void ConvertLUT8(_tagBITMAPHANDLE* bitmap, const uint8_t* table);

// Scales the chroma of every pixel of a 24-bit bitmap by level / 1000.
int IL_ChangeBitmapSaturation(_tagBITMAPHANDLE* bitmap, int32_t level);

// The hue / chroma / lightness conversion pair used by the saturation.
void RGBtoHSL(int r, int g, int b, double* H, double* C, double* L);
void HSLtoRGB(uint8_t* r, uint8_t* g, uint8_t* b, double H, double C, double L);

// Splits a 24-bit bitmap into three empty 8-bit plane handles (planes[0]
// receives blue, planes[1] green, planes[2] red). flags must be 0.
int IL_ColorSeparateBitmap(const _tagBITMAPHANDLE* src, _tagBITMAPHANDLE** planes,
                           int32_t structSize, int32_t flags);

// Joins three 8-bit planes through their palettes into an empty 24-bit
// handle (blue first). flags must be 0.
int IL_ColorMergeBitmap(_tagBITMAPHANDLE* dest, _tagBITMAPHANDLE** planes, int32_t structSize,
                        int32_t flags);

// Sharpens (level > 0) or softens (level < 0) a 24-bit bitmap, -1000..1000.
int IL_SharpenBitmap(_tagBITMAPHANDLE* bitmap, int32_t level);

// Band of a sharpen, for running one picture on several threads: rows
// firstRow .. firstRow + rowCount - 1 in place, with the bytes
// IL_SharpenBitmap gives them. above and below are copies of the rows just
// outside the band as they were before any band changed them (needed only
// where such a row exists).
int IL_SharpenBitmapRows(_tagBITMAPHANDLE* bitmap, int32_t level, int32_t firstRow,
                         int32_t rowCount, const uint8_t* above, const uint8_t* below);
