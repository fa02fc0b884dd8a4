// The whole filter in-process: pages to prints, the order of frames, the
// job's options, orientation, short and hostile rasters, and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "FilterTestSupport.h"

namespace {

using namespace qp40test;

// Keeps the payload of each MULTICUT frame in frame order, so the result lists one layout code per
// print and ignores every other frame.
std::vector<std::string> MediaCodes(const std::vector<Frame>& frames) {
    std::vector<std::string> codes;
    for (const Frame& f : frames) {
        if (f.parameter == "MULTICUT") codes.push_back(f.payload);
    }
    return codes;
}

// The argument list has eight entries, but argc decides how many the filter sees. Seven is the
// count that runs (see the unreadable-file test), so 5 is too few and 8 too many. Both must exit 1
// before anything is written.
TEST(Arguments, WrongCountsExitOneWithoutOutput) {
    const std::string raster = WriteRaster({RasterPage{}});
    for (int argc : {5, 8}) {
        std::vector<std::string> args = {"rastertoqp40", "1", "u", "t", "1", "", "x", "y"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        StringOutput out;
        FilterEnvironment env;
        env.output = &out;
        // Output goes to memory, sleeping is skipped and no signal handler is installed, so the
        // whole filter can run inside the test process.
        env.sleepFn = NoSleep;
        env.installSignalHandler = false;
        EXPECT_EQ(RasterToQp40Main(argc, argv.data(), env), 1) << argc;
        EXPECT_TRUE(out.bytes.empty());
    }
}

// Seven arguments, where the seventh names a raster file that cannot be opened: the filter exits 1
// and writes no bytes.
TEST(Arguments, UnreadableRasterFileExitsOne) {
    std::vector<std::string> args = {"rastertoqp40", "1", "u", "t", "1", "", "/nonexistent/r"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    StringOutput out;
    FilterEnvironment env;
    env.output = &out;
    env.sleepFn = NoSleep;
    env.installSignalHandler = false;
    EXPECT_EQ(RasterToQp40Main(7, argv.data(), env), 1);
    EXPECT_TRUE(out.bytes.empty());
}

// A raster with a header but no pages, and a completely empty input, both end with status 0 and an
// empty stream.
TEST(PageLoop, NoPageNoOutput) {
    TempRoot root;
    FilterRun run = RunFilter(WriteRaster({}), kPlain);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.stream.empty());
    run = RunFilter("", kPlain);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.stream.empty());
}

// loaded is written as the job file's MEDIA_SIZE and remainHalf goes into the same file. codes
// holds the expected MULTICUT payloads, one per print, in order.
struct LayoutCase {
    const char* name;
    const char* loaded;  // MEDIA_SIZE, or null for no job file
    int remainHalf;
    const char* pageSize;
    std::vector<unsigned> copies;  // one page per entry
    std::vector<std::string> codes;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Builds one page per entry of copies, giving it that copy count, then expects exactly as many
// prints as there are codes, with the codes in the same order.
TEST_P(LayoutTest, PrintsInOrder) {
    const LayoutCase& c = GetParam();
    TempRoot root;
    // With a null loaded value no job file is written, so the filter runs without any
    // loaded-medium information.
    if (c.loaded != nullptr) root.WriteLoaded("42", c.loaded, c.remainHalf);
    std::vector<RasterPage> pages;
    for (unsigned n : c.copies) {
        RasterPage p;
        p.copies = n;
        pages.push_back(p);
    }
    const FilterRun run = RunFilter(WriteRaster(pages), kPlain + " PageSize=" + c.pageSize);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Sequence(run.frames), Prints(static_cast<int>(c.codes.size())));
    EXPECT_EQ(MediaCodes(run.frames), c.codes);
}

// From these cases: with "00400" loaded, 153x102mm pictures pair up two to a print, but with
// "00210" they stay one-up. An odd remainHalf (1 or 3) sends the first picture out alone. Even
// values (2) and negative values (-1) do not. The name generator turns each case's name into its
// test name.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        // One picture per sheet: every copy is its own print.
        LayoutCase{"OneUp", nullptr, 0, "153x102mm", {1, 2}, {"00000402", "00000402", "00000402"}},
        LayoutCase{"NoCopies", "00400", 0, "153x102mm", {0}, {}},
        // Three copies two-up: one two-picture print, the third alone at the end.
        LayoutCase{"TwoUpTail", "00400", 0, "153x102mm", {3}, {"00000012", "00000402"}},
        LayoutCase{"TwoUpAcrossPages", "00400", 0, "153x102mm", {1, 1}, {"00000012"}},
        LayoutCase{"TwoUp5x3", "00210", 2, "127x89mm", {2}, {"00000022"}},
        LayoutCase{"TwoUp6x4_5", "00400", 0, "153x115mm", {2}, {"00000031"}},
        LayoutCase{"RollTooSmall", "00210", 0, "153x102mm", {2}, {"00000402", "00000402"}},
        // An odd half sheet left: the first picture goes alone.
        LayoutCase{"FirstAloneTwoPages", "00400", 1, "153x102mm", {1, 1}, {"00000402", "00000402"}},
        LayoutCase{
            "FirstAloneThreePages", "00400", 3, "153x102mm", {1, 1, 1}, {"00000402", "00000012"}},
        LayoutCase{"FirstAloneCopies", "00400", 1, "153x102mm", {3}, {"00000402", "00000012"}},
        LayoutCase{"EvenHalvesNotAlone", "00400", 2, "153x102mm", {1, 1}, {"00000012"}},
        LayoutCase{"NegativeHalvesNotOdd", "00400", -1, "153x102mm", {1, 1}, {"00000012"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A page header's NumCopies is job data like the copies option and gets the
// same bound; within it, the count is taken as it is (0 prints nothing).
TEST(PageCopies, HeaderCountIsBoundedLikeTheCopiesOption) {
    // A count is kept as it is up to kMaxCopies. Any larger count, up to 0xFFFFFFFF, becomes
    // kMaxCopies, and 0 stays 0.
    const struct {
        unsigned asked, made;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {kMaxCopies, kMaxCopies}, {kMaxCopies + 1, kMaxCopies},
                 {0x80000000u, kMaxCopies}, {0xFFFFFFFFu, kMaxCopies}};
    for (const auto& c : cases) {
        cups_page_header2_t header{};
        header.NumCopies = c.asked;
        EXPECT_EQ(PageCopies(header), c.made) << c.asked;
    }
    // Pins the bound itself, so a change to the constant shows up here and not only through the
    // clamped cases.
    EXPECT_EQ(kMaxCopies, 9999u);
}

// The four strings are the expected payloads of the CUTTER, OVERCOAT, BUFFCNTRL and PRINTSPEED
// frames.
struct JobOptionCase {
    const char* options;
    const char* cutter;
    const char* overcoat;
    const char* retry;
    const char* speed;
};

void PrintTo(const JobOptionCase& c, std::ostream* os) {
    *os << "'" << c.options << "'";
}

class JobOptionTest : public ::testing::TestWithParam<JobOptionCase> {};

// Two copies make two prints. Find is given the print index, so each print is checked for its own
// copy of all four control frames.
TEST_P(JobOptionTest, ControlPayloadsBeforeEveryPrint) {
    const JobOptionCase& c = GetParam();
    TempRoot root;
    RasterPage page;
    page.copies = 2;
    // Job id "42" and the fixture PPD are passed so that any option missing from the job falls
    // back to a PPD default.
    const FilterRun run = RunFilter(WriteRaster({page}), kPlain + " " + c.options, "42", kTestPpd);
    ASSERT_EQ(Sequence(run.frames), Prints(2));
    for (int print = 0; print < 2; ++print) {
        EXPECT_EQ(Find(run.frames, "CUTTER", print)->payload, c.cutter);
        EXPECT_EQ(Find(run.frames, "OVERCOAT", print)->payload, c.overcoat);
        EXPECT_EQ(Find(run.frames, "BUFFCNTRL", print)->payload, c.retry);
        EXPECT_EQ(Find(run.frames, "PRINTSPEED", print)->payload, c.speed);
    }
}

// The cutter payload becomes 00000120 only when Qel2InchCut=Enable meets a 153mm-long size; with
// the default 5x7 it stays 00000000. The speed payload depends on resolution and QelPrintSpeed
// together: 300x600 with Enable gives 30, 300x600 without it gives 10, and 600x600 with Enable
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    Options, JobOptionTest,
    ::testing::Values(
        // The fixture PPD: 5x7, Matte, retry on, speed Disable.
        JobOptionCase{"", "00000000", "00000001", "00000001", "00000000"},
        JobOptionCase{"PageSize=153x102mm Qel2InchCut=Enable QelOvercoatFinish=Luster "
                      "QelPrintRetry=Disable Resolution=300x600dpi QelPrintSpeed=Enable",
                      "00000120", "00000022", "00000000", "00000030"},
        JobOptionCase{"Qel2InchCut=Enable QelOvercoatFinish=FineMatte Resolution=300x600dpi",
                      "00000000", "00000021", "00000001", "00000010"},
        JobOptionCase{"media=153x204mm Qel2InchCut=Enable QelOvercoatFinish=Glossy "
                      "Resolution=600x600dpi QelPrintSpeed=Enable",
                      "00000120", "00000000", "00000001", "00000000"}));

// The picture of a small page lands in the middle of the 6 x 4 plane.
struct Placement {
    // The offsets are integer halves of the margin left on the 1920 x 1240 plane. For example, an
    // 8 x 6 picture starts at column 956 and row 617.
    int width, height;
    int Col(int x) const { return (1920 - width) / 2 + x; }
    int Row(int r) const { return (1240 - height) / 2 + r; }
};

// Orientation values "", "1" and "3" leave the picture upright. "2" and "4" reverse both rows and
// pixels, which is a half turn. Each sample is checked against the value PositionGrey gives that
// raster line and pixel.
TEST(Orientation, UprightAndTurned) {
    const unsigned w = 8, h = 6;
    RasterPage page;
    page.width = w;
    page.height = h;
    page.pixel = PositionGrey(w);
    const std::string raster = WriteRaster({page});
    const Placement at{8, 6};
    for (const char* orientation : {"", "1", "3", "2", "4"}) {
        TempRoot root;
        std::string options = kPlain + " PageSize=153x102mm";
        if (*orientation)
            options += std::string(" com.apple.print.preset.Orientation..n.=") + orientation;
        const FilterRun run = RunFilter(raster, options);
        const Frame* y = Find(run.frames, "YPLANE");
        ASSERT_NE(y, nullptr);
        const bool turned = std::string(orientation) == "2" || std::string(orientation) == "4";
        for (unsigned r = 0; r < h; ++r) {
            for (unsigned x = 0; x < w; ++x) {
                // Memory row r holds raster line h-1-r upright, line r mirrored when turned.
                const unsigned line = turned ? r : h - 1 - r;
                const unsigned pixel = turned ? w - 1 - x : x;
                EXPECT_EQ(PlaneSample(*y, at.Col(x), at.Row(r)), (line * w + pixel) % 251)
                    << "orientation " << orientation << " row " << r << " x " << x;
            }
        }
    }
}

TEST(PageLoop, TruncatedRasterLeavesTheRestBlack) {
    TempRoot root;
    const unsigned w = 8, h = 6;
    RasterPage page;
    page.width = w;
    page.height = h;
    page.pixel = [](unsigned, unsigned, int) { return static_cast<unsigned char>(200); };
    // Uncompressed, so each line takes exactly w * 3 bytes at the end of the data. Cutting 72
    // bytes removes the last three lines whole.
    std::string raster = WriteRaster({page}, /*compressed=*/false);
    // Keep the header and three of the six lines.
    raster.resize(raster.size() - 3 * w * 3);
    const FilterRun run = RunFilter(raster, kPlain + " PageSize=153x102mm");
    ASSERT_EQ(Sequence(run.frames), Prints(1));
    const Frame* y = Find(run.frames, "YPLANE");
    const Placement at{8, 6};
    // Lines 0..2 are the top rows (memory rows 5..3); the bottom stays black.
    for (int r = 0; r < 6; ++r) EXPECT_EQ(PlaneSample(*y, at.Col(0), at.Row(r)), r < 3 ? 0 : 200);
}

// Nine bytes a line at eight bits per pixel only fill three 3-byte pixels. Column 2 gets the
// page's 90, while column 3 stays 0, which proves the reader never takes bytes from beyond its
// line.
TEST(PageLoop, ShortLinesAreNeverReadPast) {
    TempRoot root;
    RasterPage page;
    page.width = 9;
    page.height = 4;
    page.pixel = [](unsigned, unsigned, int) { return static_cast<unsigned char>(90); };
    // 8 bits per pixel: 9 bytes a line, three pixels' worth.
    const FilterRun run = RunFilter(WriteRaster({page}, true, 8), kPlain + " PageSize=153x102mm");
    ASSERT_EQ(Sequence(run.frames), Prints(1));
    const Frame* y = Find(run.frames, "YPLANE");
    const Placement at{9, 4};
    EXPECT_EQ(PlaneSample(*y, at.Col(2), at.Row(0)), 90);
    EXPECT_EQ(PlaneSample(*y, at.Col(3), at.Row(0)), 0);
}

// The first page is one pixel wider than kMaxPageDimension and is skipped. The normal page after
// it still prints once, so a refused page does not end the job.
TEST(PageLoop, OversizedPageIsSkipped) {
    TempRoot root;
    RasterPage huge;
    huge.width = kMaxPageDimension + 1;
    huge.height = 2;
    RasterPage normal;
    normal.copies = 1;
    const FilterRun run = RunFilter(WriteRaster({huge, normal}), kPlain + " PageSize=153x102mm");
    EXPECT_EQ(Sequence(run.frames), Prints(1));

    // A 1844 x 2436 page passes. Maximal dimensions together pass neither, nor do an all-ones line
    // length or a 0x80000000 width.
    cups_page_header2_t h;
    FillHeader(h, 1844, 2436, 1);
    EXPECT_TRUE(IsAcceptablePage(h));
    FillHeader(h, kMaxPageDimension, kMaxPageDimension, 1);
    EXPECT_FALSE(IsAcceptablePage(h));  // more than the buffer limit
    FillHeader(h, 100, 100, 1);
    h.cupsBytesPerLine = 0xFFFFFFFFu;
    EXPECT_FALSE(IsAcceptablePage(h));
    FillHeader(h, 0x80000000u, 1, 1);
    EXPECT_FALSE(IsAcceptablePage(h));
    // Line length and width must agree.
    FillHeader(h, 100, 100, 1);
    h.cupsBytesPerLine = 12;
    EXPECT_FALSE(IsAcceptablePage(h));
    h.cupsBytesPerLine = 13;
    EXPECT_TRUE(IsAcceptablePage(h));
    h.cupsBytesPerLine = 3000;
    EXPECT_TRUE(IsAcceptablePage(h));
    h.cupsBytesPerLine = 3001;
    EXPECT_FALSE(IsAcceptablePage(h));
}

// Reads from memory and raises the cancel flag once `after` bytes are gone,
// as SIGTERM would in the middle of a page.
struct CancellingReader {
    // memory.pos counts the bytes handed out so far, and after is the position at which the cancel
    // flag goes up.
    MemoryRaster memory;
    size_t after;
    // Reads at most 256 bytes a call and raises Canceled once the position reaches after. It still
    // returns the bytes of that call, so the filter sees the flag only after it has taken them.
    static ssize_t Read(void* ctx, unsigned char* buffer, size_t bytes) {
        auto* self = static_cast<CancellingReader*>(ctx);
        // Small reads, so the flag rises close to the chosen byte.
        const ssize_t n = MemoryRaster::Read(&self->memory, buffer, std::min<size_t>(bytes, 256));
        if (self->memory.pos >= self->after) Canceled.store(1);
        return n;
    }
};

// The input is two pages. Cancelling 2000 bytes into the second page keeps the first page's print;
// cancelling 2000 bytes into the first page leaves none. Either way the status is 0, and reading
// stops before the end.
TEST(Cancel, DuringASecondPageKeepsOnlyWhatWasPrinted) {
    TempRoot root;
    RasterPage page;
    page.width = 64;
    page.height = 200;
    page.copies = 1;
    const std::string one = WriteRaster({page});
    const std::string two = WriteRaster({page, page});
    for (const auto& [after, prints] :
         {std::pair<size_t, int>{one.size() + 2000, 1}, std::pair<size_t, int>{2000, 0}}) {
        CancellingReader reader{{reinterpret_cast<const unsigned char*>(two.data()), two.size(), 0},
                                after};
        // The raster string is empty because the pages come from the reader; the PPD path is empty
        // too.
        const FilterRun run = RunFilter("", kPlain, "42", "", CancellingReader::Read, &reader);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Sequence(run.frames), Prints(prints)) << after;
        EXPECT_LT(reader.memory.pos, two.size());
    }
}

// With "00400" loaded, the first 153x102mm picture is held back to pair with the second. A cancel
// during the second page drops it, so nothing at all is written.
TEST(Cancel, TwoUpPictureWaitingIsDiscarded) {
    TempRoot root;
    root.WriteLoaded("42", "00400", 0);
    RasterPage page;
    page.width = 64;
    page.height = 200;
    const std::string two = WriteRaster({page, page});
    const std::string one = WriteRaster({page});
    CancellingReader reader{{reinterpret_cast<const unsigned char*>(two.data()), two.size(), 0},
                            one.size() + 2000};
    const FilterRun run =
        RunFilter("", kPlain + " PageSize=153x102mm", "42", "", CancellingReader::Read, &reader);
    EXPECT_TRUE(run.stream.empty());
}

TEST(Border, PictureShrinksOntoAWhiteCanvas) {
    TempRoot root;
    RasterPage page;
    page.width = 1844;
    page.height = 1240;
    page.pixel = [](unsigned, unsigned, int) { return static_cast<unsigned char>(100); };
    const FilterRun run =
        RunFilter(WriteRaster({page}), kPlain + " PageSize=153x102mm QelBorder=Enable");
    const Frame* c = Find(run.frames, "CPLANE");
    ASSERT_NE(c, nullptr);
    // s = 1120/1240 (the length is tighter): 1665 x 1120 canvas; strips of
    // 1000 and 240 rows give 903 + 216 rows, the canvas's last row stays white.
    const Placement at{1665, 1120};
    // The canvas starts at column 127 and row 60. The sample one step outside each edge is white
    // (255); the first and last picture samples are 100.
    EXPECT_EQ(PlaneSample(*c, at.Col(0) - 1, at.Row(0)), 255);
    EXPECT_EQ(PlaneSample(*c, at.Col(0), at.Row(0)), 100);
    EXPECT_EQ(PlaneSample(*c, at.Col(1664), at.Row(1118)), 100);
    EXPECT_EQ(PlaneSample(*c, at.Col(1664), at.Row(1119)), 255);
    EXPECT_EQ(PlaneSample(*c, at.Col(1665), at.Row(500)), 255);
    EXPECT_EQ(PlaneSample(*c, at.Col(0), at.Row(0) - 1), 255);
}

TEST(Geometry, RotationAndResolutionFit) {
    TempRoot root;
    const unsigned w = 6, h = 8;
    RasterPage page;
    page.width = w;
    page.height = h;
    page.pixel = PositionGrey(w);
    // 4 x 6 portrait: turned a quarter onto the 6 x 4 medium (8 wide, 6 tall).
    FilterRun run = RunFilter(WriteRaster({page}), kPlain + " PageSize=102x153mm");
    const Frame* y = Find(run.frames, "YPLANE");
    ASSERT_NE(y, nullptr);
    // The turned picture is 8 wide and 6 tall, so it is centred at column 956 and row 617.
    const Placement turned{8, 6};
    for (unsigned r = 0; r < 6; ++r) {
        for (unsigned c = 0; c < 8; ++c) {
            // Rotated (r, c) = upright memory (h-1-c, r) = raster line c, pixel r.
            EXPECT_EQ(PlaneSample(*y, turned.Col(c), turned.Row(r)), (c * w + r) % 251);
        }
    }

    // 600 x 600 dpi: every other column, the plane twice as long.
    page.width = 8;
    page.height = 4;
    page.pixel = PositionGrey(8);
    run = RunFilter(WriteRaster({page}), kPlain + " PageSize=153x102mm Resolution=600x600dpi");
    y = Find(run.frames, "YPLANE");
    ASSERT_NE(y, nullptr);
    // The payload is 1088 bytes plus one byte for each of 2480 rows times 1920 columns: at 600 x
    // 600 dpi the plane doubles in length.
    ASSERT_EQ(y->payload.size(), 1088u + 2480u * 1920u);
    // The picture comes out 4 x 4, so it is centred at column 958 and row 1238.
    const int col0 = (1920 - 4) / 2, row0 = (2480 - 4) / 2;
    for (unsigned x = 0; x < 4; ++x) {
        EXPECT_EQ(PlaneSample(*y, col0 + x, row0), (3 * 8 + 2 * x) % 251);
    }
    // Column 4 lies past the halved picture's width, on the plane's white.
    EXPECT_EQ(PlaneSample(*y, col0 + 4, row0), 255);
}

}  // namespace
