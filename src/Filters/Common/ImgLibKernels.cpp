// Pixel loops of the image library.
#include "ImgLibKernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ImgLib_LinuxDef.h"

namespace qp40::imglib::kernels {

namespace {

// Cubic convolution weight (parameter -1) at signed distance d; 0 beyond 2.
double CubicWeight(double d) {
    double t = std::fabs(d);
    if (t <= 1.0) return t * d * d + (1.0 - 2.0 * t * t);
    if (t <= 2.0) return (-t * t) * t + ((5.0 * t) * t + (-8.0 * t + 4.0));
    return 0.0;
}

}  // namespace

bool Resize(const uint8_t* src, int32_t width, int32_t height, int64_t rowBytes, uint8_t* dst,
            int32_t newWidth, int32_t newHeight, int64_t newRowBytes) {
    size_t count = size_t(height) * size_t(newWidth) * 3;
    HGLOBAL block = GlobalAlloc(0, count * sizeof(double));
    if (!block) return false;
    auto* mid = static_cast<double*>(GlobalLock(block));
    double scaleX = double(width) / double(newWidth);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = src + y * rowBytes;
        for (int32_t x = 0; x < newWidth; ++x) {
            double p = scaleX * x;
            int64_t c = static_cast<int64_t>(p);
            double sum[3] = {0.0, 0.0, 0.0};
            for (int64_t k = c - 1; k <= c + 2; ++k) {
                double d = double(k) - p;
                if (std::fabs(d) > 2.0) continue;
                double w = CubicWeight(d);
                int64_t col = (k >= 0 && k < width) ? k : c;
                for (int s = 0; s < 3; ++s) sum[s] += row[3 * col + s] * w;
            }
            double* o = mid + (size_t(y) * newWidth + x) * 3;
            o[0] = sum[0], o[1] = sum[1], o[2] = sum[2];
        }
    }
    double scaleY = double(height) / double(newHeight);
    for (int32_t y = 0; y < newHeight; ++y) {
        double p = scaleY * y;
        int64_t c = static_cast<int64_t>(p);
        uint8_t* out = dst + y * newRowBytes;
        for (int32_t x = 0; x < newWidth; ++x) {
            double sum[3] = {0.0, 0.0, 0.0};
            for (int64_t k = c - 1; k <= c + 2; ++k) {
                double d = double(k) - p;
                if (std::fabs(d) > 2.0) continue;
                double w = CubicWeight(d);
                int64_t r = (k >= 0 && k < height) ? k : c;
                const double* in = mid + (size_t(r) * newWidth + x) * 3;
                for (int s = 0; s < 3; ++s) sum[s] += in[s] * w;
            }
            for (int s = 0; s < 3; ++s) {
                double v = sum[s];
                out[3 * x + s] = v > 255.0 ? 255 : v < 0.0 ? 0 : uint8_t(int64_t(v + 0.5));
            }
        }
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return true;
}

bool Sharpen(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes, double n, double c) {
    size_t size = size_t(rowBytes) * size_t(height);
    HGLOBAL block = GlobalAlloc(0, size);
    if (!block) return false;
    auto* copy = static_cast<uint8_t*>(GlobalLock(block));
    CopyMemory(copy, bits, size);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int s = 0; s < 3; ++s) {
                double sum = 0.0;
                for (int dy = -1; dy <= 1; ++dy) {
                    int32_t yy = (y + dy < 0 || y + dy >= height) ? y : y + dy;
                    for (int dx = -1; dx <= 1; ++dx) {
                        int32_t xx = (x + dx < 0 || x + dx >= width) ? x : x + dx;
                        double w = (dx == 0 && dy == 0) ? c : n;
                        double prod = w * copy[yy * rowBytes + 3 * xx + s];
                        sum = sum + prod;
                    }
                }
                int64_t v = int64_t(sum);
                bits[y * rowBytes + 3 * x + s] = v >= 256 ? 255 : v <= 0 ? 0 : uint8_t(v);
            }
        }
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return true;
}

void RgbToHsl(int r, int g, int b, double* H, double* C, double* L) {
    int mx = std::max(r, std::max(g, b));
    int mn = std::min(r, std::min(g, b));
    *L = (mx + mn) * 0.5;
    *C = mx - mn;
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
    if (H < 0.0) {
        *r = *g = *b = uint8_t(int(L));
        return;
    }
    double h = C * 0.5;
    if (h > L) {
        h = L;
    } else if (h + L > 255.0) {
        h = 255.0 - L;
    }
    double mx = h + L;
    double mn = L - h;
    double span = mx - mn;
    if (H < 60.0) {
        *r = uint8_t(int(mx)), *g = uint8_t(int(H / 60.0 * span + mn)), *b = uint8_t(int(mn));
    } else if (H < 120.0) {
        *r = uint8_t(int((120.0 - H) / 60.0 * span + mn)), *g = uint8_t(int(mx)),
        *b = uint8_t(int(mn));
    } else if (H < 180.0) {
        *r = uint8_t(int(mn)), *g = uint8_t(int(mx)),
        *b = uint8_t(int((H - 120.0) / 60.0 * span + mn));
    } else if (H < 240.0) {
        *r = uint8_t(int(mn)), *g = uint8_t(int((240.0 - H) / 60.0 * span + mn)),
        *b = uint8_t(int(mx));
    } else if (H < 300.0) {
        *r = uint8_t(int((H - 240.0) / 60.0 * span + mn)), *g = uint8_t(int(mn)),
        *b = uint8_t(int(mx));
    } else {
        *r = uint8_t(int(mx)), *g = uint8_t(int(mn)),
        *b = uint8_t(int((360.0 - H) / 60.0 * span + mn));
    }
}

void Saturate(uint8_t* bits, int32_t width, int32_t height, int64_t rowBytes, int32_t order,
              int32_t level) {
    int ri = order == 0 ? 0 : 2;
    int bi = 2 - ri;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* px = bits + y * rowBytes;
        for (int32_t x = 0; x < width; ++x, px += 3) {
            double H, C, L;
            RgbToHsl(px[ri], px[1], px[bi], &H, &C, &L);
            double C2 = (C * level) / 1000.0 + C;
            C2 = std::clamp(C2, 0.0, 255.0);
            HslToRgb(&px[ri], &px[1], &px[bi], H, C2, L);
        }
    }
}

void Separate(const uint8_t* src, int32_t width, int32_t height, int64_t rowBytes,
              uint8_t* const to[3], int64_t planeRowBytes) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* px = src + y * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            for (int s = 0; s < 3; ++s) to[s][y * planeRowBytes + x] = px[3 * x + s];
        }
    }
}

void Merge(const uint8_t* const from[3], int64_t planeRowBytes, const uint8_t lut[3][256],
           uint8_t* dst, int32_t width, int32_t height, int64_t rowBytes) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* px = dst + y * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            for (int s = 0; s < 3; ++s) px[3 * x + s] = lut[s][from[s][y * planeRowBytes + x]];
        }
    }
}

}  // namespace qp40::imglib::kernels
