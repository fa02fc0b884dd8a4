// Command frames: every message the host sends to the printer.
//
// A frame is a 32-byte ASCII header followed by an optional payload:
//   offset 0   ESC (0x1B)
//   offset 1   'P'
//   offset 2   command name, 6 bytes, left-aligned, space padded
//   offset 8   parameter name, 16 bytes, left-aligned, space padded
//   offset 24  payload length as "%08d", or 8 spaces when there is none
//   offset 32  payload bytes as supplied
// There is no terminator or checksum. The filter writes frames to standard
// output, the status daemon to the printer's bulk-out pipe.
#pragma once

#include <cstdint>

// Result codes shared by the protocol and the daemon's transport.
enum {
    kProtoOk = 0,
    kProtoPlatformError = 1,  // the platform refused a USB operation
    kProtoNoMemory = 2,
    kProtoInvalid = 3,  // invalid argument or invalid printer data
};

inline constexpr int kFrameHeaderSize = 32;
inline constexpr int kFrameMaxPayload = 99999999;  // the length field holds eight digits

class DeviceCmd {
public:
    DeviceCmd() = default;
    ~DeviceCmd() { Free(); }
    DeviceCmd(const DeviceCmd&) = delete;
    DeviceCmd& operator=(const DeviceCmd&) = delete;

    // Builds one complete frame, discarding any frame held before. The
    // parameter may be null. A payload is attached only when dataLen > 0 and
    // payload is non-null. Returns 0, 2 (out of memory) or 3 (a name or the
    // length does not fit, or a payload without a parameter); on failure the
    // object is empty (len 0), so writing it sends nothing.
    int MakeCmd(const char* command, const char* parameter, int dataLen, const void* payload);

    // Releases the frame; always 0.
    int Free();

    // The frame: len bytes (32 + payload). The buffer holds two more zero
    // bytes, so a text-only frame is also a NUL-terminated string.
    unsigned char* data = nullptr;
    int32_t len = 0;

private:
    int Fail(int code);
};

// The decimal value of the first count characters of text, read as atoi
// does. A count outside 0..511 (or a null text) gives -1.
int _TextToInt(const char* text, int count);

// Little-endian stores of the low 16 / 32 bits of value; dest need not be aligned.
void _StoreLE2(void* dest, int value);
void _StoreLE4(void* dest, int value);
