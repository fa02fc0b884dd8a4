// Choice of the instruction set for the pixel loops, and the scalar HSL pair.
#include "ImgLibKernels.h"

#include <atomic>

namespace qp40::imglib::kernels {

namespace {

// One set of function pointers per instruction set, so switching sets is a single pointer store
// and every operation follows it together.
struct KernelTable {
    Isa isa;
    decltype(&baseline::Resize) resize;
    decltype(&baseline::Sharpen) sharpen;
    decltype(&baseline::Saturate) saturate;
    decltype(&baseline::Separate) separate;
    decltype(&baseline::Merge) merge;
};

constexpr KernelTable kBaseline = {Isa::kBaseline,     baseline::Resize,   baseline::Sharpen,
                                   baseline::Saturate, baseline::Separate, baseline::Merge};
#if QP40_IMGLIB_X86
constexpr KernelTable kAvx2 = {Isa::kAvx2,     avx2::Resize,   avx2::Sharpen,
                               avx2::Saturate, avx2::Separate, avx2::Merge};
constexpr KernelTable kAvx512 = {Isa::kAvx512,     avx512::Resize,   avx512::Sharpen,
                                 avx512::Saturate, avx512::Separate, avx512::Merge};
#endif
#if QP40_IMGLIB_NEON
constexpr KernelTable kNeon = {Isa::kNeon,     neon::Resize,   neon::Sharpen,
                               neon::Saturate, neon::Separate, neon::Merge};
#endif

// A set not compiled into this build falls through to the baseline table, so the result is never
// null.
const KernelTable* TableOf(Isa isa) {
    switch (isa) {
#if QP40_IMGLIB_X86
        case Isa::kAvx512:
            return &kAvx512;
        case Isa::kAvx2:
            return &kAvx2;
#else
        case Isa::kAvx512:
        case Isa::kAvx2:
#endif
#if QP40_IMGLIB_NEON
        case Isa::kNeon:
            return &kNeon;
#else
        case Isa::kNeon:
#endif
        case Isa::kBaseline:
            break;
    }
    return &kBaseline;
}

// The preference order is AVX-512, then AVX2, then NEON, then baseline. Only a set that
// IsaSupported reports true for is picked.
const KernelTable* Best() {
    if (IsaSupported(Isa::kAvx512)) return TableOf(Isa::kAvx512);
    if (IsaSupported(Isa::kAvx2)) return TableOf(Isa::kAvx2);
    if (IsaSupported(Isa::kNeon)) return TableOf(Isa::kNeon);
    return &kBaseline;
}

// Null until the first operation or UseIsa call.
std::atomic<const KernelTable*> gActive{nullptr};

// The first call picks Best lazily. Two threads racing here compute the same table from the same
// processor checks, so either store leaves the same pointer.
const KernelTable& Active() {
    const KernelTable* table = gActive.load(std::memory_order_acquire);
    if (!table) {
        table = Best();
        gActive.store(table, std::memory_order_release);
    }
    return *table;
}

}  // namespace

bool IsaSupported(Isa isa) {
#if QP40_IMGLIB_X86
    // __builtin_cpu_init fills the data that __builtin_cpu_supports reads. Calling it each time
    // makes queries correct even before static constructors have run.
    __builtin_cpu_init();
    switch (isa) {
        case Isa::kAvx512:
            // AVX-512 counts as supported only when all five subsets (F, VL, BW, DQ and VBMI) are
            // present.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vbmi");
        case Isa::kAvx2:
            return __builtin_cpu_supports("avx2");
        case Isa::kNeon:
            return false;
        case Isa::kBaseline:
            break;
    }
    // The baseline is always supported on x86.
    return true;
#elif QP40_IMGLIB_NEON
    // Advanced SIMD is part of every arm64 processor.
    return isa == Isa::kBaseline || isa == Isa::kNeon;
#else
    // A build with neither family offers only the baseline.
    return isa == Isa::kBaseline;
#endif
}

void UseIsa(Isa isa) {
    // An unsupported request falls back to the best supported set, not to the baseline. The choice
    // applies to operations started after the store.
    gActive.store(IsaSupported(isa) ? TableOf(isa) : Best(), std::memory_order_release);
}

Isa ActiveIsa() {
    return Active().isa;
}

bool Resize(const uint8_t* src, int32_t width, int32_t height, int64_t rowBytes, uint8_t* dst,
            int32_t newWidth, int32_t newHeight, int64_t newRowBytes, int32_t firstRow,
            int32_t rowCount) {
    // Each wrapper reads the active table at the moment it is called, so a UseIsa between calls
    // changes the kernels of later calls only.
    return Active().resize(src, width, height, rowBytes, dst, newWidth, newHeight, newRowBytes,
                           firstRow, rowCount);
}

bool Sharpen(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes, double n, double c,
             int32_t firstRow, int32_t rowCount, const uint8_t* above, const uint8_t* below) {
    return Active().sharpen(bits, width, height, rowBytes, n, c, firstRow, rowCount, above, below);
}

void Saturate(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes, int32_t order,
              int32_t level) {
    Active().saturate(bits, width, height, rowBytes, order, level);
}

void Separate(const uint8_t* src, int32_t width, int32_t height, int64_t rowBytes,
              uint8_t* const to[3], int64_t planeRowBytes) {
    Active().separate(src, width, height, rowBytes, to, planeRowBytes);
}

void Merge(const uint8_t* const from[3], int64_t planeRowBytes, const uint8_t lut[3][256],
           uint8_t* dst, int32_t width, int32_t height, int64_t rowBytes) {
    Active().merge(from, planeRowBytes, lut, dst, width, height, rowBytes);
}

// L is the mean of the largest and smallest channel, C is their difference (the chroma), and H is
// in degrees. A grey pixel gets H = -1 as a marker.
void RgbToHsl(int r, int g, int b, double* H, double* C, double* L) {
    int mx = r > g ? r : g;
    mx = mx > b ? mx : b;
    int mn = r < g ? r : g;
    mn = mn < b ? mn : b;
    *L = (mx + mn) * 0.5;
    *C = mx - mn;
    // The smallest channel picks the 120-degree sector, with blue tested first on ties. Pure red
    // gives (0 - 255) x 60 / 255 + 60 = 0, and pure green gives 120. The product is an integer and
    // the division is in double.
    if (mx == mn) {
        *H = -1.0;
    } else if (mn == b) {
        *H = ((g - r) * 60) / *C + 60.0;
    } else if (mn == r) {
        *H = ((b - g) * 60) / *C + 180.0;
    } else {
        *H = ((r - b) * 60) / *C + 300.0;
    }
}

void HslToRgb(uint8_t* r, uint8_t* g, uint8_t* b, double H, double C, double L) {
    // A negative H means grey: all three channels get L, truncated.
    if (H < 0.0) {
        *r = *g = *b = uint8_t(int(L));
        return;
    }
    // Half the chroma is clamped so that mx stays at most 255 and mn at least 0. L = 200 and C =
    // 150 give h = 75, clamped to 55, so mx is 255 and mn is 145.
    double h = C * 0.5;
    if (h > L) {
        h = L;
    } else if (h + L > 255.0) {
        h = 255.0 - L;
    }
    double mx = h + L;
    double mn = L - h;
    double span = mx - mn;
    int R, G, B;
    // Each 60-degree sector ramps one channel linearly between mn and mx, and int() truncates
    // every channel.
    if (H < 60.0) {
        R = int(mx), G = int(H / 60.0 * span + mn), B = int(mn);
    } else if (H < 120.0) {
        R = int((120.0 - H) / 60.0 * span + mn), G = int(mx), B = int(mn);
    } else if (H < 180.0) {
        R = int(mn), G = int(mx), B = int((H - 120.0) / 60.0 * span + mn);
    } else if (H < 240.0) {
        R = int(mn), G = int((240.0 - H) / 60.0 * span + mn), B = int(mx);
    } else if (H < 300.0) {
        R = int((H - 240.0) / 60.0 * span + mn), G = int(mn), B = int(mx);
    } else {
        R = int(mx), G = int(mn), B = int((360.0 - H) / 60.0 * span + mn);
    }
    *r = uint8_t(R), *g = uint8_t(G), *b = uint8_t(B);
}

}  // namespace qp40::imglib::kernels
