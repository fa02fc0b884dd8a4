/*
 * Tests the QP-40 stream decoder. Decode turns a byte buffer into a Stream of frames, prints and
 * problems, and StreamParser must give the same results when the bytes arrive in pieces through
 * its callbacks. Streams are built with JobStreamBuilder, so the offsets follow its layout: a text
 * frame is a 32-byte header plus 8 digits, 40 bytes in all, and a plane frame is a 32-byte header
 * followed by a 1088-byte bitmap header and rows. Malformed streams form a parameterised table,
 * and each row gives the offset and message of the first problem. WritePreviewPng is checked by
 * reading its PNG back with libpng.
 */
#include "StreamDecoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "JobStreamBuilder.h"

namespace qp40::decode {
namespace {

using qp40::testing::Append;
using qp40::testing::Bytes;
using qp40::testing::Digits8;
using qp40::testing::MakeFrame;
using qp40::testing::MakePrint;
using qp40::testing::MakeTextFrame;
using qp40::testing::PrintRecipe;

Stream DecodeBytes(const Bytes& b) {
    return Decode(b.data(), b.size());
}

// Formats each problem as "@offset message" so failed assertions show everything the decoder
// reported.
std::string Problems(const Stream& s) {
    std::string out;
    for (const Problem& p : s.problems)
        out += "@" + std::to_string(p.offset) + " " + p.message + "\n";
    return out;
}

// A picture whose samples say where they are, so a misplaced row shows.
PrintRecipe PatternedPrint(int code, uint32_t lines, int dpiY = 300) {
    // Each plane uses its own formula of column and row, so swapped planes or a shifted row give
    // wrong samples. The values wrap in uint8_t; for example, y at x=1000, r=543 is 1543 mod 256 =
    // 7.
    PrintRecipe s;
    s.mediaCode = code;
    s.lines = lines;
    s.dpiY = dpiY;
    s.y = [](uint32_t x, uint32_t r) { return uint8_t(x + r); };
    s.m = [](uint32_t x, uint32_t r) { return uint8_t(x * 3 + r * 7); };
    s.c = [](uint32_t x, uint32_t r) { return uint8_t(r / 5 + x / 11); };
    return s;
}

TEST(StreamDecoderTest, OneUpPrintDecodesFramesSettingsAndPlanes) {
    PrintRecipe recipe = PatternedPrint(401, 1088);
    recipe.cutter = 120;
    recipe.overcoat = 22;
    const Bytes stream = MakePrint(recipe);
    const Stream s = DecodeBytes(stream);
    ASSERT_TRUE(s.Ok()) << Problems(s);
    // Nine frames: four CNTRL settings, MULTICUT, three planes and START.
    ASSERT_EQ(s.frames.size(), 9u);
    EXPECT_EQ(s.frames[0].command, "CNTRL");
    EXPECT_EQ(s.frames[0].parameter, "CUTTER");
    EXPECT_EQ(s.frames[0].kind, FrameKind::kControl);
    // The second frame starts after the first one's 32-byte header and 8-digit payload.
    EXPECT_EQ(s.frames[1].offset, 40u);
    EXPECT_EQ(s.frames[4].kind, FrameKind::kMediaSize);
    EXPECT_EQ(s.frames[5].kind, FrameKind::kPlane);
    // Five 40-byte frames come before it, plus its own 32-byte header: 232.
    EXPECT_EQ(s.frames[5].payloadOffset, 5 * 40u + 32u);
    // 1088 header bytes plus 1920 bytes per row for 1088 rows; 1920 is already a multiple of 4, so
    // the rows have no padding.
    EXPECT_EQ(s.frames[5].payloadSize, 1088u + 1920u * 1088u);
    EXPECT_EQ(s.frames[8].kind, FrameKind::kStart);
    // START carries no length field or payload, and it ends the stream: its 32-byte header reaches
    // the last byte.
    EXPECT_FALSE(s.frames[8].hasLengthField);
    EXPECT_EQ(s.frames[8].offset + 32, stream.size());

    ASSERT_EQ(s.prints.size(), 1u);
    const Print& p = s.prints[0];
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.number, 1u);
    EXPECT_EQ(p.mediaCode, 401);
    EXPECT_EQ(p.Setting("CUTTER"), 120);
    EXPECT_EQ(p.Setting("OVERCOAT"), 22);
    EXPECT_EQ(p.Setting("BUFFCNTRL"), 1);
    EXPECT_EQ(p.Setting("PRINTSPEED"), 0);
    // Setting returns -1 for a setting this print never received; DECURL is not sent.
    EXPECT_EQ(p.Setting("DECURL"), -1);
    ASSERT_EQ(p.controls.size(), 4u);
    EXPECT_EQ(p.controls[1].text, "00000022");
    for (int i = 0; i < 3; ++i) {
        const Plane& plane = p.planes[i];
        ASSERT_TRUE(plane.present);
        EXPECT_EQ(plane.width, 1920u);
        EXPECT_EQ(plane.height, 1088u);
        EXPECT_EQ(plane.DpiY(), 300);
        EXPECT_EQ(plane.header.fileSize, 1088u + 1920u * 1088u);
        // 300 dpi in pixels per metre: 300*1000/25.4 = 11811.02, cut to 11811.
        EXPECT_EQ(plane.header.xPixelsPerMetre, 11811);
        EXPECT_TRUE(plane.header.greyPalette);
    }
    // Sample takes rows in payload order, the same order the fill functions use.
    for (uint32_t row : {0u, 1u, 543u, 1087u}) {
        for (uint32_t x : {0u, 1u, 1000u, 1919u}) {
            EXPECT_EQ(p.planes[kPlaneY].Sample(x, row), recipe.y(x, row));
            EXPECT_EQ(p.planes[kPlaneM].Sample(x, row), recipe.m(x, row));
            EXPECT_EQ(p.planes[kPlaneC].Sample(x, row), recipe.c(x, row));
        }
    }
}

TEST(StreamDecoderTest, TwoUpPrintsAndQueriesBetweenThem) {
    PrintRecipe twoUp = PatternedPrint(22, 2176);
    PrintRecipe sixFour = PatternedPrint(12, 2498);
    sixFour.speed = 30;
    Bytes stream = MakePrint(twoUp);
    Append(stream, MakeFrame("STATUS", nullptr));
    Append(stream, MakeFrame("INFO", "MQTY"));
    // The second print leaves the cutter out: the earlier setting stays in effect.
    Bytes second = MakePrint(sixFour);
    // Drops the first 40 bytes, the CUTTER frame. The print still reports CUTTER as 0 rather than
    // -1, although only three controls belong to it.
    second.erase(second.begin(), second.begin() + 40);
    Append(stream, second);

    const Stream s = DecodeBytes(stream);
    ASSERT_TRUE(s.Ok()) << Problems(s);
    // The STATUS and INFO queries sit between the 9 frames of the first print and the 8 of the
    // second.
    EXPECT_EQ(s.frames.size(), 9u + 2u + 8u);
    EXPECT_EQ(s.frames[9].kind, FrameKind::kQuery);
    EXPECT_EQ(s.frames[10].parameter, "MQTY");
    ASSERT_EQ(s.prints.size(), 2u);
    EXPECT_EQ(s.prints[0].mediaCode, 22);
    // Media 22 with 2176 lines, twice 1088, decodes as a layout of two pictures.
    EXPECT_EQ(s.prints[0].Layout()->pictures, 2);
    EXPECT_EQ(s.prints[1].mediaCode, 12);
    EXPECT_EQ(s.prints[1].planes[kPlaneC].height, 2498u);
    EXPECT_EQ(s.prints[1].controls.size(), 3u);
    EXPECT_EQ(s.prints[1].Setting("CUTTER"), 0);
    EXPECT_EQ(s.prints[1].Setting("PRINTSPEED"), 30);
    EXPECT_TRUE(s.prints[1].complete);
}

TEST(StreamDecoderTest, SixHundredDpiPlaneHasTwiceTheLines) {
    // At 600 dpi the plane carries twice the lines: 2*2802 for media 31.
    const Stream good = DecodeBytes(MakePrint(PatternedPrint(31, 2 * 2802, 600)));
    ASSERT_TRUE(good.Ok()) << Problems(good);
    EXPECT_EQ(good.prints[0].planes[kPlaneY].DpiY(), 600);
    EXPECT_TRUE(good.prints[0].complete);

    // The 300-dpi line count with a 600-dpi resolution field is a short sheet.
    const Stream bad = DecodeBytes(MakePrint(PatternedPrint(402, 1240, 600)));
    ASSERT_EQ(bad.prints.size(), 1u);
    EXPECT_FALSE(bad.prints[0].complete);
    ASSERT_EQ(bad.problems.size(), 3u) << Problems(bad);
    // The expected count, 2480, is twice the 1240 lines the plane has.
    EXPECT_NE(bad.problems[0].message.find("has 1240 lines; media 402 at 600 dpi has 2480"),
              std::string::npos);
}

// One malformation per row: where it is found and what is said.
struct Malformed {
    // name labels the case, make builds the bytes, and offset and message describe the first
    // problem.
    const char* name;
    std::function<Bytes()> make;
    size_t offset;
    const char* message;
};

// A 40-byte frame: escape at 0, 'P' at 1, command at 2, parameter from 8, length field at 24 and
// payload at 32. The table's offsets follow this layout.
Bytes Cutter() {
    return MakeTextFrame("CNTRL", "CUTTER", "00000000");
}
// Overwrites bytes in place with no terminator; the text must fit inside b from at.
Bytes With(Bytes b, size_t at, const char* bytes) {
    std::memcpy(&b[at], bytes, std::strlen(bytes));
    return b;
}
// The payload is damaged before it is framed. The plane frame follows a 40-byte MULTICUT frame, so
// its payload starts at 72, and each bitmap-field problem is expected at 72 plus the field's
// offset.
Bytes SmallPrintWithPlane(const std::function<void(Bytes&)>& damage) {
    Bytes payload =
        qp40::testing::PlanePayload(1920, 1088, 300, [](uint32_t, uint32_t) { return 0; });
    damage(payload);
    Bytes s = MakeTextFrame("IMAGE", "MULTICUT", "00000401");
    Append(s, MakeFrame("IMAGE", "YPLANE", payload.data(), int(payload.size())));
    return s;
}

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Malformed& m, std::ostream* os) {
    *os << m.name;
}

class StreamDecoderMalformedTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(StreamDecoderMalformedTest, ReportsTheProblemAtItsOffset) {
    const Malformed& m = GetParam();
    const Stream s = DecodeBytes(m.make());
    ASSERT_FALSE(s.Ok());
    // Only the first problem is checked; later ones may follow from it.
    EXPECT_EQ(s.problems[0].offset, m.offset) << Problems(s);
    EXPECT_NE(s.problems[0].message.find(m.message), std::string::npos) << Problems(s);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, StreamDecoderMalformedTest,
    ::testing::Values(
        Malformed{"NoEscape", [] { return With(Cutter(), 0, "X"); }, 0, "frame start"},
        Malformed{"NoP", [] { return With(Cutter(), 1, "Q"); }, 0, "frame start"},
        Malformed{"GarbageBetweenFrames",
                  [] {
                      Bytes b = Cutter();
                      // The stray byte sits at offset 40, where the next frame should have
                      // started.
                      b.push_back('!');
                      Append(b, Cutter());
                      return b;
                  },
                  40, "frame start"},
        Malformed{"CommandNotPadded", [] { return With(Cutter(), 2, "CN TRL"); }, 0,
                  "command name is not left-aligned"},
        Malformed{"CommandEmpty", [] { return With(Cutter(), 2, "      "); }, 0,
                  "command name is empty"},
        Malformed{"ParameterControlByte",
                  [] {
                      Bytes b = Cutter();
                      // Byte 9 lies inside the parameter name.
                      b[9] = 0x01;
                      return b;
                  },
                  0, "parameter name holds the byte 0x01"},
        Malformed{"LengthMixed", [] { return With(Cutter(), 24, "0000 008"); }, 24,
                  "length field is neither"},
        Malformed{"LengthZeroDigits",
                  [] { return With(MakeFrame("CNTRL", "START"), 24, "00000000"); }, 0,
                  "length field 00000000"},
        Malformed{"PayloadWithoutParameter", [] { return With(Cutter(), 8, "      "); }, 0,
                  "payload without a parameter name"},
        Malformed{"UnknownCommand", [] { return MakeFrame("PRINT", "NOW"); }, 0, "unknown command"},
        Malformed{"UnknownQuery", [] { return MakeFrame("INFO", "COLOUR"); }, 0, "unknown query"},
        Malformed{"UnknownSetting", [] { return MakeTextFrame("CNTRL", "BOGUS", "00000001"); }, 0,
                  "unknown setting"},
        Malformed{"CutterValue", [] { return MakeTextFrame("CNTRL", "CUTTER", "00000007"); }, 32,
                  "value 7 is not one"},
        Malformed{"CutterShort", [] { return MakeTextFrame("CNTRL", "CUTTER", "120"); }, 32,
                  "not 8 digits"},
        Malformed{"DecurlTail", [] { return MakeTextFrame("CNTRL", "DECURL", "010000000001"); }, 32,
                  "ten zeros"},
        Malformed{"StartAlone", [] { return MakeFrame("CNTRL", "START"); }, 0, "nothing to print"},
        Malformed{"MediaUnknown", [] { return MakeTextFrame("IMAGE", "MULTICUT", "00000999"); }, 32,
                  "unknown media code 999"},
        Malformed{"PrintWithoutMedia",
                  [] {
                      Bytes b = MakePrint(PrintRecipe{});
                      // Bytes 160 to 200 are the fifth frame. The problem is then found at START,
                      // after three plane frames of 32 + 1088 + 1920*1088 bytes each.
                      b.erase(b.begin() + 160, b.begin() + 200);  // the MULTICUT frame
                      return b;
                  },
                  160 + 3 * (32 + 1088 + 1920 * 1088), "without a media code"},
        Malformed{"PlaneNotBM", [] { return SmallPrintWithPlane([](Bytes& p) { p[0] = 'X'; }); },
                  40 + 32, "\"BM\""},
        Malformed{"PlaneFileSize",
                  [] { return SmallPrintWithPlane([](Bytes& p) { _StoreLE4(&p[2], 5); }); },
                  40 + 32 + 2, "file size 5"},
        Malformed{"PlaneBits",
                  [] { return SmallPrintWithPlane([](Bytes& p) { _StoreLE2(&p[28], 24); }); },
                  40 + 32 + 28, "bits per pixel 24"},
        Malformed{"PlaneTopDown",
                  [] { return SmallPrintWithPlane([](Bytes& p) { _StoreLE4(&p[22], -1088); }); },
                  40 + 32 + 22, "bottom-up"},
        Malformed{"PlaneResolution",
                  [] { return SmallPrintWithPlane([](Bytes& p) { _StoreLE4(&p[42], 100); }); },
                  40 + 32 + 42, "neither 300 nor 600"},
        Malformed{"PlanePalette",
                  [] { return SmallPrintWithPlane([](Bytes& p) { p[54 + 4 * 9] = 0; }); },
                  40 + 32 + 54, "grey ramp"},
        Malformed{"PlaneRowsPastPayload",
                  [] { return SmallPrintWithPlane([](Bytes& p) { _StoreLE4(&p[22], 1089); }); },
                  40 + 32 + 34, "image size"},
        Malformed{"PlaneShorterThanHeader",
                  [] {
                      Bytes s = MakeTextFrame("IMAGE", "MULTICUT", "00000401");
                      // A CPLANE payload of only two bytes, far shorter than a bitmap header.
                      Append(s, MakeTextFrame("IMAGE", "CPLANE", "BM"));
                      return s;
                  },
                  40 + 32, "shorter than its 1088-byte"},
        Malformed{"TruncatedPayload",
                  [] {
                      Bytes b = Cutter();
                      // 32 header bytes plus 4 of the 8 payload digits.
                      b.resize(36);
                      return b;
                  },
                  32, "truncated payload: the frame declares 8 bytes, 4 are present"},
        Malformed{"TruncatedHeader",
                  [] {
                      Bytes b = Cutter();
                      Append(b, Cutter());
                      // Keeps 20 of the second frame's 32 header bytes.
                      b.resize(40 + 20);
                      return b;
                  },
                  40, "inside a frame header (20 of 32"},
        Malformed{"EndsInsidePrint",
                  [] {
                      Bytes b = MakePrint(PrintRecipe{});
                      // Removes the 32-byte START frame, so the print never ends; the problem is
                      // placed at offset 0, where the print began.
                      b.resize(b.size() - 32);
                      return b;
                  },
                  0, "ends inside a print"}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return info.param.name; });

TEST(StreamDecoderTest, WrongWidthPlaneMakesAnIncompletePrint) {
    PrintRecipe recipe;
    // A 1844-dot width is reported, the print stays incomplete, and three problems result.
    recipe.width = 1844;
    const Stream s = DecodeBytes(MakePrint(recipe));
    ASSERT_EQ(s.prints.size(), 1u);
    EXPECT_FALSE(s.prints[0].complete);
    ASSERT_EQ(s.problems.size(), 3u) << Problems(s);
    EXPECT_NE(s.problems[0].message.find("1844 dots wide"), std::string::npos);
}

TEST(StreamDecoderTest, FramesAfterGarbageAreStillFound) {
    // Six bytes of junk, including an escape byte, come before the print. They give one problem at
    // offset 0, and the first frame is still found at 6.
    Bytes b = {'j', 'u', 'n', 'k', 0x1B, 'x'};
    Append(b, MakePrint(PrintRecipe{}));
    const Stream s = DecodeBytes(b);
    ASSERT_EQ(s.problems.size(), 1u) << Problems(s);
    EXPECT_EQ(s.problems[0].offset, 0u);
    ASSERT_EQ(s.prints.size(), 1u);
    EXPECT_TRUE(s.prints[0].complete);
    EXPECT_EQ(s.frames[0].offset, 6u);
}

TEST(StreamDecoderTest, EmptyStreamIsWellFormed) {
    // A null pointer with zero length must decode to an empty stream with no problems.
    const Stream s = Decode(nullptr, 0);
    EXPECT_TRUE(s.Ok());
    EXPECT_TRUE(s.frames.empty());
}

// The incremental reader must see the same stream whatever the pieces.
Stream DecodeInPieces(const Bytes& stream, const std::function<size_t()>& pieceSize) {
    Stream s;
    StreamParser parser;
    // The callbacks collect frames, prints and problems into a Stream, so the result compares
    // directly with Decode's.
    parser.onFrame = [&](const Frame& f, const uint8_t*) { s.frames.push_back(f); };
    parser.onPrint = [&](Print&& p) { s.prints.push_back(std::move(p)); };
    parser.onProblem = [&](const Problem& p) { s.problems.push_back(p); };
    for (size_t pos = 0; pos < stream.size();) {
        // The last piece is clipped to the bytes that remain.
        const size_t n = std::min(pieceSize(), stream.size() - pos);
        parser.Feed(stream.data() + pos, n);
        pos += n;
    }
    // Finish is needed so that a frame cut short at the end, or a print left open, is still
    // reported.
    parser.Finish();
    return s;
}

// Frames are compared by offset, problems exactly, and prints by completeness and by the samples
// of all three planes.
void ExpectSameDecoding(const Stream& s, const Stream& whole) {
    ASSERT_EQ(s.frames.size(), whole.frames.size());
    for (size_t i = 0; i < s.frames.size(); ++i) {
        EXPECT_EQ(s.frames[i].offset, whole.frames[i].offset);
    }
    ASSERT_EQ(s.problems.size(), whole.problems.size()) << Problems(s);
    for (size_t i = 0; i < s.problems.size(); ++i) {
        EXPECT_EQ(s.problems[i].offset, whole.problems[i].offset);
        EXPECT_EQ(s.problems[i].message, whole.problems[i].message);
    }
    ASSERT_EQ(s.prints.size(), whole.prints.size());
    for (size_t i = 0; i < s.prints.size(); ++i) {
        EXPECT_EQ(s.prints[i].complete, whole.prints[i].complete);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(s.prints[i].planes[p].samples, whole.prints[i].planes[p].samples);
        }
    }
}

// Two prints, a query, stray bytes and a frame cut short at the end.
Bytes MixedStream(uint32_t width, uint32_t firstLines, uint32_t secondLines) {
    PrintRecipe first = PatternedPrint(401, firstLines);
    PrintRecipe second = PatternedPrint(22, secondLines);
    first.width = second.width = width;
    Bytes stream = MakePrint(first);
    Append(stream, MakeFrame("INFO", "MEDIA"));
    Append(stream, {'?', '?'});
    Append(stream, MakePrint(second));
    // The CUTTER payload has four digits; cutting two bytes leaves the frame's payload short at
    // the end.
    Append(stream, MakeTextFrame("CNTRL", "CUTTER", "0000"));
    stream.resize(stream.size() - 2);
    return stream;
}

// The incremental reader must see the same stream whatever the pieces: every
// small size over a stream of small planes, large random pieces over real ones.
TEST(StreamDecoderTest, ArbitraryChunksGiveTheSameResult) {
    // Small planes of 24 by 6 and 24 by 12 keep every piece size from 1 to 80 quick to run.
    const Bytes small = MixedStream(24, 6, 12);
    const Stream smallWhole = DecodeBytes(small);
    ASSERT_EQ(smallWhole.prints.size(), 2u);
    for (size_t piece = 1; piece <= 80; ++piece) {
        SCOPED_TRACE(piece);
        ExpectSameDecoding(DecodeInPieces(small, [&] { return piece; }), smallWhole);
    }

    const Bytes full = MixedStream(1920, 1088, 2176);
    const Stream whole = DecodeBytes(full);
    ASSERT_EQ(whole.prints.size(), 2u);
    EXPECT_TRUE(whole.prints[1].complete);
    // The whole-stream decoding must give exactly two problems, and the pieced decodings must
    // match them.
    ASSERT_EQ(whole.problems.size(), 2u) << Problems(whole);
    // The fixed seed gives the same piece sizes on every run, so a failure can be repeated.
    std::mt19937 random(4711);
    for (int round = 0; round < 3; ++round) {
        // Pieces of up to 70000 bytes split each plane of about two megabytes across many Feed
        // calls.
        ExpectSameDecoding(DecodeInPieces(full, [&] { return size_t(1 + random() % 70000); }),
                           whole);
    }
}

struct PngImage {
    uint32_t width = 0, height = 0;
    // colourType stays -1 unless a PNG was read.
    int colourType = -1, bitDepth = 0;
    std::vector<uint8_t> pixels;
};

// Reads an 8-bit RGB PNG; libpng's longjmp lands before anything needs closing.
bool ReadPngFrom(FILE* f, PngImage* image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back here; the read structures are freed and the read fails.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->colourType = png_get_color_type(png, info);
    image->bitDepth = png_get_bit_depth(png, info);
    // The buffer holds 3 bytes per pixel, which fits only 8-bit RGB; the caller then checks
    // colourType and bitDepth.
    image->pixels.resize(size_t(image->width) * image->height * 3);
    std::vector<png_bytep> rows(image->height);
    for (uint32_t y = 0; y < image->height; ++y) {
        rows[y] = &image->pixels[size_t(y) * image->width * 3];
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

PngImage ReadPng(const std::string& path) {
    PngImage image;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return image;
    // On failure the image is reset, so the test's width and height assertions fail.
    if (!ReadPngFrom(f, &image)) image = PngImage{};
    std::fclose(f);
    return image;
}

TEST(StreamDecoderTest, PreviewPngIsUprightWithRedFromCyanPlane) {
    const PrintRecipe recipe = PatternedPrint(401, 1088);
    const Stream s = DecodeBytes(MakePrint(recipe));
    ASSERT_EQ(s.prints.size(), 1u);
    const std::string path = ::testing::TempDir() + "preview-" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(WritePreviewPng(s.prints[0], path));
    const PngImage image = ReadPng(path);
    std::remove(path.c_str());
    ASSERT_EQ(image.width, 1920u);
    ASSERT_EQ(image.height, 1088u);
    EXPECT_EQ(image.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(image.bitDepth, 8);
    for (uint32_t y : {0u, 1u, 600u, 1087u}) {
        for (uint32_t x : {0u, 7u, 1919u}) {
            // For example, PNG row 0, the top, shows payload row 1087.
            const uint32_t row = 1087 - y;  // payload row 0 is the bottom
            const uint8_t* px = &image.pixels[(size_t(y) * 1920 + x) * 3];
            // The samples are copied straight across: red from cyan, green from magenta and blue
            // from yellow.
            EXPECT_EQ(px[0], recipe.c(x, row));
            EXPECT_EQ(px[1], recipe.m(x, row));
            EXPECT_EQ(px[2], recipe.y(x, row));
        }
    }
}

TEST(StreamDecoderTest, PreviewRefusesPlanesOfDifferentSizesAndNoPlanes) {
    Print print;
    // A print with no planes present is refused.
    EXPECT_FALSE(WritePreviewPng(print, ::testing::TempDir() + "none.png"));
    print.planes[kPlaneY].present = true;
    print.planes[kPlaneY].width = 4;
    print.planes[kPlaneY].height = 2;
    print.planes[kPlaneY].samples.assign(8, 0);
    print.planes[kPlaneC] = print.planes[kPlaneY];
    // The C plane is 4 by 1 against the Y plane's 4 by 2, so the sizes differ.
    print.planes[kPlaneC].height = 1;
    print.planes[kPlaneC].samples.assign(4, 0);
    EXPECT_FALSE(WritePreviewPng(print, ::testing::TempDir() + "mixed.png"));
    print.planes[kPlaneC] = print.planes[kPlaneY];
    // With matching planes, a path that cannot be written still gives false.
    EXPECT_FALSE(WritePreviewPng(print, "/nonexistent-dir/x.png"));
}

}  // namespace
}  // namespace qp40::decode
