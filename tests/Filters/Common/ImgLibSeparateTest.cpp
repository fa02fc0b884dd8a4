// Colour separation into palette planes and the merge back through the palettes.
#include <gtest/gtest.h>

#include <cstring>

#include "ImgLib.h"
#include "ImgLibTestSupport.h"

namespace {

using qp40::imglib::testing::CompareSamples;
using qp40::imglib::testing::FailingAllocator;
using qp40::imglib::testing::NoisePicture;
using qp40::imglib::testing::OwnedBitmap;
using qp40::imglib::testing::Picture;

constexpr int32_t kSize = sizeof(_tagBITMAPHANDLE);

// Three empty plane handles released at the end of the scope.
struct Planes {
    _tagBITMAPHANDLE h[3]{};
    // The functions take an array of three handle pointers, so this array points at the handles
    // this struct owns and frees.
    _tagBITMAPHANDLE* ptr[3] = {&h[0], &h[1], &h[2]};
    ~Planes() {
        for (auto& p : h) IL_FreeBitmap(&p);
    }
};

// Holds the merge output and frees it at the end of the scope, including the case where refused
// merges left it untouched.
struct Merged {
    _tagBITMAPHANDLE h{};
    ~Merged() { IL_FreeBitmap(&h); }
};

// Width 5 gives 8-bit rows of 8 bytes and 8 * 3 = 24 pixel bytes. The 256-entry grey palette is
// stored directly after them (pBits + 24), so each plane is a single block whose hMemory equals
// pBits. Plane p holds stored sample p of each pixel.
TEST(ImgLibSeparate, PlanesAreGreyPaletteBitmapsInOneBlock) {
    Picture pic = NoisePicture(5, 3, 1);
    OwnedBitmap src(pic, 1);
    Planes planes;
    ASSERT_EQ(IL_ColorSeparateBitmap(src.get(), planes.ptr, kSize, 0), IL_OK);
    for (int p = 0; p < 3; ++p) {
        const _tagBITMAPHANDLE& h = planes.h[p];
        EXPECT_EQ(h.hMemory, h.pBits);
        EXPECT_EQ(h.nWidth, 5);
        EXPECT_EQ(h.nHeight, 3);
        EXPECT_EQ(h.nBitsPerPixel, 8);
        EXPECT_EQ(h.nRowBytes, 8);
        EXPECT_EQ(h.nDataSize, 24);
        EXPECT_EQ(h.nPaletteEntries, 256);
        EXPECT_EQ(h.nChannelOrder, 0);
        EXPECT_EQ(h.nRowLayout, 4);
        EXPECT_EQ(h.pPalette, h.pBits + 24);
        for (int c = 0; c < 256; ++c) {
            ASSERT_EQ(h.pPalette[4 * c], c);
            ASSERT_EQ(h.pPalette[4 * c + 1], c);
            ASSERT_EQ(h.pPalette[4 * c + 2], c);
        }
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(h.pBits[y * 8 + x], pic.At(x, y, p));
        }
    }
}

TEST(ImgLibSeparate, RoundTripKeepsBlueFirstAndSwapsRedFirst) {
    // The widths 1, 2, 3, 4, 5, 7, 9, 33 and 67 give many different row paddings for both the
    // 8-bit planes and the 24-bit result.
    for (int32_t order : {1, 0}) {
        for (int32_t w : {1, 2, 3, 4, 5, 7, 9, 33, 67}) {
            Picture pic = NoisePicture(w, 5, uint32_t(w));
            OwnedBitmap src(pic, order);
            Planes planes;
            ASSERT_EQ(IL_ColorSeparateBitmap(src.get(), planes.ptr, kSize, 0), IL_OK);
            Merged m;
            ASSERT_EQ(IL_ColorMergeBitmap(&m.h, planes.ptr, kSize, 0), IL_OK);
            // Merge always labels its result order 1 and sets the 24-bit row size and data size,
            // whatever order the source had.
            EXPECT_EQ(m.h.nChannelOrder, 1);
            EXPECT_EQ(m.h.nRowBytes, IL_RowBytes(w, 24));
            EXPECT_EQ(m.h.nDataSize, IL_RowBytes(w, 24) * 5);
            Picture want = pic;
            // Separation copies the stored bytes without regard to order, so an order-0 source
            // merged as order 1 comes back with samples 0 and 2 exchanged.
            if (order == 0) {
                for (int32_t y = 0; y < 5; ++y) {
                    for (int32_t x = 0; x < w; ++x) std::swap(want.At(x, y, 0), want.At(x, y, 2));
                }
            }
            EXPECT_EQ(CompareSamples(want, m.h), "") << "order " << order << " width " << w;
        }
    }
}

TEST(ImgLibMerge, EachPlaneContributesItsOwnPaletteByte) {
    Picture pic = NoisePicture(16, 16, 3);
    // This forces the value 10 into plane 1 along the diagonal and into plane 0 along the top row,
    // so palette entry 10 is certain to be looked up in both planes.
    for (int32_t i = 0; i < 16; ++i) pic.At(i, i, 1) = 10, pic.At(i, 0, 0) = 10;
    OwnedBitmap src(pic, 1);
    Planes planes;
    ASSERT_EQ(IL_ColorSeparateBitmap(src.get(), planes.ptr, kSize, 0), IL_OK);
    // Merge looks each pixel up in its plane's palette and takes the byte at that plane's own
    // position. Only byte 1 of plane 1's entry 10 matters, so green 10 becomes 99, while the 0s
    // written to bytes 0 and 2 have no effect.
    uint8_t* entry = planes.h[1].pPalette + 4 * 10;
    entry[0] = 0, entry[1] = 99, entry[2] = 0;
    // Bytes of other positions in plane 0's and 2's palettes are ignored.
    planes.h[0].pPalette[4 * 10 + 1] = 1, planes.h[2].pPalette[4 * 10 + 0] = 1;
    Merged m;
    ASSERT_EQ(IL_ColorMergeBitmap(&m.h, planes.ptr, kSize, 0), IL_OK);
    Picture want = pic;
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            if (want.At(x, y, 1) == 10) want.At(x, y, 1) = 99;
        }
    }
    EXPECT_EQ(CompareSamples(want, m.h), "");
}

// The separate refusals are checked in order: a null source, a wrong handle size (-789), a null
// plane array, one null plane pointer, flags 1, channel order 2, an 8-bit source, and a source
// with no pixels. All return -13 except the size check.
TEST(ImgLibSeparate, Refusals) {
    OwnedBitmap src(NoisePicture(4, 4, 1), 1);
    Planes planes;
    _tagBITMAPHANDLE* some[3] = {&planes.h[0], nullptr, &planes.h[2]};
    EXPECT_EQ(IL_ColorSeparateBitmap(nullptr, planes.ptr, kSize, 0), -13);
    EXPECT_EQ(IL_ColorSeparateBitmap(src.get(), planes.ptr, kSize + 1, 0), -789);
    EXPECT_EQ(IL_ColorSeparateBitmap(src.get(), nullptr, kSize, 0), -13);
    EXPECT_EQ(IL_ColorSeparateBitmap(src.get(), some, kSize, 0), -13);
    EXPECT_EQ(IL_ColorSeparateBitmap(src.get(), planes.ptr, kSize, 1), -13);
    src->nChannelOrder = 2;
    EXPECT_EQ(IL_ColorSeparateBitmap(src.get(), planes.ptr, kSize, 0), -13);
    src->nChannelOrder = 1, src->nBitsPerPixel = 8;
    EXPECT_EQ(IL_ColorSeparateBitmap(src.get(), planes.ptr, kSize, 0), -13);
    src->nBitsPerPixel = 24;
    _tagBITMAPHANDLE empty{};
    empty.nBitsPerPixel = 24;
    EXPECT_EQ(IL_ColorSeparateBitmap(&empty, planes.ptr, kSize, 0), -13);
    // No refused call may fill any plane.
    for (auto& h : planes.h) EXPECT_EQ(h.pBits, nullptr);
}

TEST(ImgLibSeparate, OutOfMemoryReleasesThePlanesMadeSoFar) {
    Picture pic = NoisePicture(4, 4, 1);
    OwnedBitmap src(pic, 1);
    // Failing at the first, second or third allocation must return -1 and clear all three planes,
    // including any made before the failure. The source pixels stay as they were.
    for (int failAt = 0; failAt < 3; ++failAt) {
        Planes planes;
        {
            FailingAllocator fail(failAt);
            EXPECT_EQ(IL_ColorSeparateBitmap(src.get(), planes.ptr, kSize, 0), -1);
        }
        for (auto& h : planes.h) {
            EXPECT_EQ(h.hMemory, nullptr);
            EXPECT_EQ(h.pBits, nullptr);
            EXPECT_EQ(h.pPalette, nullptr);
        }
    }
    EXPECT_EQ(CompareSamples(pic, *src.get()), "");
}

TEST(ImgLibMerge, RefusalsInTheirOrder) {
    OwnedBitmap src(NoisePicture(4, 4, 1), 1);
    Planes planes;
    ASSERT_EQ(IL_ColorSeparateBitmap(src.get(), planes.ptr, kSize, 0), IL_OK);
    Merged m;
    EXPECT_EQ(IL_ColorMergeBitmap(nullptr, planes.ptr, kSize, 0), -13);
    EXPECT_EQ(IL_ColorMergeBitmap(&m.h, planes.ptr, kSize - 1, 0), -789);
    EXPECT_EQ(IL_ColorMergeBitmap(&m.h, nullptr, kSize, 0), -13);
    _tagBITMAPHANDLE* missing[3] = {planes.ptr[0], planes.ptr[1], nullptr};
    // A missing plane gives -2 even when the flags are also bad, so the plane check runs before
    // the flags check.
    EXPECT_EQ(IL_ColorMergeBitmap(&m.h, missing, kSize, 1), -2);  // before the flags
    EXPECT_EQ(IL_ColorMergeBitmap(&m.h, planes.ptr, kSize, 1), -13);

    struct Mismatch {
        const char* what;
        void (*apply)(_tagBITMAPHANDLE&);
        int expected;
    } cases[] = {
        {"no pixels", [](_tagBITMAPHANDLE& h) { h.pBits = nullptr; }, -2},
        {"height", [](_tagBITMAPHANDLE& h) { h.nHeight = 3; }, -13},
        {"width", [](_tagBITMAPHANDLE& h) { h.nWidth = 3; }, -13},
        {"depth", [](_tagBITMAPHANDLE& h) { h.nBitsPerPixel = 24; }, -13},
        {"row bytes", [](_tagBITMAPHANDLE& h) { h.nRowBytes = 8; }, -13},
        {"palette entries", [](_tagBITMAPHANDLE& h) { h.nPaletteEntries = 0; }, -13},
        {"palette", [](_tagBITMAPHANDLE& h) { h.pPalette = nullptr; }, -13},
        {"order", [](_tagBITMAPHANDLE& h) { h.nChannelOrder = 1; }, -13},
        {"layout", [](_tagBITMAPHANDLE& h) { h.nRowLayout = 3; }, -13},
        {"data size", [](_tagBITMAPHANDLE& h) { h.nDataSize = 17; }, -13},
    };
    // Each field of plane 1 and then plane 2 is changed in turn. A null pixel pointer gives -2,
    // and every other mismatch gives -13; for example, the correct row bytes for a 4-pixel 8-bit
    // row are 4 and the correct data size is 16.
    for (const Mismatch& c : cases) {
        for (int p : {1, 2}) {
            _tagBITMAPHANDLE saved = planes.h[p];
            c.apply(planes.h[p]);
            EXPECT_EQ(IL_ColorMergeBitmap(&m.h, planes.ptr, kSize, 0), c.expected)
                << c.what << " in plane " << p;
            // The plane is restored before the next case so that only one field differs from plane
            // 0 at any time.
            planes.h[p] = saved;
        }
    }
    // None of the refused merges may have written to the output handle.
    EXPECT_EQ(m.h.pBits, nullptr);
    {
        // When the first allocation fails, merge returns -1 and leaves the output handle empty.
        FailingAllocator fail(0);
        EXPECT_EQ(IL_ColorMergeBitmap(&m.h, planes.ptr, kSize, 0), -1);
    }
    EXPECT_EQ(m.h.pBits, nullptr);
    EXPECT_EQ(m.h.nWidth, 0);
}

}  // namespace
