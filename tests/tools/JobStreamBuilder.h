// Builds QP-40 job streams by hand, byte for byte as the filter writes them,
// for the decoder's and the emulated printer's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceCmd.h"

namespace qp40::testing {

using Bytes = std::vector<uint8_t>;
// Sample of a plane at (column, row in payload order).
using PlaneFill = std::function<uint8_t(uint32_t x, uint32_t row)>;

// One frame built with the protocol library; text payloads as given.
inline Bytes MakeFrame(const char* command, const char* parameter, const void* payload = nullptr,
                       int length = -1) {
    DeviceCmd cmd;
    cmd.MakeCmd(command, parameter, length, payload);
    return Bytes(cmd.data, cmd.data + cmd.len);
}

inline Bytes MakeTextFrame(const char* command, const char* parameter, const std::string& text) {
    return MakeFrame(command, parameter, text.data(), int(text.size()));
}

inline std::string Digits8(long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%08lld", value);
    return text;
}

// A plane payload: 8-bit bottom-up bitmap with grey palette, rows padded to 4.
inline Bytes PlanePayload(uint32_t width, uint32_t height, int dpiY, const PlaneFill& fill) {
    const uint32_t rowBytes = (width + 3) & ~3u;
    const uint32_t n = rowBytes * height;
    Bytes p(1088 + size_t(n), 0);
    p[0] = 'B';
    p[1] = 'M';
    _StoreLE4(&p[2], int(1088 + n));
    _StoreLE4(&p[10], 1088);
    _StoreLE4(&p[14], 40);
    _StoreLE4(&p[18], int(width));
    _StoreLE4(&p[22], int(height));
    _StoreLE2(&p[26], 1);
    _StoreLE2(&p[28], 8);
    _StoreLE4(&p[34], int(n));
    _StoreLE4(&p[38], int(300 * 1000 / 25.4));
    _StoreLE4(&p[42], int(dpiY * 1000 / 25.4));
    _StoreLE4(&p[46], 256);
    _StoreLE4(&p[50], 256);
    for (int i = 0; i < 256; ++i) {
        p[54 + 4 * i] = p[55 + 4 * i] = p[56 + 4 * i] = uint8_t(i);
    }
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = &p[1088 + size_t(r) * rowBytes];
        std::memset(row, 255, rowBytes);
        for (uint32_t x = 0; x < width; ++x) row[x] = fill(x, r);
    }
    return p;
}

inline void Append(Bytes& stream, const Bytes& more) {
    stream.insert(stream.end(), more.begin(), more.end());
}

struct PrintRecipe {
    int mediaCode = 401;
    uint32_t width = 1920;
    uint32_t lines = 1088;  // plane height
    int dpiY = 300;
    long long cutter = 0, overcoat = 0, retry = 1, speed = 0;
    PlaneFill y = [](uint32_t, uint32_t) { return uint8_t(10); };
    PlaneFill m = [](uint32_t, uint32_t) { return uint8_t(20); };
    PlaneFill c = [](uint32_t, uint32_t) { return uint8_t(30); };
};

// The five frames of the job commands and the print itself, in filter order.
inline Bytes MakePrint(const PrintRecipe& s) {
    Bytes out;
    Append(out, MakeTextFrame("CNTRL", "CUTTER", Digits8(s.cutter)));
    Append(out, MakeTextFrame("CNTRL", "OVERCOAT", Digits8(s.overcoat)));
    Append(out, MakeTextFrame("CNTRL", "BUFFCNTRL", Digits8(s.retry)));
    Append(out, MakeTextFrame("CNTRL", "PRINTSPEED", Digits8(s.speed)));
    Append(out, MakeTextFrame("IMAGE", "MULTICUT", Digits8(s.mediaCode)));
    const char* names[3] = {"YPLANE", "MPLANE", "CPLANE"};
    const PlaneFill* fills[3] = {&s.y, &s.m, &s.c};
    for (int p = 0; p < 3; ++p) {
        const Bytes payload = PlanePayload(s.width, s.lines, s.dpiY, *fills[p]);
        Append(out, MakeFrame("IMAGE", names[p], payload.data(), int(payload.size())));
    }
    Append(out, MakeFrame("CNTRL", "START"));
    return out;
}

}  // namespace qp40::testing
