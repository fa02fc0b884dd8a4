// Runs one pixel loop of the image library a given number of times on a
// small photo-like picture, so an emulator can count the instructions it
// takes (docs/performance.md): the difference between two repeat counts is
// the loop's own share, free of start-up. icc and matrix run the ICC
// table step (tetrahedral CLUT, matrix-shaper) over the picture in place.
// sharpen uses level 950's weights (n = -0.25, c = 3, exact in integers),
// sharpen650 level 650's (not). The ISA "reference" runs the one pixel at a
// time reference of the tests (ImgLibReference.cpp) instead, for resize,
// sharpen and saturate: the count of a plain scalar loop of the formula.
//
//   qp40-kernel-insns KERNEL baseline|neon|avx2|avx512|reference REPEATS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "IccLut.h"
#include "ImgLibKernels.h"
#include "ImgLibReference.h"

namespace {

namespace kernels = qp40::imglib::kernels;

constexpr int32_t kWidth = 64, kHeight = 48;
constexpr int64_t kRowBytes = (3 * kWidth + 3) / 4 * 4;

// Smooth gradients with a little pattern, like a photo's detail.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> bits(kRowBytes * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint8_t* px = &bits[y * kRowBytes + 3 * x];
            px[0] = uint8_t(4 * x + (y & 7));
            px[1] = uint8_t(5 * y + (x & 3) * 9);
            px[2] = uint8_t((x * y) & 0xFF);
        }
    }
    return bits;
}

// A 17-point CLUT of a gentle colour mix, with LittleCMS's lookups of an
// 8-bit input (its fixed-point domain, the last node without a step).
qp40::icc::Rgb8Lut TetraTables() {
    qp40::icc::Rgb8Lut t;
    t.kind = qp40::icc::LutKind::kTetrahedral;
    const uint32_t n = 17;
    t.gridPoints = n;
    for (int c = 0; c < 3; ++c) {
        const uint32_t stride = 3 * (c == 0 ? n * n : c == 1 ? n : 1);
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t in = v * 257, scaled = in * (n - 1);
            const uint32_t fixed = scaled + (scaled + 0x7fff) / 0xffff;
            t.base[c][v] = stride * (fixed >> 16);
            t.frac[c][v] = fixed & 0xFFFFu;
            t.step[c][v] = in == 0xFFFF ? 0 : stride;
        }
    }
    for (uint32_t x = 0; x < n; ++x) {
        for (uint32_t y = 0; y < n; ++y) {
            for (uint32_t z = 0; z < n; ++z) {
                const uint32_t k = 65535 / (n - 1);
                t.clut.push_back(static_cast<uint16_t>((14 * x + y + z) * k / 16));
                t.clut.push_back(static_cast<uint16_t>((x + 13 * y + 2 * z) * k / 16));
                t.clut.push_back(static_cast<uint16_t>((2 * y + 14 * z) * k / 16));
            }
        }
    }
    return t;
}

// A matrix-shaper: linear shapers, a matrix that mixes a little.
qp40::icc::Rgb8Lut MatrixTables() {
    qp40::icc::Rgb8Lut t;
    t.kind = qp40::icc::LutKind::kMatrixShaper;
    const int32_t m[3][3] = {{14000, 2000, 384}, {1000, 15000, 384}, {300, 1000, 15084}};
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) t.shaper1[c][v] = (v * 16384 + 127) / 255;
        for (int j = 0; j < 3; ++j) t.matrix[c][j] = m[c][j];
        for (int l = 0; l <= 16384; ++l) t.shaper2[c][l] = static_cast<uint8_t>(l * 255 / 16384);
    }
    return t;
}

bool ParseIsa(const char* name, kernels::Isa* isa) {
    const struct {
        const char* name;
        kernels::Isa isa;
    } kIsas[] = {{"baseline", kernels::Isa::kBaseline},
                 {"neon", kernels::Isa::kNeon},
                 {"avx2", kernels::Isa::kAvx2},
                 {"avx512", kernels::Isa::kAvx512}};
    for (const auto& entry : kIsas) {
        if (std::strcmp(entry.name, name) == 0) {
            *isa = entry.isa;
            return kernels::IsaSupported(entry.isa);
        }
    }
    return false;
}

}  // namespace

// The reference's run of a kernel on the picture; false for a kernel it
// does not have.
bool RunReference(const char* kernel, const std::vector<uint8_t>& bits, int repeats) {
    namespace ref = qp40::imglib::reference;
    ref::Picture pic(kWidth, kHeight);
    pic.bytes = bits;
    unsigned sum = 0;
    for (int i = 0; i < repeats; ++i) {
        ref::Picture out;
        if (std::strcmp(kernel, "resize") == 0) {
            out = ref::Resize(pic, 96, 72);
        } else if (std::strcmp(kernel, "sharpen") == 0) {
            out = ref::Sharpen(pic, 950);
        } else if (std::strcmp(kernel, "sharpen650") == 0) {
            out = ref::Sharpen(pic, 650);
        } else if (std::strcmp(kernel, "saturate") == 0) {
            out = ref::Saturate(pic, 0, 400);
        } else {
            return false;
        }
        for (uint8_t b : out.bytes) sum += b;
    }
    std::printf("%u\n", sum);
    return true;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[2], "reference") == 0) {
        return RunReference(argv[1], Picture(), std::atoi(argv[3])) ? 0 : 2;
    }
    kernels::Isa isa;
    if (argc != 4 || !ParseIsa(argv[2], &isa)) {
        std::fprintf(stderr, "usage: %s resize|sharpen|sharpen650|saturate|icc|matrix ISA REPEATS (ISA run here)\n",
                     argv[0]);
        return 2;
    }
    kernels::UseIsa(isa);
    const int repeats = std::atoi(argv[3]);
    std::vector<uint8_t> bits = Picture();
    constexpr int32_t kNewWidth = 96, kNewHeight = 72;
    constexpr int64_t kNewRowBytes = (3 * kNewWidth + 3) / 4 * 4;
    std::vector<uint8_t> out(kNewRowBytes * kNewHeight);
    std::optional<qp40::icc::Rgb8Converter> icc;
    if (std::strcmp(argv[1], "icc") == 0) icc.emplace(TetraTables());
    if (std::strcmp(argv[1], "matrix") == 0) icc.emplace(MatrixTables());
    for (int i = 0; i < repeats; ++i) {
        if (icc) {
            icc->ConvertRows(bits.data(), kRowBytes, bits.data(), kRowBytes, kWidth, kHeight);
            continue;
        }
        if (std::strcmp(argv[1], "resize") == 0) {
            kernels::Resize(bits.data(), kWidth, kHeight, kRowBytes, out.data(), kNewWidth,
                            kNewHeight, kNewRowBytes, 0, kNewHeight);
        } else if (std::strcmp(argv[1], "sharpen") == 0) {
            kernels::Sharpen(bits.data(), kWidth, kHeight, kRowBytes, -0.25, 3.0, 0, kHeight,
                             nullptr, nullptr);
        } else if (std::strcmp(argv[1], "sharpen650") == 0) {
            // Level 650's weights, formed as the library forms them.
            const double k = 0.365;
            kernels::Sharpen(bits.data(), kWidth, kHeight, kRowBytes, k / -9.0, k * 8.0 / 9.0 + 1.0,
                             0, kHeight, nullptr, nullptr);
        } else if (std::strcmp(argv[1], "saturate") == 0) {
            kernels::Saturate(bits.data(), kWidth, kHeight, kRowBytes, 0, 400);
        } else {
            return 2;
        }
    }
    // The result is printed so no loop can be left out.
    unsigned sum = 0;
    for (uint8_t b : bits) sum += b;
    for (uint8_t b : out) sum += b;
    std::printf("%u\n", sum);
    return 0;
}
