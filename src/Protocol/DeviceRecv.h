// Response frames: what the printer answers on its bulk-in pipe.
//
// Wire format: eight ASCII digits of body length N, then N body bytes: an
// optional echo text and the answer text, which ends at the first carriage
// return. DeviceRecv owns the receive buffer of one answer, validates it and
// extracts the answer text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DeviceCmd.h"

inline constexpr int kResponseHeaderSize = 8;
inline constexpr int kVariableAnswer = -1;
inline constexpr int kVariableWindow = 4096;

class DeviceRecv {
public:
    // dataLength: -1 variable-length answer, N > 0 at most N body bytes,
    // 0 no answer expected. echo: text the body must start with, or null.
    DeviceRecv(int dataLength, const char* echo);
    // Releasing on destruction as well keeps an early return from leaking;
    // Free stays the documented way to let go of the buffer.
    ~DeviceRecv() { Free(); }
    DeviceRecv(const DeviceRecv&) = delete;
    DeviceRecv& operator=(const DeviceRecv&) = delete;

    // The window W: bytes that belong to the answer (4096, N + 8 or 0).
    int GetBufferLength() const;
    // Allocates W + 2 zero-filled bytes, releasing any previous buffer.
    // 0 on success (nothing is allocated for dataLength 0), 2 out of memory.
    int Alloc();
    // Releases the buffer; always 0.
    int Free();
    // 0 when the received bytes form a well-formed answer, 3 when not.
    int CheckData() const;
    // Copies the answer text, NUL-terminated, into dest of destSize bytes.
    // A text longer than destSize - 1 bytes is cut to fit: the destination
    // is never written past its end. 3 for a null or zero-sized
    // destination, otherwise 0 (also for an empty text).
    int GetEffectiveDataAsString(char* dest, size_t destSize) const;

    unsigned char* buffer = nullptr;
    int32_t dataLength;
    // Holds a parameter name of 16 characters with room to spare; a longer
    // echo text is cut.
    char expectedEcho[32];

private:
    size_t EchoLength() const;
};
