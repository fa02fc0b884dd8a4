/*
 * Splits a byte stream into the pieces PrintReader::Next returns. Frames are gathered until a
 * CNTRL START frame closes a print, and any other CNTRL frame is also stored by its parameter for
 * Settings. The first bytes that cannot be read as a frame switch the reader for good into passing
 * everything on unchanged. ReadMore does one read, polling first when a waiting hook is set. Fill
 * repeats it until enough bytes are buffered or input ends, and Next takes pieces from the front
 * of buffer_.
 */
#include "PrintStream.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "DeviceCmd.h"

namespace qp40::access {

namespace {

constexpr size_t kReadBlock = 65536;

// The payload length of a frame header, or -1 when it is no frame header.
long PayloadLength(const unsigned char* header) {
    if (header[0] != 0x1B || header[1] != 'P') return -1;
    const unsigned char* field = header + 24;
    // Bytes 24 to 31 must be all spaces (no payload) or all digits; a mix such as "  12    " means
    // this is not a header.
    if (std::all_of(field, field + 8, [](unsigned char c) { return c == ' '; })) return 0;
    if (!std::all_of(field, field + 8, [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::strtol(std::string(field, field + 8).c_str(), nullptr, 10);
}

std::string Field(const unsigned char* at, size_t n) {
    std::string s(at, at + n);
    // When every byte is a space, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

}  // namespace

PrintReader::PrintReader(int fd, std::function<bool()> canceled)
    : fd_(fd), canceled_(std::move(canceled)) {}

bool PrintReader::ReadMore() {
    unsigned char block[kReadBlock];
    for (;;) {
        if (waiting_) {
            pollfd input = {fd_, POLLIN, 0};
            const int ready = poll(&input, 1, static_cast<int>(waitMs_));
            if (ready == 0) waiting_();
            // A timed-out poll runs the waiting hook, and an interrupted one only checks
            // cancellation; both poll again. Any other poll error falls through to read, which
            // reports it.
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                if (canceled_ && canceled_()) return false;
                continue;
            }
        }
        const ssize_t n = read(fd_, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            if (canceled_ && canceled_()) return false;
            continue;
        }
        if (n < 0) return false;
        // A zero-byte read inserts nothing and still returns true, so Fill stops on eof_.
        if (n == 0) eof_ = true;
        buffer_.insert(buffer_.end(), block, block + n);
        return true;
    }
}

// Reads until want bytes are buffered or the input ends.
bool PrintReader::Fill(size_t want) {
    while (buffer_.size() < want && !eof_)
        if (!ReadMore()) return false;
    return true;
}

PrintReader::Piece PrintReader::Next(std::vector<unsigned char>* bytes) {
    bytes->clear();
    size_t at = 0;  // end of the frames of this piece in buffer_
    for (;;) {
        if (raw_) {
            if (buffer_.empty() && !Fill(1)) return Piece::kError;
            if (buffer_.empty()) return Piece::kEnd;
            bytes->swap(buffer_);
            return Piece::kRest;
        }
        if (!Fill(at + kFrameHeaderSize)) return Piece::kError;
        // At end of input Fill returns true even when short: equal size means the input ended
        // right after a whole frame, and fewer than a header's bytes is treated as no frame.
        if (buffer_.size() == at) break;  // the input ends between frames
        const long length =
            buffer_.size() >= at + kFrameHeaderSize ? PayloadLength(&buffer_[at]) : -1;
        if (length < 0) {
            raw_ = true;  // no frame here: pass the rest on unchanged
            // Frames gathered so far are returned first as kRest, and the remaining bytes wait in
            // buffer_ for the raw branch.
            if (at > 0) break;
            continue;
        }
        const size_t end = at + kFrameHeaderSize + size_t(length);
        if (!Fill(end)) return Piece::kError;
        if (buffer_.size() < end) {
            raw_ = true;  // cut short: pass it on as it is
            if (at > 0) break;
            continue;
        }
        const std::string command = Field(&buffer_[at + 2], 6);
        const std::string parameter = Field(&buffer_[at + 8], 16);
        const size_t start = at;
        at = end;
        // Other frames stay in the piece, so a setting frame, a data frame and CNTRL START come
        // out together as one kPrint.
        if (command != "CNTRL") continue;
        if (parameter == "START") {
            bytes->assign(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(at));
            buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(at));
            return Piece::kPrint;
        }
        // A later frame with the same parameter replaces the stored one; the frame also stays in
        // the current piece.
        settings_[parameter].assign(buffer_.begin() + std::ptrdiff_t(start),
                                    buffer_.begin() + std::ptrdiff_t(end));
    }
    if (at == 0) return Piece::kEnd;
    bytes->assign(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(at));
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(at));
    return Piece::kRest;
}

std::vector<unsigned char> PrintReader::Settings() const {
    std::vector<unsigned char> out;
    // Frames come out in the map's order of parameter names, not in the order they arrived.
    for (const auto& [name, frame] : settings_) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

}  // namespace qp40::access
