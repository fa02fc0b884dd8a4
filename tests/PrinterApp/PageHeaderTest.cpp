// The page-header check of the printer application against headers a
// hostile client can send: each case is a header PAPPL lets through (its
// own check wraps in 32 bits) or a sound one at the limits.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "HostileHeaders.h"
#include "PageHeader.h"

namespace qp40::app {
namespace {

// Every case is built by this helper, which sets the sizes exactly as given without checking them,
// so a header can carry any width, height, bits per pixel or line length.
constexpr auto Header = qp40::testing::PageHeader;

// One header and the answer expected from both PageHeaderProblem and PageLines::Start; printable
// means the problem text is empty and Start returns true.
struct HeaderCase {
    const char* name;
    cups_page_header2_t header;
    bool printable;
};

// The limits come from the media table, not from the header, so the same limits bound every case
// below.
TEST(PageHeaderTest, LargestPageIsTheLargestMediumAt600Dpi) {
    const PageLimits limits = LargestPage();
    // 153 x 229 mm (6 x 9 in) at 600 dpi, give or take the medium's margin.
    EXPECT_GE(limits.longSide, 5400u);
    EXPECT_LT(limits.longSide, 5600u);
    EXPECT_GE(limits.shortSide, 3600u);
    EXPECT_LT(limits.shortSide, 3800u);
    // 64ull << 20 is 67,108,864 bytes, shifted in 64 bits so the bound itself cannot wrap.
    EXPECT_LT(LargestPageBytes(limits), 64ull << 20);
}

TEST(PageHeaderTest, RefusesWhatItCannotPrint) {
    const PageLimits l = LargestPage();
    // Casting to unsigned keeps S * 3 and L * 3 in the header fields' own unsigned type.
    const auto L = static_cast<unsigned>(l.longSide), S = static_cast<unsigned>(l.shortSide);
    cups_page_header2_t oneBitColour = Header(64, 64, 8, 64);
    oneBitColour.cupsBitsPerColor = 1;
    cups_page_header2_t banded = Header(64, 64, 24, 192);
    banded.cupsColorOrder = CUPS_ORDER_BANDED;
    // The wrap cases pass a naive 32-bit check: (2^29 + 1) * 8 bits is 2^32 + 8, which wraps to 8
    // bits (1 byte), and (2^29 + 1) * 24 wraps to 24 bits (3 bytes), matching their line lengths.
    const HeaderCase cases[] = {
        {"grey page", Header(1200, 1800, 8, 1200), true},
        {"RGB page", Header(1200, 1800, 24, 3600), true},
        {"largest portrait", Header(S, L, 24, S * 3), true},
        {"largest landscape", Header(L, S, 24, L * 3), true},
        {"width wraps the 32-bit line length (grey)", Header((1u << 29) + 1, 4, 8, 1), false},
        {"width wraps the 32-bit line length (RGB)", Header((1u << 29) + 1, 4, 24, 3), false},
        {"height near 2^32", Header(16, 0xFFFFFFF0u, 8, 16), false},
        {"too wide", Header(L + 1, 16, 8, L + 1), false},
        {"too tall", Header(16, L + 1, 8, 16), false},
        {"longer than the medium both ways", Header(L, L, 24, L * 3), false},
        {"line length short of the width", Header(32, 4, 24, 32), false},
        {"line length past the width", Header(32, 4, 8, 33), false},
        {"empty width", Header(0, 4, 8, 0), false},
        {"empty height", Header(4, 0, 8, 4), false},
        {"16-bit colour", Header(32, 4, 48, 192), false},
        {"1-bit", oneBitColour, false},
        {"banded", banded, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The problem text is streamed only on a mismatch, to show why a header was refused or
        // accepted.
        EXPECT_EQ(PageHeaderProblem(c.header, l).empty(), c.printable)
            << PageHeaderProblem(c.header, l);
        PageLines lines;
        cups_page_header2_t out;
        std::string problem;
        EXPECT_EQ(lines.Start(c.header, l, &out, &problem), c.printable);
        if (c.printable) {
            // Grey input comes out as RGB too, so every printable header leaves Start with 3 bytes
            // per column and 24 bits per pixel.
            EXPECT_EQ(out.cupsBytesPerLine, c.header.cupsWidth * 3);
            EXPECT_EQ(out.cupsBitsPerPixel, 24u);
        }
    }
}

// A page at a fraction of its horizontal resolution across the lines
// (CUPS's Draft asks 300 x 150 dpi) goes on at square dots, each line as
// often as it takes, and is checked at that height.
TEST(PageHeaderTest, PagesOfAFractionalLineResolutionGoOnAtSquareDots) {
    const PageLimits l = LargestPage();
    const auto L = static_cast<unsigned>(l.longSide);
    struct ResolutionCase {
        const char* name;
        unsigned xdpi, ydpi, height;
        bool printable;
        unsigned repeat, outYdpi;
    };
    // The repeat is xdpi / ydpi when that is a whole number: 300 / 150 gives 2 and 300 / 100 gives
    // 3. 300 / 200, ydpi 0 and more lines than columns keep a repeat of 1 and their own ydpi.
    // Height L / 2 doubled stays within L, while L / 2 + 1 doubled passes it. 0xFFFFFFFF lines per
    // input line must be refused.
    const ResolutionCase cases[] = {
        {"draft 300 x 150", 300, 150, 620, true, 2, 300},
        {"600 x 300", 600, 300, 600, true, 2, 600},
        {"a third", 300, 100, 400, true, 3, 300},
        {"square", 300, 300, 1240, true, 1, 300},
        {"more lines than columns", 300, 600, 2480, true, 1, 600},
        {"no integer fraction", 300, 200, 800, true, 1, 200},
        {"no resolution", 300, 0, 800, true, 1, 0},
        {"doubled to the largest medium", 300, 150, L / 2, true, 2, 300},
        {"doubled past the largest medium", 300, 150, L / 2 + 1, false, 0, 0},
        {"a huge fraction", 0xFFFFFFFFu, 1, 2, false, 0, 0},
    };
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 16 columns at 24 bits make 48 bytes per line.
        cups_page_header2_t h = Header(16, c.height, 24, 48);
        h.HWResolution[0] = c.xdpi;
        h.HWResolution[1] = c.ydpi;
        PageLines lines;
        cups_page_header2_t out;
        std::string problem;
        ASSERT_EQ(lines.Start(h, l, &out, &problem), c.printable) << problem;
        if (!c.printable) continue;
        EXPECT_EQ(lines.Repeat(), c.repeat);
        // For the draft case, 620 lines repeated twice give 1240.
        EXPECT_EQ(out.cupsHeight, c.height * c.repeat);
        EXPECT_EQ(out.HWResolution[0], c.xdpi);
        EXPECT_EQ(out.HWResolution[1], c.outYdpi);
        // FilterResolution reads only the input header, yet it must give the same resolution pair
        // as Start's output.
        EXPECT_EQ(FilterResolution(h), std::make_pair(c.xdpi, c.outYdpi));
    }
}

TEST(PageHeaderTest, GreyLinesBecomeRgbWithEqualChannels) {
    PageLines lines;
    cups_page_header2_t out;
    std::string problem;
    ASSERT_TRUE(lines.Start(Header(3, 1, 8, 3), LargestPage(), &out, &problem));
    const unsigned char grey[] = {0, 128, 255};
    // Each grey byte is written three times, so 3 grey pixels become a 9-byte RGB line.
    const unsigned char* rgb = lines.Rgb(grey);
    EXPECT_EQ(std::vector<unsigned char>(rgb, rgb + 9),
              (std::vector<unsigned char>{0, 0, 0, 128, 128, 128, 255, 255, 255}));
    ASSERT_TRUE(lines.Start(Header(2, 1, 24, 6), LargestPage(), &out, &problem));
    const unsigned char colour[] = {1, 2, 3, 4, 5, 6};
    // A 24-bit line is handed back as the same pointer it was given, not as a converted copy.
    EXPECT_EQ(lines.Rgb(colour), colour);
}

}  // namespace
}  // namespace qp40::app
