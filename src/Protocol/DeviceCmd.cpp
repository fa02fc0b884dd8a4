/*
 * Builds the host's command frames in a heap buffer that DeviceCmd owns, plus small helpers for
 * reading decimal text and storing little-endian integers. MakeCmd first drops any frame it held,
 * checks the length, then allocates header plus payload plus two zero bytes, fills the header with
 * spaces and writes ESC 'P', the names, the length digits and the payload in turn. Every refusal
 * goes through Fail, so a failed call leaves len 0.
 */
#include "DeviceCmd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kCommandOffset = 2;
constexpr int kCommandWidth = 6;
constexpr int kParameterOffset = 8;
constexpr int kParameterWidth = 16;
// The length field fills bytes 24 to 31, so the payload starts right after it at kFrameHeaderSize.
constexpr int kLengthOffset = 24;
}  // namespace

// Empties the object and returns code: a frame that could not be built is never sent.
int DeviceCmd::Fail(int code) {
    Free();
    return code;
}

int DeviceCmd::Free() {
    std::free(data);
    data = nullptr;
    len = 0;
    return kProtoOk;
}

int DeviceCmd::MakeCmd(const char* command, const char* parameter, int dataLen,
                       const void* payload) {
    Free();
    const bool hasPayload = dataLen > 0 && payload != nullptr;
    // Refuse a length the eight-digit field cannot hold before allocating:
    // 32 + dataLen would otherwise overflow for the largest ints.
    if (hasPayload && dataLen > kFrameMaxPayload) return Fail(kProtoInvalid);
    if (command == nullptr) return Fail(kProtoInvalid);

    // For example, dataLen 5 gives frameLen 37 and a 39-byte buffer.
    const int frameLen = kFrameHeaderSize + (hasPayload ? dataLen : 0);
    data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(frameLen) + 2));
    if (data == nullptr) return Fail(kProtoNoMemory);
    len = frameLen;
    // The spaces are the padding of both names, and they stay as the blank length field of a frame
    // without payload.
    std::memset(data, ' ', static_cast<size_t>(frameLen));
    data[frameLen] = 0;
    data[frameLen + 1] = 0;
    data[0] = 0x1B;
    data[1] = 'P';

    const size_t commandLen = std::strlen(command);
    if (commandLen > kCommandWidth) return Fail(kProtoInvalid);
    std::memcpy(data + kCommandOffset, command, commandLen);

    if (parameter != nullptr) {
        const size_t parameterLen = std::strlen(parameter);
        if (parameterLen > kParameterWidth) return Fail(kProtoInvalid);
        std::memcpy(data + kParameterOffset, parameter, parameterLen);
    }
    if (!hasPayload) return kProtoOk;
    if (parameter == nullptr) return Fail(kProtoInvalid);  // a payload needs a parameter name

    char digits[16];
    // kFrameMaxPayload keeps the number to eight digits: 1234 becomes "00001234".
    std::snprintf(digits, sizeof digits, "%08d", dataLen);
    std::memcpy(data + kLengthOffset, digits, 8);
    std::memcpy(data + kFrameHeaderSize, payload, static_cast<size_t>(dataLen));
    return kProtoOk;
}

int _TextToInt(const char* text, int count) {
    char local[512];
    // The unsigned cast turns a negative count such as -1 into a huge value, so one comparison
    // rejects both ends of the range.
    if (static_cast<unsigned>(count) > 511u || text == nullptr) return -1;
    // Copy up to count characters but never past the text's own end.
    const size_t n = strnlen(text, static_cast<size_t>(count));
    std::memcpy(local, text, n);
    local[n] = '\0';
    return std::atoi(local);
}

void _StoreLE2(void* dest, int value) {
    auto* p = static_cast<unsigned char*>(dest);
    // Shifting the unsigned copy is defined for negative values too: -1 stores FF FF.
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void _StoreLE4(void* dest, int value) {
    auto* p = static_cast<unsigned char*>(dest);
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
