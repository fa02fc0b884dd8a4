// Reads a QP-40 command stream the way the printer does and says what it
// would print.
//
// A stream is a sequence of command frames: a 32-byte header (ESC 'P', a
// 6-byte command name, a 16-byte parameter name, both space padded, and an
// 8-digit payload length or eight spaces) followed by the payload. The
// decoder checks every frame, groups the job frames into prints and decodes
// the three colour planes of each print:
//
//   CNTRL  CUTTER / OVERCOAT / BUFFCNTRL / PRINTSPEED   "%08d" settings
//   CNTRL  DECURL ("%02d" + ten zeros), SET_SYS_TIME (14 digits, CR, NUL)
//   IMAGE  MULTICUT                                      "%08d" media code
//   IMAGE  YPLANE, MPLANE, CPLANE                        8-bit bitmap each
//   CNTRL  START                                         no payload: print
//
// Query frames (STATUS; INFO and MNT_RD with a parameter) are listed but
// belong to no print. Every problem is reported with the byte offset at
// which it was found; a stream is well-formed when there is none.
//
// Typical use in a test:
//
//   qp40::decode::Stream s = qp40::decode::Decode(bytes.data(), bytes.size());
//   ASSERT_TRUE(s.Ok()) << s.problems[0].message;
//   EXPECT_EQ(s.prints[0].mediaCode, 402);
//   EXPECT_EQ(s.prints[0].Setting("CUTTER"), 120);
//   EXPECT_EQ(s.prints[0].planes[qp40::decode::kPlaneC].Sample(x, row), 17);
//   qp40::decode::WritePreviewPng(s.prints[0], "/tmp/print-1.png");
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qp40::decode {

inline constexpr size_t kHeaderSize = 32;
// Width of every plane line: the QP-40's print head in dots.
inline constexpr uint32_t kHeadWidthDots = 1920;
// Resolution fields of a plane at 300 and 600 lines per inch (dots per metre).
inline constexpr int32_t kPixelsPerMetre300 = 11811;
inline constexpr int32_t kPixelsPerMetre600 = 23622;

enum class FrameKind {
    kControl,    // CNTRL with a setting payload
    kStart,      // CNTRL START: prints what was collected
    kMediaSize,  // IMAGE MULTICUT
    kPlane,      // IMAGE YPLANE / MPLANE / CPLANE
    kQuery,      // STATUS, INFO <item>, MNT_RD <item>
    kUnknown,    // anything else (reported as a problem)
};

// One delimited frame. Offsets count from the start of the stream.
struct Frame {
    size_t offset = 0;            // the ESC byte
    std::string command;          // without its padding
    std::string parameter;        // without its padding; empty when the field is blank
    bool hasLengthField = false;  // digits in the length field (false: eight spaces)
    size_t payloadOffset = 0;     // offset + 32
    size_t payloadSize = 0;       // the length field's value
    FrameKind kind = FrameKind::kUnknown;
    bool wellFormed = true;  // false: the frame is listed but the printer ignores it
};

struct Problem {
    size_t offset = 0;
    std::string message;
};

// The bitmap headers at the start of a plane payload, as the filter writes
// them (file header then information header, little-endian), followed by a
// 256-entry palette from offset 54 and the pixel rows from offset 1088.
struct BitmapHeader {
    char magic[2] = {0, 0};         // 0   "BM"
    uint32_t fileSize = 0;          // 2   payload size: 1088 + imageSize
    uint32_t reserved = 0;          // 6   0
    uint32_t pixelOffset = 0;       // 10  1088
    uint32_t infoSize = 0;          // 14  40
    int32_t width = 0;              // 18  head width in dots (1920)
    int32_t height = 0;             // 22  lines; positive: first row is the bottom
    uint16_t planes = 0;            // 26  1
    uint16_t bitCount = 0;          // 28  8
    uint32_t compression = 0;       // 30  0
    uint32_t imageSize = 0;         // 34  height x row bytes (width rounded up to 4)
    int32_t xPixelsPerMetre = 0;    // 38  11811 (300 dpi)
    int32_t yPixelsPerMetre = 0;    // 42  11811 or 23622 (600 dpi)
    uint32_t coloursUsed = 0;       // 46  256
    uint32_t coloursImportant = 0;  // 50  256
    bool greyPalette = false;       // 54  entry i is i, i, i, 0 for every i
};
inline constexpr size_t kBitmapHeaderSize = 1088;

enum PlaneIndex { kPlaneY = 0, kPlaneM = 1, kPlaneC = 2 };

// One decoded colour plane: 8-bit samples without row padding.
struct Plane {
    bool present = false;
    size_t frameOffset = 0;
    BitmapHeader header;
    uint32_t width = 0;
    uint32_t height = 0;
    // height rows of width samples in payload order: row 0 is the first row
    // of the payload, which is the bottom of the printed sheet (the order of
    // the filter's bottom-up picture buffers).
    std::vector<uint8_t> samples;

    uint8_t Sample(uint32_t x, uint32_t row) const { return samples[size_t(row) * width + x]; }
    // 300 or 600 from the vertical resolution field; 0 when it is neither.
    int DpiY() const;
};

// What the printer knows about one medium code of "IMAGE"/"MULTICUT".
struct MediaLayout {
    int code;
    const char* name;
    int paperWidthDots;   // at 300 dpi
    int paperLengthDots;  // at 300 dpi; the plane has this many lines (x2 at 600 dpi)
    int pictureLengthDots;
    int pictureGapDots;
    int pictures;  // 1 or 2 pictures along the sheet
};
// The layout of a medium code, or null for a code the QP-40 does not know.
const MediaLayout* FindMediaLayout(int code);

// One CNTRL setting as sent.
struct Control {
    size_t offset = 0;
    std::string parameter;
    std::string text;     // the payload as sent
    long long value = 0;  // its leading decimal number
};

struct Print {
    size_t number = 0;                          // 1, 2, ... in stream order
    size_t firstOffset = 0;                     // first frame belonging to the print
    size_t startOffset = 0;                     // its CNTRL START frame
    std::vector<Control> controls;              // CNTRL frames sent since the previous print
    std::map<std::string, long long> settings;  // every setting in effect (earlier prints' too)
    int mediaCode = -1;                         // from IMAGE MULTICUT; -1 when missing
    std::array<Plane, 3> planes;                // kPlaneY, kPlaneM, kPlaneC
    bool complete = false;                      // media code and three matching planes before START

    // The setting in effect, or fallback when the stream never set it.
    long long Setting(const std::string& parameter, long long fallback = -1) const;
    const MediaLayout* Layout() const { return FindMediaLayout(mediaCode); }
};

struct Stream {
    std::vector<Frame> frames;
    std::vector<Print> prints;
    std::vector<Problem> problems;
    bool Ok() const { return problems.empty(); }
};

// Decodes a whole stream held in memory.
Stream Decode(const uint8_t* data, size_t size);

// Decodes the bitmap of a plane payload. Problems are appended with offsets
// relative to payloadOffset. The plane is present only when its samples could
// be read.
Plane DecodePlane(const uint8_t* payload, size_t size, size_t payloadOffset,
                  std::vector<Problem>* problems);

// Writes an upright RGB preview of a print with libpng: red from the C plane,
// green from M, blue from Y (the picture's own colours); a missing plane
// counts as white. False when the planes disagree in size, there is no plane
// at all, or the file cannot be written.
bool WritePreviewPng(const Print& print, const std::string& path);

// One line describing a frame: command, parameter, length and a payload
// summary (the text of a short printable payload, the bitmap header fields of
// a plane). payload points at the frame's payload bytes (may be null when
// payloadSize is 0).
std::string DescribeFrame(const Frame& frame, const uint8_t* payload);
// One line describing a print: number, medium, settings, plane size.
std::string DescribePrint(const Print& print);

// The incremental reader behind Decode, for a printer that receives the
// stream in arbitrary pieces. Feed hands over bytes; every frame is passed to
// onFrame as soon as it is complete (payload included), and prints to
// onPrint at their START. Problems go to onProblem. Finish reports a frame
// or print left incomplete at the end of the stream.
class StreamParser {
  public:
    std::function<void(const Frame&, const uint8_t* payload)> onFrame;
    std::function<void(Print&&)> onPrint;
    std::function<void(const Problem&)> onProblem;

    void Feed(const uint8_t* data, size_t size);
    void Finish();
    // Bytes received so far.
    size_t Position() const { return consumed_ + buffer_.size(); }
    // Drops a half-received frame (the printer was reset or unplugged).
    void Reset();

  private:
    // Consumes as much of [data, data+size) as forms whole frames; returns the
    // number of bytes used. base is the stream offset of data[0].
    size_t Consume(const uint8_t* data, size_t size, size_t base);
    void HandleFrame(Frame& frame, const uint8_t* payload);
    void HandleControl(const Frame& frame, const uint8_t* payload);
    void HandleMediaSize(const Frame& frame, const uint8_t* payload);
    void HandlePlane(const Frame& frame, const uint8_t* payload);
    void HandleStart(const Frame& frame);
    void Report(size_t offset, std::string message);
    void BeginPrintIfIdle(size_t offset);

    std::vector<uint8_t> buffer_;  // bytes of an incomplete frame
    size_t consumed_ = 0;          // stream offset of buffer_[0]
    size_t wanted_ = 0;            // size of the frame buffer_ is waiting for
    // Room to reserve for the waiting frame when held bytes of it are here.
    size_t Room(size_t held) const;
    bool resyncing_ = false;       // skipping bytes up to the next ESC 'P'
    bool printOpen_ = false;
    Print current_;
    std::map<std::string, long long> settings_;
    size_t printCount_ = 0;
};

}  // namespace qp40::decode
