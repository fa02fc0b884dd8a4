// The QP-40 model: its tables, media choice, layouts, overcoat and rotation.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "FilterTestSupport.h"
#include "PhotoPrinterDeviceQP40.h"

namespace {

using qp40test::TempRoot;

// Parses CUPS option text such as "PageSize=127x89mm" into an option array and frees it when the
// object is destroyed.
struct Options {
    explicit Options(const char* text) { count = cupsParseOptions(text, 0, &list); }
    ~Options() { cupsFreeOptions(count, list); }
    int count = 0;
    cups_option_t* list = nullptr;
};

// Each pair is a single-picture medium id and its two-picture id. The two-picture row must repeat
// the single's picture length, width and 2-inch cut flag, and its paper must hold two pictures and
// the gap between them.
TEST(MediaTable, MultiPictureRowsAreTwoSinglesAndTheirGap) {
    // 6, 7 and 13 are the two-picture layouts of 3, 1 and 12.
    const int pairs[][2] = {{3, 6}, {1, 7}, {12, 13}};
    for (const auto& p : pairs) {
        const MediaTableRow* single = nullptr;
        const MediaTableRow* multi = nullptr;
        // A linear scan of the counted rows; if an id appears twice, the last row with it is kept.
        for (int i = 0; i < kMediaRows_QP40; ++i) {
            if (gMediaInfo_QP40[i].mediaId == p[0]) single = &gMediaInfo_QP40[i];
            if (gMediaInfo_QP40[i].mediaId == p[1]) multi = &gMediaInfo_QP40[i];
        }
        ASSERT_TRUE(single && multi);
        EXPECT_EQ(multi->pictureCount, 2);
        EXPECT_EQ(multi->paperLengthDots, 2 * single->pictureLengthDots + multi->pictureGapDots);
        EXPECT_EQ(multi->pictureLengthDots, single->pictureLengthDots);
        EXPECT_EQ(multi->paperWidthDots, single->paperWidthDots);
        EXPECT_EQ(multi->canCut2Inch, single->canCut2Inch);
    }
    // Both tables end with a row of id -1 just past their counted rows, so the counts leave the
    // end row out.
    EXPECT_EQ(gMediaInfo_QP40[kMediaRows_QP40].mediaId, -1);
    EXPECT_EQ(gOverCoatInfo_QP40[kOvercoatRows_QP40].finishId, -1);
}

struct PageSizeCase {
    const char* options;
    int mediaId;
    int code;
    bool rotate;
};

// Lets gtest print a case as its option text in test names and failure output.
void PrintTo(const PageSizeCase& c, std::ostream* os) {
    *os << "'" << c.options << "'";
}

class PageSizeTest : public ::testing::TestWithParam<PageSizeCase> {};

TEST_P(PageSizeTest, MediumAndRotation) {
    const PageSizeCase& c = GetParam();
    Options o(c.options);
    DeviceEntry_QP40 d;
    // The medium is chosen first and rotation second, following the order the device code is
    // called in.
    EXPECT_TRUE(d.SetMediaSize(o.count, o.list, nullptr));
    d.SetPaperRotate(o.count, o.list, nullptr);
    EXPECT_EQ(d.mediaInfo.mediaId, c.mediaId);
    EXPECT_EQ(d.mediaInfo.printerMediaCode, c.code);
    EXPECT_EQ(d.paperRotate, c.rotate);
}

// Swapped dimensions pick the same medium with rotation on, the unit is matched in any letter
// case, and an unknown size such as A4 or no option at all falls back to medium 3.
INSTANTIATE_TEST_SUITE_P(Sizes, PageSizeTest,
                         ::testing::Values(PageSizeCase{"PageSize=127x89mm", 1, 401, false},
                                           PageSizeCase{"PageSize=89x127mm", 1, 401, true},
                                           PageSizeCase{"PageSize=127x127mm", 10, 29, false},
                                           PageSizeCase{"PageSize=127x178mm", 2, 3, false},
                                           PageSizeCase{"PageSize=153x102mm", 3, 402, false},
                                           PageSizeCase{"PageSize=102x153mm", 3, 402, true},
                                           PageSizeCase{"PageSize=153x115mm", 12, 430, false},
                                           PageSizeCase{"PageSize=115x153mm", 12, 430, true},
                                           PageSizeCase{"PageSize=153x153mm", 11, 27, false},
                                           PageSizeCase{"PageSize=153x204mm", 4, 4, false},
                                           PageSizeCase{"PageSize=153x229mm", 5, 5, false},
                                           PageSizeCase{"media=127x127mm", 10, 29, false},
                                           PageSizeCase{"PageSize=A4", 3, 402, false},
                                           PageSizeCase{"PageSize=153X102MM", 3, 402, false},
                                           PageSizeCase{"", 3, 402, false}));

TEST(MediaInfo, InvalidIdentifiersLeaveTheTargetUnchanged) {
    DeviceEntry_QP40 d;
    // Each identifier is refused with 3 and leaves the target untouched. 0x100000003 has 3, a
    // valid id, in its low 32 bits, so the whole long value must be checked.
    for (long id : {8L, 9L, 0L, 14L, -1L, 0x100000003L}) {
        DeviceMediaBufferInfo target;
        target.mediaId = 77;
        target.paperLength = 5;
        EXPECT_EQ(d.SetMediaInfo(target, id, 1.53), 3) << id;
        EXPECT_EQ(target.mediaId, 77);
        EXPECT_EQ(target.paperLength, 5);
    }
}

// The third argument is the firmware version. Medium ids 12 and 13 are refused at 1.0 and 13 is
// accepted at 1.1; a refused row leaves the default-constructed target's id at -1.
TEST(MediaInfo, FirmwareGatesRows) {
    DeviceEntry_QP40 d;
    DeviceMediaBufferInfo target;
    EXPECT_EQ(d.SetMediaInfo(target, 12, 1.0), 3);
    EXPECT_EQ(target.mediaId, -1);
    EXPECT_EQ(d.SetMediaInfo(target, 13, 1.0), 3);
    EXPECT_EQ(d.SetMediaInfo(target, 3, 1.0), 0);
    EXPECT_EQ(target.mediaId, 3);
    EXPECT_EQ(d.SetMediaInfo(target, 13, 1.1), 0);
    EXPECT_EQ(target.printerMediaCode, 31);
}

TEST(MediaInfo, DerivedSizesAt300And600Dpi) {
    DeviceEntry_QP40 d;
    DeviceMediaBufferInfo info;
    // Medium 6 holds two pictures: 2498 = 2 * 1240 + 18, its two picture lengths plus the gap.
    ASSERT_EQ(d.SetMediaInfo(info, 6, 1.53), 0);
    EXPECT_EQ(info.paperWidth, 1844);
    EXPECT_EQ(info.paperLength, 2498);
    EXPECT_EQ(info.pictureLength, 1240);
    EXPECT_EQ(info.pictureGap, 18);
    EXPECT_EQ(info.pictureNum, 2);
    EXPECT_EQ(info.headWidthDots, 1920);
    EXPECT_EQ(info.dpiX, 300);
    EXPECT_EQ(info.dpiY, 300);

    d.resolution = 600;
    // At 600 dpi the length becomes 2480 and dpiY 600, while the paper width stays 1844.
    ASSERT_EQ(d.SetMediaInfo(info, 3, 1.53), 0);
    EXPECT_EQ(info.paperLength, 2480);
    EXPECT_EQ(info.paperWidth, 1844);
    EXPECT_EQ(info.pictureWidth, 1844);
    EXPECT_EQ(info.dpiY, 600);

    DeviceMediaBufferInfo none;
    none.paperLength = 9;
    // An info with no medium chosen is accepted and left as it was; resolution 450 is refused with
    // 3, and info keeps its 600 dpi length.
    EXPECT_EQ(d.UpdateMediaInfo(none), 0);
    EXPECT_EQ(none.paperLength, 9);
    d.resolution = 450;
    EXPECT_EQ(d.UpdateMediaInfo(info), 3);
    EXPECT_EQ(info.paperLength, 2480);
}

TEST(MultiMedia, TwoPictureLayouts) {
    DeviceEntry_QP40 d;
    // Each triple is a single-picture id, its two-picture id and that row's printer code; medium
    // 10 maps to itself.
    const int pairs[][3] = {{1, 7, 22}, {3, 6, 12}, {12, 13, 31}, {10, 10, 29}};
    for (const auto& p : pairs) {
        DeviceMediaBufferInfo single;
        ASSERT_EQ(d.SetMediaInfo(single, p[0], 1.53), 0);
        const DeviceMediaBufferInfo multi = d.GetMultiMediaInfo(&single, 2);
        EXPECT_EQ(multi.mediaId, p[1]);
        EXPECT_EQ(multi.printerMediaCode, p[2]);
    }
}

struct LayoutCase {
    const char* loaded;  // MEDIA_SIZE value; null: no job file
    const char* pageSize;
    int layoutNum;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << (c.loaded ? c.loaded : "no job file") << " " << c.pageSize;
}

class LayoutNumTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutNumTest, PicturesPerSheet) {
    const LayoutCase& c = GetParam();
    TempRoot root;
    // WriteLoaded writes job "42"'s file under the temporary root with the loaded MEDIA_SIZE value
    // and a remaining-half count. A null value writes no file at all.
    if (c.loaded != nullptr) root.WriteLoaded("42", c.loaded, 0);
    Options o(c.pageSize);
    DeviceEntry_QP40 d;
    d.SetMediaSize(o.count, o.list, nullptr);
    EXPECT_EQ(d.GetMultiLayoutNum("42"), c.layoutNum);
}

// Only five-character values select two pictures, and only for sizes that match the loaded medium;
// values of the wrong length, an empty value or no file give one picture.
INSTANTIATE_TEST_SUITE_P(
    Loaded, LayoutNumTest,
    ::testing::Values(
        LayoutCase{"00400", "PageSize=153x115mm", 2}, LayoutCase{"00400", "PageSize=153x102mm", 2},
        LayoutCase{"00400", "PageSize=127x89mm", 2}, LayoutCase{"00400", "PageSize=153x204mm", 1},
        LayoutCase{"00310", "PageSize=153x102mm", 2}, LayoutCase{"00310", "PageSize=153x115mm", 1},
        LayoutCase{"00210", "PageSize=127x89mm", 2}, LayoutCase{"00210", "PageSize=153x102mm", 1},
        LayoutCase{"0040", "PageSize=153x102mm", 1}, LayoutCase{"004000", "PageSize=153x102mm", 1},
        LayoutCase{"", "PageSize=153x102mm", 1}, LayoutCase{nullptr, "PageSize=153x102mm", 1}));

TEST(Overcoat, RowsGatedByFirmware) {
    DeviceEntry_QP40 d;
    // Finish 22 needs firmware above 1.25, finish 121 sets flag 1, and 5 is not in the table.
    EXPECT_EQ(d.SetOvercoatFinish(22, 1.25), 3);
    EXPECT_EQ(d.overcoatInfo.finishId, -1);
    EXPECT_EQ(d.SetOvercoatFinish(22, 1.53), 0);
    EXPECT_EQ(d.overcoatInfo.printerValue, 22);
    EXPECT_EQ(d.SetOvercoatFinish(121, 1.53), 0);
    EXPECT_EQ(d.overcoatInfo.flag, 1);
    EXPECT_EQ(d.SetOvercoatFinish(5, 1.53), 3);
    // The end row is never selected.
    EXPECT_EQ(d.SetOvercoatFinish(static_cast<unsigned long>(-1), 1.53), 3);
}

TEST(RemainHalf, FromTheJobFile) {
    TempRoot root;
    DeviceEntry_QP40 d;
    // No job file gives 0, a written count of 3 reads back as 3, and an empty MEDIA_REMAIN_HALF
    // gives 0 again.
    EXPECT_EQ(d.GetRemainHalf("42"), 0);
    root.WriteLoaded("42", "00400", 3);
    EXPECT_EQ(d.GetRemainHalf("42"), 3);
    root.WriteJobFile("42", "MEDIA_REMAIN_HALF=\"\"\n");
    EXPECT_EQ(d.GetRemainHalf("42"), 0);
}

TEST(ModelFacts, HeadProfileAndOptionalCommands) {
    TempRoot root;
    DeviceEntry_QP40 d;
    EXPECT_EQ(d.GetHeadWidth(), 1920);
    EXPECT_FALSE(d.isSupportDecurl());
    EXPECT_FALSE(d.isSupportSysTime());
    // The profile path begins with the temporary root's directory, so the ICC lookup is resolved
    // against that root.
    EXPECT_EQ(std::string(d.GetPrinterICCProfile("x")),
              root.Dir() + "/usr/share/color/icc/morvane/QP4_0101.icc");
}

}  // namespace
