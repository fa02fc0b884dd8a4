// The band forms of the resize and the sharpen, which let one picture's rows
// run on several threads: any split into bands, done in any order, gives the
// bytes of the whole-picture operation, for every instruction-set variant
// this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ImgLib.h"
#include "ImgLibKernels.h"
#include "ImgLibTestSupport.h"

namespace {

namespace kernels = qp40::imglib::kernels;
using qp40::imglib::testing::CompareSamples;
using qp40::imglib::testing::FailingAllocator;
using qp40::imglib::testing::NoisePicture;
using qp40::imglib::testing::OwnedBitmap;
using qp40::imglib::testing::PhotoPicture;
using qp40::imglib::testing::Picture;
using qp40::imglib::testing::StepPicture;
using qp40::imglib::testing::ToPicture;

// Passed as the struct-size argument of IL_CreateBitmap; the handle tests show that a value one
// byte smaller is refused.
constexpr int32_t kStructSize = sizeof(_tagBITMAPHANDLE);

// Band boundaries of a split of rows into the given band heights (the last
// band takes what is left).
std::vector<std::pair<int32_t, int32_t>> Split(int32_t rows, const std::vector<int32_t>& heights) {
    // Walks the heights in order, cutting each one down to the rows still left. For example, 10
    // rows split as {3, 5, 7, 2} gives (0,3), (3,5) and (8,2), and the 2 is never reached. Zero
    // heights, which Splits produces for one or two rows, become empty bands such as (0,0).
    std::vector<std::pair<int32_t, int32_t>> bands;
    int32_t first = 0;
    for (int32_t h : heights) {
        if (first >= rows) break;
        const int32_t n = std::min(h, rows - first);
        bands.emplace_back(first, n);
        first += n;
    }
    // Only a split whose heights fall short of rows gets this extra band: 10 rows split as {1}
    // gives (0,1) and then (1,9).
    if (first < rows) bands.emplace_back(first, rows - first);
    return bands;
}

// Splits of every kind: halves, one-row bands at the edges, many small bands.
std::vector<std::vector<int32_t>> Splits(int32_t rows) {
    // For small row counts some entries degenerate. With 1 row, {rows - 1} and {rows / 3, rows /
    // 3} hold zeros, so the band calls also get empty bands.
    return {{(rows + 1) / 2}, {1}, {rows - 1}, {1, 1, 1}, {3, 5, 7, 2}, {rows / 3, rows / 3}};
}

// A blank 24-bit picture of the given size, owned by the test.
struct Blank {
    // The bitmap is created over this object's own zeroed buffer of IL_RowBytes(w, 24) * h bytes.
    // bytes is declared before bitmap, so the buffer exists when the constructor body hands its
    // address over.
    Blank(int32_t w, int32_t h) : bytes(size_t(IL_RowBytes(w, 24) * h), 0) {
        EXPECT_EQ(IL_CreateBitmap(&bitmap, kStructSize, IL_MEMORY_USER, w, h, 24, IL_ORDER_BGR,
                                  nullptr, IL_ROWLAYOUT, bytes.data(), int64_t(bytes.size())),
                  IL_OK);
    }
    std::vector<uint8_t> bytes;
    _tagBITMAPHANDLE bitmap{};
};

// UseIsa changes which kernels the whole process uses, so SetUp selects the parameter's variant
// before each test and TearDown puts the default back for the tests that follow.
class ImgLibBands : public ::testing::TestWithParam<kernels::Isa> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kernels::IsaSupported(GetParam()));
        kernels::UseIsa(GetParam());
    }
    void TearDown() override { kernels::UseIsa(kernels::Isa::kAvx512); }  // best supported
};

TEST_P(ImgLibBands, ResizeBandsInAnyOrderGiveTheWholeResize) {
    const std::pair<std::string, Picture> pictures[] = {{"photo", PhotoPicture(53, 61, 3)},
                                                        {"noise", NoisePicture(17, 40, 4)},
                                                        {"steps", StepPicture(29, 33, 2)},
                                                        {"one row", NoisePicture(9, 1, 5)}};
    for (const auto& [name, pic] : pictures) {
        const int32_t w = pic.width, h = pic.height;
        // These sizes cover an unchanged size, a narrower picture, a shrink on both axes with the
        // height kept at least 1 (the one-row picture would otherwise give 0), an enlargement of 2
        // by 3, and a 5x1 target.
        const std::pair<int32_t, int32_t> sizes[] = {
            {w, h},
            {w / 2 + 1, h},
            {int32_t(w * 0.9f), std::max(1, int32_t(h * 0.9f))},
            {w * 2, h * 3},
            {5, 1}};
        for (auto [nw, nh] : sizes) {
            // IL_SizeBitmap resizes in place, so every target size starts from a fresh bitmap made
            // from the same picture.
            OwnedBitmap whole(pic, 1);
            ASSERT_EQ(IL_SizeBitmap(whole.get(), nw, nh, IL_SIZE_BICUBIC), IL_OK);
            const Picture expected = ToPicture(*whole.get());
            for (const auto& heights : Splits(nh)) {
                // Each split gets a fresh source and a zeroed output, so nothing from one split
                // can carry into the next or fill rows a band failed to write.
                OwnedBitmap src(pic, 1);
                Blank out(nw, nh);
                auto bands = Split(nh, heights);
                // Last band first: no band may depend on another's output.
                for (auto b = bands.rbegin(); b != bands.rend(); ++b) {
                    // The output pointer is the band's first row in the output buffer. A band
                    // starting at row 8 with 12-byte rows starts 96 bytes in. The multiplication
                    // is done in 64 bits.
                    uint8_t* to = out.bitmap.pBits + int64_t{b->first} * out.bitmap.nRowBytes;
                    ASSERT_EQ(IL_SizeBitmapRows(src.get(), nw, nh, b->first, b->second,
                                                IL_SIZE_BICUBIC, to),
                              IL_OK);
                }
                // CompareSamples returns an empty string when every sample matches; otherwise its
                // text goes into the failure message.
                EXPECT_EQ(CompareSamples(expected, out.bitmap), "")
                    << name << " to " << nw << "x" << nh << ", " << bands.size() << " bands";
            }
        }
    }
}

TEST_P(ImgLibBands, SharpenBandsGiveTheWholeSharpen) {
    const std::pair<std::string, Picture> pictures[] = {{"photo", PhotoPicture(41, 37, 6)},
                                                        {"noise", NoisePicture(13, 20, 7)},
                                                        {"steps", StepPicture(21, 9, 1)},
                                                        {"two rows", NoisePicture(8, 2, 8)}};
    for (const auto& [name, pic] : pictures) {
        for (int32_t level : {650, 1000, -500}) {
            // The expected result is the whole-picture sharpen, computed on its own bitmap before
            // any band of the same level runs.
            OwnedBitmap whole(pic, 1);
            ASSERT_EQ(IL_SharpenBitmap(whole.get(), level), IL_OK);
            const Picture expected = ToPicture(*whole.get());
            for (const auto& heights : Splits(pic.height)) {
                OwnedBitmap b(pic, 1);
                // Bands are sharpened in place in b, so every neighbour row a band reads must come
                // from the copies taken below and not from b.
                const int64_t row = b->nRowBytes;
                auto bands = Split(pic.height, heights);
                // The rows around every band, kept before any band runs.
                std::vector<std::vector<uint8_t>> above, below;
                for (auto [first, count] : bands) {
                    const int32_t end = first + count;
                    // For band (8,5), above copies row 7 and below copies row 13. The top band's
                    // above holds a copy of row 0 instead.
                    above.emplace_back(first > 0 ? b->pBits + (first - 1) * row : b->pBits,
                                       (first > 0 ? b->pBits + first * row : b->pBits + row));
                    // For the bottom band both pointers are equal, so below is empty. The refusals
                    // test shows that an edge band may go without its outer row.
                    below.emplace_back(end < pic.height ? b->pBits + end * row : b->pBits,
                                       end < pic.height ? b->pBits + (end + 1) * row : b->pBits);
                }
                // Running the bands from last to first means each band's neighbouring rows are
                // already sharpened when it runs. The result only matches because every band reads
                // the copies saved beforehand.
                for (size_t i = bands.size(); i-- > 0;) {
                    ASSERT_EQ(IL_SharpenBitmapRows(b.get(), level, bands[i].first, bands[i].second,
                                                   above[i].data(), below[i].data()),
                              IL_OK);
                }
                EXPECT_EQ(CompareSamples(expected, *b.get()), "")
                    << name << " level " << level << ", " << bands.size() << " bands";
            }
        }
    }
}

// Asks IsaSupported about all four variants, so the suite only instantiates variants this
// processor can run.
std::vector<kernels::Isa> SupportedIsas() {
    std::vector<kernels::Isa> isas;
    for (kernels::Isa isa : {kernels::Isa::kBaseline, kernels::Isa::kAvx2, kernels::Isa::kAvx512,
                              kernels::Isa::kNeon}) {
        if (kernels::IsaSupported(isa)) isas.push_back(isa);
    }
    return isas;
}

// Names each instantiation after its variant. kBaseline breaks out of the switch, so it and any
// value the switch does not list are named "Baseline".
INSTANTIATE_TEST_SUITE_P(Isa, ImgLibBands, ::testing::ValuesIn(SupportedIsas()),
                         [](const auto& info) {
                             switch (info.param) {
                                 case kernels::Isa::kAvx512:
                                     return "Avx512";
                                 case kernels::Isa::kAvx2:
                                     return "Avx2";
                                 case kernels::Isa::kNeon:
                                     return "Neon";
                                 case kernels::Isa::kBaseline:
                                     break;
                             }
                             return "Baseline";
                         });

TEST(ImgLibBandRefusals, ResizeRows) {
    OwnedBitmap src(NoisePicture(8, 8, 9), 1);
    Blank out(4, 4);
    uint8_t* to = out.bitmap.pBits;
    // Each of these calls breaks one rule: a null source, a null output, method 3, zero width,
    // first row -1, a band 3 + 2 rows past a 4-row target, and a negative count. All are refused
    // with IL_ERR_PARAMETER.
    EXPECT_EQ(IL_SizeBitmapRows(nullptr, 4, 4, 0, 1, IL_SIZE_BICUBIC, to), IL_ERR_PARAMETER);
    EXPECT_EQ(IL_SizeBitmapRows(src.get(), 4, 4, 0, 1, IL_SIZE_BICUBIC, nullptr), IL_ERR_PARAMETER);
    EXPECT_EQ(IL_SizeBitmapRows(src.get(), 4, 4, 0, 1, 3, to), IL_ERR_PARAMETER);
    EXPECT_EQ(IL_SizeBitmapRows(src.get(), 0, 4, 0, 1, IL_SIZE_BICUBIC, to), IL_ERR_PARAMETER);
    EXPECT_EQ(IL_SizeBitmapRows(src.get(), 4, 4, -1, 1, IL_SIZE_BICUBIC, to), IL_ERR_PARAMETER);
    EXPECT_EQ(IL_SizeBitmapRows(src.get(), 4, 4, 3, 2, IL_SIZE_BICUBIC, to), IL_ERR_PARAMETER);
    EXPECT_EQ(IL_SizeBitmapRows(src.get(), 4, 4, 0, -1, IL_SIZE_BICUBIC, to), IL_ERR_PARAMETER);
    // An empty band starting just past the last row is accepted.
    EXPECT_EQ(IL_SizeBitmapRows(src.get(), 4, 4, 4, 0, IL_SIZE_BICUBIC, to), IL_OK);
    {
        // While fail is in scope, the full-band call reports IL_ERR_NOMEMORY. After fail is
        // destroyed, the same call succeeds, so the failure leaves nothing behind that blocks a
        // retry.
        FailingAllocator fail(0);
        EXPECT_EQ(IL_SizeBitmapRows(src.get(), 4, 4, 0, 4, IL_SIZE_BICUBIC, to), IL_ERR_NOMEMORY);
    }
    EXPECT_EQ(IL_SizeBitmapRows(src.get(), 4, 4, 0, 4, IL_SIZE_BICUBIC, to), IL_OK);
}

TEST(ImgLibBandRefusals, SharpenRowsNeedTheRowsAroundTheBand) {
    const Picture pic = NoisePicture(6, 6, 10);
    OwnedBitmap b(pic, 1);
    std::vector<uint8_t> row(size_t(b->nRowBytes), 7);
    // A null bitmap is reported as IL_ERR_NOBITMAP here, while the resize band reports a null
    // source as IL_ERR_PARAMETER.
    EXPECT_EQ(IL_SharpenBitmapRows(nullptr, 650, 0, 1, nullptr, row.data()), IL_ERR_NOBITMAP);
    // The inner band (2,2) has rows on both sides, so a missing above or below row is refused.
    // Band (4,3) ends at row 7 of 6, and level 1001 is past the limit.
    EXPECT_EQ(IL_SharpenBitmapRows(b.get(), 650, 2, 2, nullptr, row.data()), IL_ERR_PARAMETER);
    EXPECT_EQ(IL_SharpenBitmapRows(b.get(), 650, 2, 2, row.data(), nullptr), IL_ERR_PARAMETER);
    EXPECT_EQ(IL_SharpenBitmapRows(b.get(), 650, 4, 3, row.data(), row.data()), IL_ERR_PARAMETER);
    EXPECT_EQ(IL_SharpenBitmapRows(b.get(), 1001, 0, 6, nullptr, nullptr), IL_ERR_PARAMETER);
    // The refused calls changed no pixel.
    EXPECT_EQ(CompareSamples(pic, *b.get()), "");
    // The whole picture needs neither; the edges need only the inner side.
    EXPECT_EQ(IL_SharpenBitmapRows(b.get(), 0, 0, 6, nullptr, nullptr), IL_OK);
    EXPECT_EQ(IL_SharpenBitmapRows(b.get(), 0, 0, 3, nullptr, row.data()), IL_OK);
    EXPECT_EQ(IL_SharpenBitmapRows(b.get(), 0, 3, 3, row.data(), nullptr), IL_OK);
}

}  // namespace
