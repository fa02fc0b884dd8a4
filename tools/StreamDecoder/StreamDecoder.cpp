/*
 * Splits a printer byte stream into frames, checks them against what the QP-40 accepts, and
 * assembles them into prints, reporting each fault with its absolute stream offset. Each frame is
 * a header of ESC 'P', a 6-character command, a 16-character parameter and an 8-character decimal
 * length (or spaces), followed by that many payload bytes. StreamParser::Feed buffers partial
 * input, Consume delimits frames, and HandleFrame validates them and dispatches settings, media
 * codes and bitmap planes into the open Print. CNTRL START checks that Print and hands it to
 * onPrint. Decode drives one whole buffer, the Describe functions render text, and WritePreviewPng
 * renders a print's planes as an RGB PNG.
 */
#include "StreamDecoder.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace qp40::decode {

namespace {

// The header is ESC at byte 0, 'P' at byte 1, then the command, parameter and length fields at
// these offsets; the length field ends the header at byte 32.
constexpr uint8_t kEsc = 0x1B;
constexpr size_t kCommandOffset = 2;
constexpr size_t kCommandWidth = 6;
constexpr size_t kParameterOffset = 8;
constexpr size_t kParameterWidth = 16;
constexpr size_t kLengthOffset = 24;
constexpr size_t kLengthWidth = 8;
// The palette follows the 14-byte file header and the 40-byte information header, so it starts at
// 14 + 40 = 54.
constexpr size_t kPaletteOffset = 54;

// The media codes of IMAGE/MULTICUT: one row per layout the QP-40 prints.
constexpr MediaLayout kMediaLayouts[] = {
    // code  name                 paper W  paper L  picture L  gap  pictures
    {401, "5x3.5in", 1548, 1088, 1088, 0, 1},    {402, "6x4in", 1844, 1240, 1240, 0, 1},
    {3, "5x7in", 1548, 2138, 2138, 0, 1},        {4, "6x8in", 1844, 2436, 2436, 0, 1},
    {5, "6x9in", 1844, 2740, 2740, 0, 1},        {12, "6x4in x2", 1844, 2498, 1240, 18, 2},
    {22, "5x3.5in x2", 1548, 2176, 1088, 0, 2},  {27, "6x6in", 1844, 1836, 1836, 0, 1},
    {29, "5x5in", 1548, 1540, 1540, 0, 1},       {430, "6x4.5in", 1844, 1386, 1386, 0, 1},
    {31, "6x4.5in x2", 1844, 2802, 1386, 30, 2},
};

// A CNTRL setting: payload size, and the values the printer accepts.
struct ControlRule {
    const char* parameter;
    // The exact payload length in characters that the setting must have.
    size_t digits;
    // The only values accepted for the setting, compared after the digits are parsed.
    std::vector<long long> values;
};

// Linear lookup by exact name; it returns nullptr for any name not listed, and SET_SYS_TIME is
// handled by HandleControl before this is called.
const ControlRule* FindControlRule(const std::string& parameter) {
    static const ControlRule kRules[] = {
        {"CUTTER", 8, {0, 120}},   {"OVERCOAT", 8, {0, 1, 2, 3, 21, 22, 101, 121, 122}},
        {"BUFFCNTRL", 8, {0, 1}},  {"PRINTSPEED", 8, {0, 10, 30}},
        {"DECURL", 12, {0, 1, 2}},
    };
    for (const ControlRule& rule : kRules) {
        if (parameter == rule.parameter) return &rule;
    }
    return nullptr;
}

// The items the printer answers, per query command.
bool IsKnownQuery(const std::string& command, const std::string& parameter) {
    // Only INFO reaches this list, because STATUS and MNT_RD return before the loop; Classify
    // sends only these three commands here.
    static const char* const kInfoItems[] = {"FVER", "MEDIA",         "MQTY_DEFAULT",    "MQTY",
                                             "RQTY", "SERIAL_NUMBER", "MEDIA_CLASS_RFID"};
    if (command == "STATUS") return parameter.empty();
    if (command == "MNT_RD") return parameter == "COUNTER_LIFE";
    for (const char* item : kInfoItems) {
        if (parameter == item) return true;
    }
    return false;
}

// Little-endian, as the bitmap header fields are stored.
uint32_t ReadLE4(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t ReadLE2(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

bool AllDigits(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t c) { return c >= '0' && c <= '9'; });
}

// Does no validation: callers must check the bytes with AllDigits first. Fourteen digits, the most
// used here, still fit a long long.
long long DigitsValue(const uint8_t* p, size_t n) {
    long long v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

// snprintf truncates anything longer than 255 characters, so messages are cut rather than
// overflowing.
std::string Format(const char* format, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// A name field must be printable characters, left-aligned, then spaces only.
// Returns the name; sets *problem when the field breaks that rule.
std::string ReadNameField(const uint8_t* p, size_t width, const char* what, std::string* problem) {
    // The name ends at the first space or at the field width, whichever comes first.
    size_t n = 0;
    while (n < width && p[n] != ' ') ++n;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0x21 || p[i] > 0x7E) {
            *problem = Format("%s holds the byte 0x%02x", what, p[i]);
            break;
        }
    }
    // Runs only while no problem has been recorded, so at most one message is stored, and the
    // first bad padding byte ends the loop.
    for (size_t i = n; i < width && problem->empty(); ++i) {
        if (p[i] != ' ') *problem = Format("%s is not left-aligned and space padded", what);
    }
    // The name is returned even when *problem was set, so the caller still gets the partial text.
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Maps command and parameter onto the handler to run; anything unlisted becomes kUnknown, which
// HandleFrame reports.
FrameKind Classify(const std::string& command, const std::string& parameter) {
    if (command == "CNTRL") return parameter == "START" ? FrameKind::kStart : FrameKind::kControl;
    if (command == "IMAGE") {
        if (parameter == "MULTICUT") return FrameKind::kMediaSize;
        if (parameter == "YPLANE" || parameter == "MPLANE" || parameter == "CPLANE") {
            return FrameKind::kPlane;
        }
        return FrameKind::kUnknown;
    }
    if (command == "STATUS" || command == "INFO" || command == "MNT_RD") return FrameKind::kQuery;
    return FrameKind::kUnknown;
}

// Any other parameter maps to C, so this must only be called for frames Classify marked kPlane.
int PlaneIndexOf(const std::string& parameter) {
    if (parameter == "YPLANE") return kPlaneY;
    if (parameter == "MPLANE") return kPlaneM;
    return kPlaneC;
}

// index must be 0, 1 or 2; there is no bounds check.
const char* PlaneName(int index) {
    static const char* const kNames[] = {"YPLANE", "MPLANE", "CPLANE"};
    return kNames[index];
}

// The caller must provide the whole fixed header plus the 256-entry palette; no length is checked
// here.
BitmapHeader ReadBitmapHeader(const uint8_t* p) {
    BitmapHeader h;
    h.magic[0] = char(p[0]);
    h.magic[1] = char(p[1]);
    h.fileSize = ReadLE4(p + 2);
    h.reserved = ReadLE4(p + 6);
    h.pixelOffset = ReadLE4(p + 10);
    h.infoSize = ReadLE4(p + 14);
    h.width = int32_t(ReadLE4(p + 18));
    h.height = int32_t(ReadLE4(p + 22));
    h.planes = ReadLE2(p + 26);
    h.bitCount = ReadLE2(p + 28);
    h.compression = ReadLE4(p + 30);
    h.imageSize = ReadLE4(p + 34);
    h.xPixelsPerMetre = int32_t(ReadLE4(p + 38));
    h.yPixelsPerMetre = int32_t(ReadLE4(p + 42));
    h.coloursUsed = ReadLE4(p + 46);
    h.coloursImportant = ReadLE4(p + 50);
    h.greyPalette = true;
    // Each palette entry is blue, green, red, reserved; the grey ramp has entry i equal to i, i,
    // i, 0.
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = p + kPaletteOffset + 4 * i;
        if (e[0] != i || e[1] != i || e[2] != i || e[3] != 0) h.greyPalette = false;
    }
    return h;
}

// Renders bytes as a quoted string for messages, escaping CR, LF, NUL and every non-printable byte
// as \xNN.
std::string QuotedText(const uint8_t* p, size_t n) {
    std::string out = "\"";
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\r') {
            out += "\\r";
        } else if (p[i] == '\n') {
            out += "\\n";
        } else if (p[i] == 0) {
            out += "\\0";
        } else if (p[i] < 0x20 || p[i] > 0x7E) {
            out += Format("\\x%02x", p[i]);
        } else {
            out += char(p[i]);
        }
    }
    return out + "\"";
}

}  // namespace

const MediaLayout* FindMediaLayout(int code) {
    for (const MediaLayout& layout : kMediaLayouts) {
        if (layout.code == code) return &layout;
    }
    return nullptr;
}

// Only an exact match to one of the two constants counts. Any other value gives 0, which
// HandleStart treats as making the print incomplete.
int Plane::DpiY() const {
    if (header.yPixelsPerMetre == kPixelsPerMetre300) return 300;
    if (header.yPixelsPerMetre == kPixelsPerMetre600) return 600;
    return 0;
}

long long Print::Setting(const std::string& parameter, long long fallback) const {
    auto it = settings.find(parameter);
    return it == settings.end() ? fallback : it->second;
}

// Reads the bitmap of one plane payload, checking each header field against
// what the printer takes; the samples are kept without row padding.
Plane DecodePlane(const uint8_t* payload, size_t size, size_t payloadOffset,
                  std::vector<Problem>* problems) {
    // Faults that would misplace the samples clear usable and stop extraction. The other faults
    // are reported only, and the samples are still taken.
    Plane plane;
    // Offsets inside the payload are shifted by payloadOffset, so every problem points into the
    // stream.
    auto report = [&](size_t at, std::string message) {
        problems->push_back({payloadOffset + at, std::move(message)});
    };
    if (size < kBitmapHeaderSize) {
        report(0, Format("plane payload of %zu bytes is shorter than its %zu-byte bitmap header",
                         size, kBitmapHeaderSize));
        return plane;
    }
    const BitmapHeader h = ReadBitmapHeader(payload);
    plane.header = h;
    bool usable = true;
    if (h.magic[0] != 'B' || h.magic[1] != 'M') report(0, "bitmap does not start with \"BM\"");
    if (h.fileSize != size) {
        report(2,
               Format("bitmap file size %u differs from the payload size %zu", h.fileSize, size));
    }
    if (h.reserved != 0) report(6, "bitmap reserved field is not 0");
    if (h.infoSize != 40)
        report(14, Format("bitmap information header size %u, not 40", h.infoSize));
    if (h.width <= 0) {
        report(18, Format("bitmap width %d", h.width));
        usable = false;
    }
    if (h.height <= 0) {
        report(22, Format("bitmap height %d: the printer takes bottom-up rows only", h.height));
        usable = false;
    }
    if (h.planes != 1) report(26, Format("bitmap planes %u, not 1", h.planes));
    if (h.bitCount != 8) {
        report(28, Format("bitmap bits per pixel %u, not 8", h.bitCount));
        usable = false;
    }
    if (h.compression != 0) {
        report(30, Format("bitmap compression %u, not 0", h.compression));
        usable = false;
    }
    if (h.xPixelsPerMetre != kPixelsPerMetre300) {
        report(38, Format("horizontal resolution %d pixels per metre, not %d", h.xPixelsPerMetre,
                          kPixelsPerMetre300));
    }
    if (h.yPixelsPerMetre != kPixelsPerMetre300 && h.yPixelsPerMetre != kPixelsPerMetre600) {
        report(42, Format("vertical resolution %d pixels per metre is neither 300 nor 600 dpi",
                          h.yPixelsPerMetre));
    }
    if (h.coloursUsed != 256 || h.coloursImportant != 256) {
        report(46, Format("palette entries %u/%u, not 256/256", h.coloursUsed, h.coloursImportant));
    }
    if (!h.greyPalette) report(kPaletteOffset, "palette is not the grey ramp");
    if (h.pixelOffset != kBitmapHeaderSize) {
        report(10, Format("pixel rows at offset %u, not %zu", h.pixelOffset, kBitmapHeaderSize));
        // A pixel offset beyond the payload would make the size - pixelOffset subtraction below
        // wrap.
        if (h.pixelOffset > size) usable = false;
    }
    if (!usable) return plane;

    // BMP rows are padded to a multiple of 4 bytes. For example, width 1845 gives rowBytes 1848,
    // and width 1844 stays 1844.
    const uint64_t rowBytes = (uint64_t(h.width) + 3) & ~uint64_t(3);
    const uint64_t need = rowBytes * uint64_t(h.height);
    // A wrong image-size field is only reported; the real bound is the check against the payload
    // below.
    if (h.imageSize != need) {
        report(34, Format("bitmap image size %u, rows need %llu", h.imageSize,
                          static_cast<unsigned long long>(need)));
    }
    // This cannot underflow: pixelOffset is either kBitmapHeaderSize, which the first check
    // guarantees fits, or was checked against size above.
    if (need > size - h.pixelOffset) {
        report(h.pixelOffset, Format("pixel rows need %llu bytes, the payload holds %zu",
                                     static_cast<unsigned long long>(need), size - h.pixelOffset));
        return plane;
    }
    plane.width = uint32_t(h.width);
    plane.height = uint32_t(h.height);
    plane.samples.reserve(size_t(plane.width) * plane.height);
    const uint8_t* rows = payload + h.pixelOffset;
    // Rows are copied in payload order, bottom-up, so samples[0..width) is the bottom line of the
    // sheet, with the padding dropped.
    for (uint32_t r = 0; r < plane.height; ++r) {
        const uint8_t* row = rows + r * rowBytes;
        plane.samples.insert(plane.samples.end(), row, row + plane.width);
    }
    plane.present = true;
    return plane;
}

// With no onProblem set, problems are dropped silently.
void StreamParser::Report(size_t offset, std::string message) {
    if (onProblem) onProblem(Problem{offset, std::move(message)});
}

// The capacity to hold `held` bytes: never less than held, growing toward the awaited frame size
// wanted_ but capped at max(1 MiB, 8 × held). For example, held 100 with wanted_ 10 MB gives 1
// MiB, and wanted_ 0 gives just held.
size_t StreamParser::Room(size_t held) const {
    constexpr size_t kMinRoom = 1u << 20;
    return std::max(held, std::min(wanted_, std::max(kMinRoom, 8 * held)));
}

void StreamParser::Feed(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // Whole frames straight from the caller's bytes; only a tail is copied.
    // A frame waiting for its payload gets room reserved ahead, so a plane
    // arriving in USB-sized pieces is not copied again and again. A frame's
    // length is only the stream's word: the room taken on it is bounded by
    // the bytes that came (Room), and the buffer grows as more arrive.
    if (buffer_.empty()) {
        // consumed_ is the stream offset of data[0] here, so frame offsets come out absolute.
        const size_t used = Consume(data, size, consumed_);
        consumed_ += used;
        // Reserve before assign so the tail's buffer is sized for the frame it is waiting on.
        if (used < size) buffer_.reserve(Room(size - used));
        buffer_.assign(data + used, data + size);
        return;
    }
    // Reserve only when Room asks for more than the capacity, so that repeated small feeds do not
    // reallocate each time.
    if (Room(buffer_.size() + size) > buffer_.capacity()) {
        buffer_.reserve(Room(buffer_.size() + size));
    }
    buffer_.insert(buffer_.end(), data, data + size);
    const size_t used = Consume(buffer_.data(), buffer_.size(), consumed_);
    consumed_ += used;
    // Only the delimited frames are dropped; the unfinished tail stays at the front of buffer_ for
    // the next Feed.
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(used));
}

// Counting the discarded bytes into consumed_ keeps later offsets true to the stream. settings_
// and printCount_ survive a reset.
void StreamParser::Reset() {
    consumed_ += buffer_.size();
    buffer_.clear();
    resyncing_ = false;
    printOpen_ = false;
    current_ = Print{};
}

// Splits bytes into frames. A header whose start or length field is broken
// cannot be delimited: the bytes up to the next ESC 'P' are skipped.
size_t StreamParser::Consume(const uint8_t* data, size_t size, size_t base) {
    size_t pos = 0;
    // Cleared so Room does not keep reserving for a frame that is no longer awaited; it is set
    // again only when a header waits for its payload.
    wanted_ = 0;
    while (pos < size) {
        const uint8_t* p = data + pos;
        const size_t avail = size - pos;
        if (resyncing_) {
            const uint8_t* next = p;
            // The scan stops at an ESC followed by 'P', or at an ESC that is the last byte, whose
            // follower has not arrived yet.
            while (next < data + size &&
                   !(next[0] == kEsc && (next + 1 == data + size || next[1] == 'P'))) {
                ++next;
            }
            pos = size_t(next - data);
            if (pos >= size) return size;
            // The ESC stays unconsumed and resyncing_ stays true, so the next Feed rescans from it
            // once the following byte arrives.
            if (pos + 1 == size) return pos;  // a lone ESC: wait for the next byte
            resyncing_ = false;
            continue;
        }
        // A lone ESC as the last byte passes this test and then waits at the header-size check
        // below.
        if (p[0] != kEsc || (avail >= 2 && p[1] != 'P')) {
            Report(base + pos,
                   p[0] != kEsc
                       ? Format("expected a frame start (ESC 'P'), found 0x%02x", p[0])
                       : Format("expected a frame start (ESC 'P'), found ESC 0x%02x", p[1]));
            resyncing_ = true;
            // Resync starts one byte later, so the bad byte itself is never taken as a frame start
            // again.
            ++pos;
            continue;
        }
        // Waiting for more input, not a fault; Finish reports it if the stream ends here.
        if (avail < kHeaderSize) return pos;
        const uint8_t* lengthField = p + kLengthOffset;
        const bool digits = AllDigits(lengthField, kLengthWidth);
        const bool blank = std::all_of(lengthField, lengthField + kLengthWidth,
                                       [](uint8_t c) { return c == ' '; });
        // Eight spaces mean a frame without a payload. Any other mix cannot be delimited, hence
        // the resync.
        if (!digits && !blank) {
            Report(base + pos + kLengthOffset,
                   "length field is neither eight digits nor eight spaces: " +
                       QuotedText(lengthField, kLengthWidth));
            resyncing_ = true;
            ++pos;
            continue;
        }
        const size_t length = digits ? size_t(DigitsValue(lengthField, kLengthWidth)) : 0;
        // Written as avail - kHeaderSize, which avail ≥ kHeaderSize keeps from wrapping, so a huge
        // declared length cannot overflow a sum.
        if (avail - kHeaderSize < length) {
            // The whole frame size is recorded so Feed can reserve room for it through Room.
            wanted_ = kHeaderSize + length;
            return pos;
        }

        Frame frame;
        frame.offset = base + pos;
        frame.hasLengthField = digits;
        frame.payloadOffset = frame.offset + kHeaderSize;
        frame.payloadSize = length;
        std::string problem;
        frame.command = ReadNameField(p + kCommandOffset, kCommandWidth, "command name", &problem);
        if (problem.empty() && frame.command.empty()) problem = "command name is empty";
        if (problem.empty()) {
            frame.parameter =
                ReadNameField(p + kParameterOffset, kParameterWidth, "parameter name", &problem);
        }
        // A digit length of zero is rejected, but the frame is still delimited and passed on,
        // marked not well formed.
        if (problem.empty() && digits && length == 0) {
            problem = "length field 00000000: a frame without payload has eight spaces";
        }
        if (problem.empty() && length > 0 && frame.parameter.empty()) {
            problem = "payload without a parameter name";
        }
        if (!problem.empty()) {
            frame.wellFormed = false;
            Report(frame.offset, std::move(problem));
        }
        // Malformed frames are still handed on, so onFrame sees every delimited frame; HandleFrame
        // skips dispatch for them.
        HandleFrame(frame, p + kHeaderSize);
        // The frame is skipped by its declared length even when its names are bad, because the
        // length field itself was valid.
        pos += kHeaderSize + length;
    }
    return pos;
}

// Opens a print at the first frame that contributes to one; later frames up to START join the same
// print.
void StreamParser::BeginPrintIfIdle(size_t offset) {
    if (printOpen_) return;
    printOpen_ = true;
    current_ = Print{};
    current_.firstOffset = offset;
}

void StreamParser::HandleFrame(Frame& frame, const uint8_t* payload) {
    frame.kind = Classify(frame.command, frame.parameter);
    // Semantic checks run only on frames that passed the header checks, so each frame gets at most
    // one problem from here.
    if (frame.wellFormed) {
        std::string problem;
        if (frame.kind == FrameKind::kUnknown) {
            problem = "unknown command " + frame.command + " " + frame.parameter;
        } else if (frame.kind == FrameKind::kQuery && frame.payloadSize > 0) {
            problem = "query " + frame.command + " with a payload";
        } else if (frame.kind == FrameKind::kQuery &&
                   !IsKnownQuery(frame.command, frame.parameter)) {
            problem = "unknown query " + frame.command + " " + frame.parameter;
        } else if (frame.kind == FrameKind::kStart && frame.payloadSize > 0) {
            problem = "CNTRL START with a payload";
        }
        if (!problem.empty()) {
            frame.wellFormed = false;
            Report(frame.offset, std::move(problem));
        }
    }
    // onFrame runs before dispatch and also sees frames just marked not well formed.
    if (onFrame) onFrame(frame, payload);
    if (!frame.wellFormed) return;
    switch (frame.kind) {
        case FrameKind::kControl:
            HandleControl(frame, payload);
            break;
        case FrameKind::kMediaSize:
            HandleMediaSize(frame, payload);
            break;
        case FrameKind::kPlane:
            HandlePlane(frame, payload);
            break;
        case FrameKind::kStart:
            HandleStart(frame);
            break;
        default:
            break;
    }
}

// A CNTRL setting: a decimal text of the setting's fixed size and a value
// from its list. The clock setting is 14 digits, CR, NUL.
void StreamParser::HandleControl(const Frame& frame, const uint8_t* payload) {
    const std::string& name = frame.parameter;
    const size_t n = frame.payloadSize;
    Control control;
    control.offset = frame.offset;
    control.parameter = name;
    control.text.assign(reinterpret_cast<const char*>(payload), n);
    // SET_SYS_TIME is kept in settings_ only: it neither opens a print nor joins
    // current_.controls.
    if (name == "SET_SYS_TIME") {
        // The length is checked first, so the AllDigits and index reads stay inside the payload.
        if (n != 16 || !AllDigits(payload, 14) || payload[14] != '\r' || payload[15] != 0) {
            Report(frame.payloadOffset,
                   "SET_SYS_TIME value is not 14 digits, CR, NUL: " + QuotedText(payload, n));
            return;
        }
        settings_[name] = DigitsValue(payload, 14);
        return;
    }
    const ControlRule* rule = FindControlRule(name);
    if (rule == nullptr) {
        Report(frame.offset, "unknown setting CNTRL " + name);
        return;
    }
    // The length check comes before AllDigits, so AllDigits never reads past a short payload.
    if (n != rule->digits || !AllDigits(payload, n)) {
        Report(frame.payloadOffset,
               Format("CNTRL %s value is not %zu digits: ", name.c_str(), rule->digits) +
                   QuotedText(payload, n));
        return;
    }
    if (name == "DECURL") {
        // DECURL holds its value in the first two digits; the other ten must be zero. For example,
        // "020000000000" gives 2.
        control.value = DigitsValue(payload, 2);
        if (DigitsValue(payload + 2, 10) != 0) {
            Report(frame.payloadOffset, "DECURL value is not followed by ten zeros");
            return;
        }
    } else {
        control.value = DigitsValue(payload, n);
    }
    // The value must be in the setting's list; a rejected setting leaves both settings_ and the
    // open print untouched.
    if (std::find(rule->values.begin(), rule->values.end(), control.value) == rule->values.end()) {
        Report(frame.payloadOffset, Format("CNTRL %s value %lld is not one the printer takes",
                                           name.c_str(), control.value));
        return;
    }
    // settings_ outlives the print: each print gets a snapshot of every setting seen so far in the
    // stream.
    BeginPrintIfIdle(frame.offset);
    settings_[name] = control.value;
    current_.controls.push_back(std::move(control));
}

void StreamParser::HandleMediaSize(const Frame& frame, const uint8_t* payload) {
    if (frame.payloadSize != 8 || !AllDigits(payload, 8)) {
        Report(frame.payloadOffset,
               "media code is not 8 digits: " + QuotedText(payload, frame.payloadSize));
        return;
    }
    const int code = int(DigitsValue(payload, 8));
    // The print opens even for an unknown code. The code is stored, and HandleStart then marks the
    // print incomplete.
    BeginPrintIfIdle(frame.offset);
    if (FindMediaLayout(code) == nullptr) {
        Report(frame.payloadOffset, Format("unknown media code %d", code));
    }
    // A second code is reported but still replaces the first, so the last one wins.
    if (current_.mediaCode != -1) {
        Report(frame.offset,
               Format("second media code in one print (%d after %d)", code, current_.mediaCode));
    }
    current_.mediaCode = code;
}

void StreamParser::HandlePlane(const Frame& frame, const uint8_t* payload) {
    const int index = PlaneIndexOf(frame.parameter);
    BeginPrintIfIdle(frame.offset);
    // A repeated plane is reported and then replaces the earlier one, even if the new one fails to
    // decode.
    if (current_.planes[index].present) {
        Report(frame.offset, Format("second %s in one print", PlaneName(index)));
    }
    std::vector<Problem> problems;
    // Collected first and then forwarded, so DecodePlane's problems reach onProblem in order.
    Plane plane = DecodePlane(payload, frame.payloadSize, frame.payloadOffset, &problems);
    for (Problem& problem : problems) Report(problem.offset, std::move(problem.message));
    plane.frameOffset = frame.offset;
    current_.planes[index] = std::move(plane);
}

// START prints what was collected: the checks here are what makes a print
// come out right (a media code, three planes of the head's width and of the
// sheet's length at the plane's resolution).
void StreamParser::HandleStart(const Frame& frame) {
    if (!printOpen_) {
        Report(frame.offset, "CNTRL START with nothing to print");
        return;
    }
    Print& print = current_;
    bool complete = true;
    auto fail = [&](size_t at, std::string message) {
        Report(at, std::move(message));
        complete = false;
    };
    if (print.mediaCode == -1) fail(frame.offset, "print without a media code (IMAGE MULTICUT)");
    const MediaLayout* layout = print.Layout();
    // An unknown code was already reported by HandleMediaSize, so it only clears complete here.
    if (print.mediaCode != -1 && layout == nullptr) complete = false;
    const Plane* first = nullptr;
    // Each present plane is compared with the first present one, so a mismatch is reported at the
    // later plane's frame.
    for (int i = 0; i < 3; ++i) {
        const Plane& plane = print.planes[i];
        if (!plane.present) {
            fail(frame.offset, Format("print without a usable %s", PlaneName(i)));
            continue;
        }
        if (first == nullptr) {
            first = &plane;
        } else if (plane.width != first->width || plane.height != first->height ||
                   plane.DpiY() != first->DpiY()) {
            fail(plane.frameOffset, Format("%s is %ux%u, the first plane %ux%u", PlaneName(i),
                                           plane.width, plane.height, first->width, first->height));
        }
        if (plane.width != kHeadWidthDots) {
            fail(plane.frameOffset, Format("%s is %u dots wide, the head %u", PlaneName(i),
                                           plane.width, kHeadWidthDots));
        }
        if (layout != nullptr && plane.DpiY() != 0) {
            // The sheet length in lines scales with the vertical resolution. For example, media
            // 402 is 1240 lines at 300 dpi and 1240 × 600 / 300 = 2480 at 600 dpi.
            const uint32_t lines = uint32_t(layout->paperLengthDots) * uint32_t(plane.DpiY()) / 300;
            if (plane.height != lines) {
                fail(plane.frameOffset,
                     Format("%s has %u lines; media %d at %d dpi has %u", PlaneName(i),
                            plane.height, layout->code, plane.DpiY(), lines));
            }
        }
        // An unknown vertical resolution skips the length check above, so the print is at least
        // marked incomplete.
        if (plane.DpiY() == 0) complete = false;
    }
    print.complete = complete;
    // Prints are numbered from 1, and every START that had an open print counts, complete or not.
    print.number = ++printCount_;
    print.startOffset = frame.offset;
    print.settings = settings_;
    printOpen_ = false;
    // The print is moved out, so current_ is reset right after.
    if (onPrint) onPrint(std::move(print));
    current_ = Print{};
}

void StreamParser::Finish() {
    // Leftover bytes while resyncing are junk already reported, so only a frame cut short is
    // reported here.
    if (!buffer_.empty() && !resyncing_) {
        if (buffer_.size() < kHeaderSize) {
            Report(consumed_,
                   Format("stream ends inside a frame header (%zu of 32 bytes)", buffer_.size()));
        } else {
            // A full header left in the buffer always had a digit length, because a blank length
            // would have been consumed as a zero-length frame.
            const size_t length = size_t(DigitsValue(buffer_.data() + kLengthOffset, kLengthWidth));
            Report(consumed_ + kHeaderSize,
                   Format("truncated payload: the frame declares %zu bytes, %zu are present",
                          length, buffer_.size() - kHeaderSize));
        }
    }
    // As in Reset, the dropped bytes are counted so consumed_ ends at the stream size.
    consumed_ += buffer_.size();
    buffer_.clear();
    resyncing_ = false;
    // An open print was never started, so it is dropped without reaching onPrint.
    if (printOpen_) {
        Report(current_.firstOffset, "stream ends inside a print (no CNTRL START)");
        printOpen_ = false;
        current_ = Print{};
    }
}

Stream Decode(const uint8_t* data, size_t size) {
    Stream stream;
    StreamParser parser;
    // Frames are copied without their payload pointer, which points into data or the parser's
    // buffer and so does not outlive parsing.
    parser.onFrame = [&](const Frame& frame, const uint8_t*) { stream.frames.push_back(frame); };
    parser.onPrint = [&](Print&& print) { stream.prints.push_back(std::move(print)); };
    parser.onProblem = [&](const Problem& problem) { stream.problems.push_back(problem); };
    parser.Feed(data, size);
    parser.Finish();
    return stream;
}

std::string DescribeFrame(const Frame& frame, const uint8_t* payload) {
    // Gives fixed-width columns of offset, command, parameter and length; a blank length field
    // prints as eight dashes.
    std::string line = Format(
        "@%-9zu %-6s %-16s %-8s", frame.offset, frame.command.c_str(), frame.parameter.c_str(),
        frame.hasLengthField ? Format("%08zu", frame.payloadSize).c_str() : "--------");
    if (frame.payloadSize == 0 || payload == nullptr) return line;
    // Shorter plane payloads fall through to the quoted or size form below.
    if (frame.kind == FrameKind::kPlane && frame.payloadSize >= kBitmapHeaderSize) {
        const BitmapHeader h = ReadBitmapHeader(payload);
        return line +
               Format(
                   "  bitmap %c%c file %u reserved %u offset %u info %u width %d height %d"
                   " planes %u bits %u compression %u image %u ppm %dx%d colours %u/%u",
                   h.magic[0] >= 0x20 ? h.magic[0] : '?', h.magic[1] >= 0x20 ? h.magic[1] : '?',
                   h.fileSize, h.reserved, h.pixelOffset, h.infoSize, h.width, h.height, h.planes,
                   h.bitCount, h.compression, h.imageSize, h.xPixelsPerMetre, h.yPixelsPerMetre,
                   h.coloursUsed, h.coloursImportant) +
               (h.greyPalette ? " palette grey" : " palette NOT grey");
    }
    // Payloads of 40 bytes or fewer are quoted in full; longer ones show only their size.
    if (frame.payloadSize <= 40) return line + "  " + QuotedText(payload, frame.payloadSize);
    return line + Format("  <%zu bytes>", frame.payloadSize);
}

std::string DescribePrint(const Print& print) {
    const MediaLayout* layout = print.Layout();
    std::string line = Format("print %zu: media %d (%s)", print.number, print.mediaCode,
                              layout != nullptr ? layout->name : "unknown");
    for (const auto& [name, value] : print.settings)
        line += Format(" %s=%lld", name.c_str(), value);
    const Plane& y = print.planes[kPlaneY];
    // Plane size and resolution come from the Y plane only, and are omitted when that plane is
    // absent.
    if (y.present) line += Format(" planes %ux%u at %d dpi", y.width, y.height, y.DpiY());
    return line + (print.complete ? " complete" : " INCOMPLETE");
}

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// libpng reports errors by longjmp: nothing with a destructor lives between
// the setjmp and the calls that may jump.
bool WritePreviewPng(const Print& print, const std::string& path) {
    // Every present plane must have the same size or no file is written. Absent planes still
    // count, painted 255 in their channel.
    const Plane* reference = nullptr;
    for (const Plane& plane : print.planes) {
        if (!plane.present) continue;
        if (reference == nullptr) {
            reference = &plane;
        } else if (plane.width != reference->width || plane.height != reference->height) {
            return false;
        }
    }
    if (reference == nullptr || reference->width == 0 || reference->height == 0) return false;
    const uint32_t width = reference->width;
    const uint32_t height = reference->height;

    // Upright picture: payload row 0 is the bottom of the sheet.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    // Red comes from C, green from M and blue from Y, with sample values used as stored.
    static constexpr int kChannelPlane[3] = {kPlaneC, kPlaneM, kPlaneY};
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = &rgb[size_t(y) * width * 3];
        // Output row y takes payload row height - 1 - y, which turns the bottom-up rows upright.
        const size_t row = size_t(height - 1 - y) * width;
        for (int c = 0; c < 3; ++c) {
            const Plane& plane = print.planes[kChannelPlane[c]];
            for (uint32_t x = 0; x < width; ++x) {
                out[size_t(x) * 3 + c] = plane.present ? plane.samples[row + x] : 255;
            }
        }
    }
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = &rgb[size_t(y) * width * 3];

    // The file is opened before setjmp, so its closer is not skipped by a longjmp and runs on
    // every return.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when a later libpng call fails and jumps back; both structs are then
    // freed and false is returned.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_compression_level(png, 1);  // previews are looked at, not archived
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A write error in buffered output shows up at the flush, so its result decides success.
    return std::fflush(file.get()) == 0;
}

}  // namespace qp40::decode
