// Bitmap handles and the memory shims: creation checks in their order,
// ownership on release, the row-aligned copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImgLib.h"
#include "ImgLibTestSupport.h"

namespace {

using qp40::imglib::testing::FailingAllocator;
using qp40::imglib::testing::NoisePicture;
using qp40::imglib::testing::OwnedBitmap;

// This is the struct-size argument for IL_CreateBitmap. kSize - 1 is refused with its own code.
constexpr int32_t kSize = sizeof(_tagBITMAPHANDLE);

TEST(ImgLibMemory, MulDivTruncatesTowardZeroIn64Bits) {
    // 35 / 2 = 17.5 becomes 17, and -17.5 becomes -17. The product is formed in 64 bits, so
    // INT32_MAX squared and INT32_MIN squared divided by -1 come out exactly. A zero divisor
    // returns -1.
    EXPECT_EQ(MulDiv(7, 5, 2), 17);
    EXPECT_EQ(MulDiv(-7, 5, 2), -17);
    EXPECT_EQ(MulDiv(INT32_MAX, INT32_MAX, 1), int64_t{INT32_MAX} * INT32_MAX);
    EXPECT_EQ(MulDiv(INT32_MIN, INT32_MIN, -1), -(int64_t{INT32_MIN} * INT32_MIN));
    EXPECT_EQ(MulDiv(5, 5, 0), -1);  // no division by zero
}

TEST(ImgLibMemory, HandleIsTheAddressAndBlocksAreReusedWhole) {
    // The sizes cover a tiny block and two blocks of several megabytes. For each one, the handle
    // must equal its locked address, and ZeroMemory must clear the block up to its last byte.
    for (size_t size : {size_t{16}, size_t{3} << 20, size_t{5} << 20}) {
        HGLOBAL h = GlobalAlloc(0, size);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GlobalLock(h), h);
        std::memset(GlobalLock(h), 0xA5, size);  // the whole block is usable
        EXPECT_EQ(ZeroMemory(h, size), h);
        EXPECT_EQ(static_cast<uint8_t*>(h)[size - 1], 0);
        GlobalUnlock(h);
        GlobalFree(h);
    }
    // A kept block serves a later request of a similar size in full.
    HGLOBAL a = GlobalAlloc(0, 4 << 20);
    GlobalFree(a);
    // This request is 100 bytes smaller than the block just freed. Writing over the whole
    // requested length checks that a reused block has at least that much room.
    HGLOBAL b = GlobalAlloc(0, (4 << 20) - 100);
    std::memset(b, 1, (4 << 20) - 100);
    GlobalFree(b);
    // Empties the block cache so the blocks kept by this test are not carried into later tests.
    // Freeing null must be accepted.
    qp40::imglib::ReleaseCachedBlocks();
    GlobalFree(nullptr);
}

TEST(ImgLibMemory, MallocBlocksMayBeFreedThroughTheShims) {
    void* p = std::malloc(2 << 20);
    GlobalFree(p);  // taken into the cache or freed, never an error
    qp40::imglib::ReleaseCachedBlocks();
}

// Row bytes are width * bpp rounded up to a multiple of 32 bits. For example, 5 pixels at 24 bpp
// is 120 bits, which rounds to 128 bits or 16 bytes, and 1844 pixels at 24 bpp is 44256 bits,
// already a multiple of 32, so 5532 bytes.
TEST(ImgLibCreate, RowBytesArePaddedToFourBytes) {
    struct Case {
        int32_t width, bpp, rowBytes;
    } cases[] = {{1, 24, 4}, {2, 24, 8}, {3, 24, 12}, {4, 24, 12},     {5, 24, 16},
                 {1, 8, 4},  {4, 8, 4},  {5, 8, 8},   {1844, 24, 5532}};
    for (const Case& c : cases) {
        std::vector<uint8_t> data(size_t(c.rowBytes) * 2);
        std::vector<uint8_t> palette(1024);
        _tagBITMAPHANDLE h{};
        // A palette and order 2 are given only for 8 bpp. The data size passed is exactly two
        // rows, because a size that is too small or too large is refused.
        ASSERT_EQ(IL_CreateBitmap(&h, kSize, 2, c.width, 2, c.bpp, c.bpp == 8 ? 2 : 0,
                                  c.bpp == 8 ? palette.data() : nullptr, 4, data.data(),
                                  int64_t(c.rowBytes) * 2),
                  IL_OK)
            << c.width << "x" << c.bpp;
        EXPECT_EQ(h.nRowBytes, c.rowBytes);
        EXPECT_EQ(IL_RowBytes(c.width, c.bpp), c.rowBytes);
    }
}

TEST(ImgLibCreate, ChecksRunInTheirOrder) {
    std::vector<uint8_t> data(12 * 3);
    std::vector<uint8_t> palette(1024);
    uint8_t* d = data.data();
    uint8_t* pal = palette.data();
    struct Case {
        const char* what;
        bool null;
        int32_t size, kind, w, h, bpp, order;
        uint8_t* palette;
        int32_t layout;
        uint8_t* data;
        int64_t dataSize;
        int expected;
    } cases[] = {
        {"null handle first", true, 0, 0, 0, 0, 0, 0, pal, 0, nullptr, 0, -13},
        {"struct size", false, kSize - 1, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 0, -789},
        {"memory kind", false, kSize, 1, 4, 3, 24, 0, nullptr, 4, d, 36, -13},
        {"zero width", false, kSize, 2, 0, 3, 24, 0, nullptr, 4, d, 36, -13},
        {"negative height", false, kSize, 2, 4, -1, 24, 0, nullptr, 4, d, 36, -13},
        {"1 bit", false, kSize, 2, 4, 3, 1, 0, nullptr, 4, d, 36, -13},
        {"16 bits", false, kSize, 2, 4, 3, 16, 0, nullptr, 4, d, 36, -13},
        {"32 bits", false, kSize, 2, 4, 3, 32, 0, nullptr, 4, d, 36, -13},
        {"48 bits", false, kSize, 2, 4, 3, 48, 0, nullptr, 4, d, 36, -804},
        {"64 bits", false, kSize, 2, 4, 3, 64, 0, nullptr, 4, d, 36, -804},
        {"12 bits", false, kSize, 2, 4, 3, 12, 0, nullptr, 4, d, 36, -27},
        {"8 bits, order 0", false, kSize, 2, 4, 3, 8, 0, pal, 4, d, 12, -13},
        {"8 bits, no palette", false, kSize, 2, 4, 3, 8, 2, nullptr, 4, d, 12, -13},
        {"24 bits with palette", false, kSize, 2, 4, 3, 24, 0, pal, 4, d, 36, -27},
        {"24 bits, order 3", false, kSize, 2, 4, 3, 24, 3, nullptr, 4, d, 36, -13},
        {"24 bits, order -1", false, kSize, 2, 4, 3, 24, -1, nullptr, 4, d, 36, -13},
        {"row layout", false, kSize, 2, 4, 3, 24, 0, nullptr, 3, d, 36, -13},
        {"no data", false, kSize, 2, 4, 3, 24, 0, nullptr, 4, nullptr, 36, -13},
        {"data size short", false, kSize, 2, 4, 3, 24, 0, nullptr, 4, d, 35, -13},
        {"data size long", false, kSize, 2, 4, 3, 24, 0, nullptr, 4, d, 37, -13},
        {"row does not fit 32 bits", false, kSize, 2, 800000000, 1, 24, 0, nullptr, 4, d,
         int64_t(2400000000), -13},
        {"wide row computed in 64 bits", false, kSize, 2, 100000000, 1, 24, 0, nullptr, 4, d,
         int64_t(300000000), 1},
        {"valid 24", false, kSize, 2, 4, 3, 24, 1, nullptr, 4, d, 36, 1},
        {"valid 8", false, kSize, 2, 4, 3, 8, 2, pal, 4, d, 12, 1},
    };
    // Each case changes one argument of an otherwise valid call, so the expected code shows which
    // check fires first. For example, a null handle wins over an invalid struct size. The data
    // must be exactly 12 * 3 = 36 bytes, so 35 and 37 both fail. A 24-bit row of 800000000 pixels
    // is 2.4e9 bytes and is refused, while 100000000 pixels (3e8 bytes) is accepted, because the
    // row is computed in 64 bits.
    for (const Case& c : cases) {
        _tagBITMAPHANDLE h{};
        // The marker shows whether a failing call wrote anything into the handle.
        h.nWidth = 777;  // untouched on failure
        int rc = IL_CreateBitmap(c.null ? nullptr : &h, c.size, c.kind, c.w, c.h, c.bpp, c.order,
                                 c.palette, c.layout, c.data, c.dataSize);
        EXPECT_EQ(rc, c.expected) << c.what;
        if (rc != IL_OK) {
            EXPECT_EQ(h.nWidth, 777) << c.what;
        }
    }
}

TEST(ImgLibCreate, FillsTheHandleAndMapsOrderTwo) {
    std::vector<uint8_t> data(12 * 3);
    std::vector<uint8_t> palette(1024);
    _tagBITMAPHANDLE h{};
    h.nFlags = 42;
    h.hMemory = &h;  // overwritten with null
    // Order 2 is stored as 1 for a 24-bit bitmap and as 0 for an 8-bit one. The 8-bit bitmap also
    // gets 256 palette entries and keeps the caller's palette pointer.
    ASSERT_EQ(IL_CreateBitmap(&h, kSize, 2, 4, 3, 24, 2, nullptr, 4, data.data(), 36), IL_OK);
    EXPECT_EQ(h.hMemory, nullptr);
    EXPECT_EQ(h.pBits, data.data());
    EXPECT_EQ(h.nChannelOrder, 1);
    EXPECT_EQ(h.nPaletteEntries, 0);
    EXPECT_EQ(h.pPalette, nullptr);
    EXPECT_EQ(h.nRowLayout, 4);
    EXPECT_EQ(h.nDataSize, 36);
    EXPECT_EQ(h.nFlags, 42);  // other members untouched

    _tagBITMAPHANDLE p{};
    ASSERT_EQ(IL_CreateBitmap(&p, kSize, 2, 4, 3, 8, 2, palette.data(), 4, data.data(), 12), IL_OK);
    EXPECT_EQ(p.nChannelOrder, 0);
    EXPECT_EQ(p.nPaletteEntries, 256);
    EXPECT_EQ(p.pPalette, palette.data());  // not copied
    EXPECT_EQ(p.nRowBytes, 4);
}

TEST(ImgLibFree, ReleasesOnlyOwnedPixelsAndKeepsTheSize) {
    std::vector<uint8_t> data(36, 7);
    _tagBITMAPHANDLE h{};
    ASSERT_EQ(IL_CreateBitmap(&h, kSize, 2, 4, 3, 24, 0, nullptr, 4, data.data(), 36), IL_OK);
    // For a handle over caller memory, freeing only clears pBits and keeps the size, so the
    // picture's dimensions can still be read.
    IL_FreeBitmap(&h);
    EXPECT_EQ(h.pBits, nullptr);
    EXPECT_EQ(h.nWidth, 4);
    EXPECT_EQ(h.nHeight, 3);
    EXPECT_EQ(data[35], 7);  // the caller's buffer is still ours (ASan would object otherwise)

    auto* owned = static_cast<uint8_t*>(GlobalAlloc(0, 36));
    ASSERT_EQ(IL_CreateBitmap(&h, kSize, 2, 4, 3, 24, 0, nullptr, 4, owned, 36), IL_OK);
    // Setting hMemory after creation gives the handle ownership, so IL_FreeBitmap returns the
    // block through the shims and clears the pointers.
    h.hMemory = owned;
    IL_FreeBitmap(&h);  // LeakSanitizer checks the block went back
    EXPECT_EQ(h.hMemory, nullptr);
    EXPECT_EQ(h.pBits, nullptr);
    EXPECT_EQ(h.pPalette, nullptr);
    IL_FreeBitmap(&h);  // twice is harmless
    IL_FreeBitmap(nullptr);
}

TEST(ImgLibCopy, ChecksArguments) {
    OwnedBitmap a(NoisePicture(3, 3, 1));
    _tagBITMAPHANDLE empty{};
    empty.nBitsPerPixel = 24;
    // A null argument gives -2. A destination without pixels, or an 8-bit destination for a 24-bit
    // source, gives -13.
    EXPECT_EQ(IL_CopyBitmapData(nullptr, a.get()), -2);
    EXPECT_EQ(IL_CopyBitmapData(a.get(), nullptr), -2);
    EXPECT_EQ(IL_CopyBitmapData(a.get(), &empty), -13);
    std::vector<uint8_t> plane(12), palette(1024);
    _tagBITMAPHANDLE p8{};
    ASSERT_EQ(IL_CreateBitmap(&p8, kSize, 2, 3, 3, 8, 2, palette.data(), 4, plane.data(), 12),
              IL_OK);
    EXPECT_EQ(IL_CopyBitmapData(a.get(), &p8), -13);
}

TEST(ImgLibCopy, EqualSizesCopyTheWholeBlock) {
    auto src = NoisePicture(5, 4, 2);
    OwnedBitmap s(src), d(NoisePicture(5, 4, 3));
    ASSERT_EQ(IL_CopyBitmapData(d.get(), s.get()), IL_OK);
    // With equal sizes the whole nDataSize is copied, including row padding.
    EXPECT_EQ(std::memcmp(d->pBits, s->pBits, size_t(s->nDataSize)), 0);
}

// The source is 5 pixels wide, so its rows hold 15 bytes plus 1 byte of padding, 16 in all. The
// destination is 7 pixels wide, so its rows are 24 bytes.
TEST(ImgLibCopy, AlignsAtTheLastRows) {
    auto src = NoisePicture(5, 10, 4);
    auto dst = NoisePicture(7, 12, 5);
    OwnedBitmap s(src), d(dst);
    ASSERT_EQ(IL_CopyBitmapData(d.get(), s.get()), IL_OK);
    // First 2 destination rows untouched; then the 10 source rows, 16 bytes each.
    for (int32_t y = 0; y < 12; ++y) {
        // Rows are aligned at the bottom: destination rows 2 to 11 receive source rows 0 to 9.
        // Bytes 16 to 19 of each destination row keep their old values.
        const uint8_t* row = d->pBits + y * d->nRowBytes;
        const uint8_t* want =
            y < 2 ? &dst.bytes[y * dst.rowBytes] : &src.bytes[(y - 2) * src.rowBytes];
        EXPECT_EQ(std::memcmp(row, want, 16), 0) << "row " << y;
        EXPECT_EQ(std::memcmp(row + 16, &dst.bytes[y * dst.rowBytes + 16], 4), 0) << "row " << y;
    }
    // Taller source: its first rows are skipped.
    OwnedBitmap s2(dst), d2(src);
    // With the roles swapped, 12 rows go into 10, so source rows 2 to 11 land in destination rows
    // 0 to 9.
    ASSERT_EQ(IL_CopyBitmapData(d2.get(), s2.get()), IL_OK);
    for (int32_t y = 0; y < 10; ++y) {
        EXPECT_EQ(
            std::memcmp(d2->pBits + y * d2->nRowBytes, &dst.bytes[(y + 2) * dst.rowBytes], 16), 0)
            << "row " << y;
    }
}

TEST(ImgLibCopy, CopiesPalettesWhenBothHaveOne) {
    OwnedBitmap s(NoisePicture(2, 2, 6)), d(NoisePicture(2, 2, 7));
    std::vector<uint8_t> ps(8, 9), pd(8, 1);
    s->pPalette = ps.data(), s->nPaletteEntries = 2;
    d->pPalette = pd.data(), d->nPaletteEntries = 2;
    ASSERT_EQ(IL_CopyBitmapData(d.get(), s.get()), IL_OK);
    // Both handles have 2 entries, so the 8 bytes of the source palette replace the destination's.
    EXPECT_EQ(pd, ps);
    // The handles are reset so they no longer point at the local vectors once those are destroyed.
    s->pPalette = nullptr, d->pPalette = nullptr;
    s->nPaletteEntries = d->nPaletteEntries = 0;
}

}  // namespace
