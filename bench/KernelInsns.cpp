// Runs one pixel loop of the image library a given number of times on a
// small photo-like picture, so an emulator can count the instructions it
// takes (docs/performance.md): the difference between two repeat counts is
// the loop's own share, free of start-up.
//
//   qp40-kernel-insns resize|sharpen|saturate baseline|neon|avx2|avx512 REPEATS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ImgLibKernels.h"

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

int main(int argc, char** argv) {
    kernels::Isa isa;
    if (argc != 4 || !ParseIsa(argv[2], &isa)) {
        std::fprintf(stderr, "usage: %s resize|sharpen|saturate ISA REPEATS (ISA run here)\n",
                     argv[0]);
        return 2;
    }
    kernels::UseIsa(isa);
    const int repeats = std::atoi(argv[3]);
    std::vector<uint8_t> bits = Picture();
    constexpr int32_t kNewWidth = 96, kNewHeight = 72;
    constexpr int64_t kNewRowBytes = (3 * kNewWidth + 3) / 4 * 4;
    std::vector<uint8_t> out(kNewRowBytes * kNewHeight);
    for (int i = 0; i < repeats; ++i) {
        if (std::strcmp(argv[1], "resize") == 0) {
            kernels::Resize(bits.data(), kWidth, kHeight, kRowBytes, out.data(), kNewWidth,
                            kNewHeight, kNewRowBytes, 0, kNewHeight);
        } else if (std::strcmp(argv[1], "sharpen") == 0) {
            kernels::Sharpen(bits.data(), kWidth, kHeight, kRowBytes, -0.25, 3.0, 0, kHeight,
                             nullptr, nullptr);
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
