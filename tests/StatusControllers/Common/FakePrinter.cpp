/*
 * Plays the printer side of the USB interface for tests. BulkWrite appends accepted bytes to an
 * OUT buffer and calls Parse. Parse cuts off whole frames, logs each query frame's key and queues
 * its reply on an IN buffer. BulkRead drains that buffer. Each call is logged in public fields,
 * and the fault switches are checked on every call; SoftReset clears both buffers but keeps the
 * logs and rawReplies.
 */
#include "FakePrinter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qp40::test {

using platform::UsbResult;

namespace {
// Only trailing spaces go, e.g. "INFO  " becomes "INFO"; an all-space or empty field gives an
// empty string.
std::string Trim(const std::string& s) {
    const size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}
// An empty string counts as not numeric, so a blank length field is never read as zero.
bool AllDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

// ESC and 'P', the name padded to 6 and the parameter to 16, then 8 spaces for an empty length
// field: 2 + 6 + 16 + 8 = 32 bytes; the 33rd byte holds snprintf's terminator.
std::string QueryFrame(const std::string& name, const std::string& param) {
    char frame[33];
    std::snprintf(frame, sizeof frame, "\x1bP%-6s%-16s        ", name.c_str(), param.c_str());
    return std::string(frame, 32);
}

// The header is the body length as 8 decimal digits, e.g. "1000\r" gives "000000051000\r".
std::string Reply(const std::string& body) {
    char header[16];
    std::snprintf(header, sizeof header, "%08zu", body.size());
    return header + body;
}

// The reply is a two-byte big-endian length that counts itself, then the ID text, e.g. a
// 20-character ID gives total 22, bytes 0x00 0x16; it is cut to capacity without error, and length
// is zeroed first so failures report no bytes.
UsbResult FakePrinter::GetDeviceId(unsigned char* buffer, int capacity, int* length) {
    *length = 0;
    if (unplugged) return UsbResult::kNoDevice;
    if (deviceId.empty()) return UsbResult::kError;
    const size_t total = deviceId.size() + 2;
    std::string wire;
    wire += static_cast<char>((total >> 8) & 0xFF);
    wire += static_cast<char>(total & 0xFF);
    wire += deviceId;
    const int n = std::min(capacity, static_cast<int>(wire.size()));
    std::memcpy(buffer, wire.data(), static_cast<size_t>(n));
    *length = n;
    return UsbResult::kOk;
}

UsbResult FakePrinter::SoftReset() {
    if (unplugged) return UsbResult::kNoDevice;
    ++softResets;
    pendingOut_.clear();
    pendingIn_.clear();
    return UsbResult::kOk;
}

// The timeout is logged before any fault check, so even failed calls appear in writeTimeouts;
// refused writes leave writeSizes untouched.
UsbResult FakePrinter::BulkWrite(const unsigned char* data, int length, int* transferred,
                                 unsigned timeoutMs) {
    *transferred = 0;
    writeTimeouts.push_back(timeoutMs);
    if (unplugged) return UsbResult::kNoDevice;
    if (refuseWrites) return UsbResult::kError;
    int accept = length;
    UsbResult result = UsbResult::kOk;
    // A stall uses up one of stallWrites and reports kTimeout, but the partial bytes it accepts
    // are still received and parsed like any others.
    if (stallWrites > 0 && static_cast<size_t>(length) >= stallMinLength) {
        --stallWrites;
        accept = std::min(stallAccept, length);
        result = UsbResult::kTimeout;
    }
    writeSizes.push_back(accept);
    received.append(reinterpret_cast<const char*>(data), static_cast<size_t>(accept));
    pendingOut_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(accept));
    *transferred = accept;
    Parse();
    // The unplug comes after the write is counted, so with unplugAfterWrites 2 writes one and two
    // succeed and the third gets kNoDevice.
    if (unplugAfterWrites >= 0 && static_cast<int>(writeSizes.size()) >= unplugAfterWrites)
        unplugged = true;
    return result;
}

// Takes complete frames off the OUT stream and answers the query frames
// (those without a length field).
void FakePrinter::Parse() {
    // A frame needs its 32-byte header before anything is decided; a shorter remainder waits for
    // the next write.
    while (pendingOut_.size() >= 32) {
        if (pendingOut_[0] != '\x1b' || pendingOut_[1] != 'P') {
            // There is no resynchronisation: a frame without ESC 'P' at its start discards
            // everything pending.
            pendingOut_.clear();
            return;
        }
        const std::string length = pendingOut_.substr(24, 8);
        size_t frameSize = 32;
        // Eight digits give a data frame of 32 + N bytes; eight blanks keep the 32 of a query
        // frame; any other field clears the buffer below.
        if (AllDigits(length)) frameSize += std::stoul(length);
        if (length != std::string(8, ' ') && !AllDigits(length)) {
            pendingOut_.clear();
            return;
        }
        if (pendingOut_.size() < frameSize) return;
        const std::string frame = pendingOut_.substr(0, frameSize);
        pendingOut_.erase(0, frameSize);
        // Frames with a body are consumed without an answer.
        if (frameSize != 32) continue;  // a data frame
        const std::string name = Trim(frame.substr(2, 6));
        const std::string param = Trim(frame.substr(8, 16));
        const std::string key = param.empty() ? name : name + " " + param;
        queries.push_back(key);
        // Queued raw replies take priority over the table, one per query frame; a key with no
        // entry gets nothing, so the next read times out.
        if (!rawReplies.empty()) {
            pendingIn_ += rawReplies.front();
            rawReplies.pop_front();
        } else if (auto it = answers.find(key); it != answers.end()) {
            pendingIn_ += Reply(it->second);
        }
    }
}

// Capacity and timeout are logged before the unplug check, like the write side.
UsbResult FakePrinter::BulkRead(unsigned char* data, int capacity, int* transferred,
                                unsigned timeoutMs) {
    *transferred = 0;
    readSizes.push_back(capacity);
    readTimeouts.push_back(timeoutMs);
    if (unplugged) return UsbResult::kNoDevice;
    // An empty IN buffer reports a timeout, the way a silent printer looks.
    if (pendingIn_.empty()) return UsbResult::kTimeout;
    int n = std::min(capacity, static_cast<int>(pendingIn_.size()));
    // With readPiece 5, a 13-byte reply comes out as 5, 5 and 3 bytes over three reads; the rest
    // stays queued.
    if (readPiece > 0) n = std::min(n, readPiece);
    std::memcpy(data, pendingIn_.data(), static_cast<size_t>(n));
    pendingIn_.erase(0, static_cast<size_t>(n));
    *transferred = n;
    return UsbResult::kOk;
}

}  // namespace qp40::test
