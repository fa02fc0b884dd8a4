// Cubic-convolution resize: the stated positions and weights, edges, clamping,
// ownership and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ImgLib.h"
#include "ImgLibTestSupport.h"

namespace {

namespace ref = qp40::imglib::reference;
using qp40::imglib::testing::CompareSamples;
using qp40::imglib::testing::FailingAllocator;
using qp40::imglib::testing::NoisePicture;
using qp40::imglib::testing::OwnedBitmap;
using qp40::imglib::testing::Picture;
using qp40::imglib::testing::StepPicture;

TEST(ImgLibResize, SameSizeReproducesThePicture) {
    Picture pic = NoisePicture(13, 7, 1);
    OwnedBitmap b(pic);
    ASSERT_EQ(IL_SizeBitmap(b.get(), 13, 7, 4), IL_OK);
    EXPECT_EQ(CompareSamples(pic, *b.get()), "");
}

// With scale 20 / 10 = 2, output column x samples source column 2x exactly, so only the tap at
// distance 0 contributes; the padding bytes are not compared.
TEST(ImgLibResize, HalvingTheWidthKeepsEvenColumns) {
    Picture pic = NoisePicture(20, 3, 2);
    OwnedBitmap b(pic);
    ASSERT_EQ(IL_SizeBitmap(b.get(), 10, 3, 4), IL_OK);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            for (int s = 0; s < 3; ++s) {
                ASSERT_EQ(b->pBits[y * b->nRowBytes + 3 * x + s], pic.At(2 * x, y, s));
            }
        }
    }
}

TEST(ImgLibResize, DoublingTheHeightUsesTheHalfWayWeights) {
    Picture pic = NoisePicture(2, 5, 3);
    OwnedBitmap b(pic);
    ASSERT_EQ(IL_SizeBitmap(b.get(), 2, 10, 4), IL_OK);
    // These are the kernel values at distances 0.5 and 1.5: 0.5 * 0.25 + 1 - 0.5 = 0.625 and
    // -3.375 + 11.25 - 12 + 4 = -0.125.
    const double w[4] = {-0.125, 0.625, 0.625, -0.125};
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t i = 0; i < 6; ++i) {
            int expected;
            // Scale 5 / 10 puts even output rows on source row y / 2, and odd rows half way
            // between rows c and c + 1, which take the four taps c - 1 to c + 2.
            if (y % 2 == 0) {
                expected = pic.bytes[(y / 2) * pic.rowBytes + i];
            } else {
                int c = y / 2;
                double sum = 0;
                for (int t = 0; t < 4; ++t) {
                    int k = c - 1 + t;
                    int row = (k >= 0 && k < 5) ? k : c;  // missing rows take row c
                    sum += pic.bytes[row * pic.rowBytes + i] * w[t];
                }
                // The clamp comes before the + 0.5 truncation, so overshoot becomes 0 or 255 and
                // never wraps.
                expected = sum > 255 ? 255 : sum < 0 ? 0 : int(sum + 0.5);
            }
            // With a width of 2, the 6 bytes checked per row are all the samples of that row.
            ASSERT_EQ(b->pBits[y * b->nRowBytes + i], expected) << "row " << y << " byte " << i;
        }
    }
}

TEST(ImgLibResize, OutsideTapsTakeColumnCNotTheEdge) {
    // Width 4 to 3: output column 2 samples at 2.666..; tap 4 takes column 2.
    Picture pic(4, 1);
    const int values[4] = {0, 0, 100, 200};
    for (int x = 0; x < 4; ++x) {
        for (int s = 0; s < 3; ++s) pic.At(x, 0, s) = uint8_t(values[x]);
    }
    OwnedBitmap b(pic);
    ASSERT_EQ(IL_SizeBitmap(b.get(), 3, 1, 4), IL_OK);
    // Output column 2 samples at p = 2.666..., so the taps are columns 1 to 4 with weights of
    // about -0.074, 0.407, 0.815 and -0.148.
    double p = (4.0 / 3.0) * 2;
    double sum = 0;
    for (int k = 1; k <= 4; ++k) {
        double d = k - p, t = std::fabs(d);
        double w =
            t <= 1 ? t * d * d + (1 - 2 * t * t) : (-t * t) * t + ((5 * t) * t + (-8 * t + 4));
        // Tap 4 reads column 2 (value 100): 40.7 + 163.0 - 14.8 = 188.9, which rounds to 189,
        // whereas reading the edge column (200) would give 174.
        sum += values[k < 4 ? k : 2] * w;
    }
    // Byte 6 is sample 0 of output column 2 (3 * 2).
    EXPECT_EQ(b->pBits[6], int(sum + 0.5));
    EXPECT_NE(int(sum + 0.5), 0);
}

// On hard 0 / 255 steps the negative lobes push sums past the range. The exact match with the
// reference, plus at least one 0 and one 255, shows that the clamp is used at both ends.
TEST(ImgLibResize, StepsOvershootAndAreClamped) {
    Picture pic = StepPicture(9, 9, 2);
    OwnedBitmap b(pic);
    ASSERT_EQ(IL_SizeBitmap(b.get(), 17, 13, 4), IL_OK);
    EXPECT_EQ(CompareSamples(ref::Resize(pic, 17, 13), *b.get()), "");
    int zeros = 0, full = 0;
    for (int32_t y = 0; y < 13; ++y) {
        for (int32_t i = 0; i < 17 * 3; ++i) {
            zeros += b->pBits[y * b->nRowBytes + i] == 0;
            full += b->pBits[y * b->nRowBytes + i] == 255;
        }
    }
    EXPECT_GT(zeros, 0);
    EXPECT_GT(full, 0);
}

TEST(ImgLibResize, RefusalsLeaveTheBitmap) {
    Picture pic = NoisePicture(4, 4, 4);
    OwnedBitmap b(pic);
    // The handle is copied before the call so that the memcmp at the end can prove that no refused
    // call wrote any field.
    _tagBITMAPHANDLE before = *b.get();
    EXPECT_EQ(IL_SizeBitmap(nullptr, 2, 2, 4), -13);
    EXPECT_EQ(IL_SizeBitmap(b.get(), 0, 2, 4), -13);
    EXPECT_EQ(IL_SizeBitmap(b.get(), 2, -1, 4), -13);
    EXPECT_EQ(IL_SizeBitmap(b.get(), 2, 2, 3), -13);
    EXPECT_EQ(IL_SizeBitmap(b.get(), 900000000, 2, 4), -13);  // row size beyond 32 bits
    b->nChannelOrder = 2;
    EXPECT_EQ(IL_SizeBitmap(b.get(), 2, 2, 4), -13);
    b->nChannelOrder = 1, b->nBitsPerPixel = 8;
    EXPECT_EQ(IL_SizeBitmap(b.get(), 2, 2, 4), -13);
    b->nBitsPerPixel = 24, b->nHeight = 0;
    EXPECT_EQ(IL_SizeBitmap(b.get(), 2, 2, 4), -13);  // nothing to sample from
    b->nHeight = 4;
    // failAt 0 fails the first allocation and failAt 1 lets the first succeed before failing the
    // second. Both must return -1 and leave the handle as it was.
    for (int failAt = 0; failAt < 2; ++failAt) {
        FailingAllocator fail(failAt);
        EXPECT_EQ(IL_SizeBitmap(b.get(), 7, 3, 4), -1);
    }
    EXPECT_EQ(std::memcmp(&before, b.get(), sizeof(before)), 0);
    EXPECT_EQ(CompareSamples(pic, *b.get()), "");
}

// The bitmap is created over a caller buffer (memory kind 2). Resizing must not write into that
// buffer, and must move the handle onto a new block that it owns, so hMemory equals pBits.
TEST(ImgLibResize, CallerBufferIsLeftAndTheNewBlockOwned) {
    Picture pic = NoisePicture(6, 5, 5);
    std::vector<uint8_t> buffer = pic.bytes;
    _tagBITMAPHANDLE h{};
    ASSERT_EQ(IL_CreateBitmap(&h, sizeof(h), 2, 6, 5, 24, 0, nullptr, 4, buffer.data(),
                              int64_t(buffer.size())),
              IL_OK);
    ASSERT_EQ(IL_SizeBitmap(&h, 3, 9, 4), IL_OK);
    EXPECT_EQ(buffer, pic.bytes);
    EXPECT_NE(h.hMemory, nullptr);
    EXPECT_EQ(h.hMemory, h.pBits);
    EXPECT_EQ(h.nWidth, 3);
    EXPECT_EQ(h.nHeight, 9);
    // Width 3 has 9 sample bytes, rounded up to a multiple of 4 to give 12. The data size is 12 *
    // 9 rows = 108.
    EXPECT_EQ(h.nRowBytes, 12);
    EXPECT_EQ(h.nDataSize, 108);
    EXPECT_EQ(h.nChannelOrder, 0);
    EXPECT_EQ(h.nRowLayout, 4);
    EXPECT_EQ(CompareSamples(ref::Resize(pic, 3, 9), h), "");
    IL_FreeBitmap(&h);
}

}  // namespace
