// Reference pixel operations: one statement per step of the description.
#include "ImgLibReference.h"

#include <cmath>
#include <cstdlib>

#include "ImgLib.h"

namespace qp40::imglib::reference {

// The bytes start at zero, and each row is padded like the library's 24-bit rows.
Picture::Picture(int32_t w, int32_t h)
    : width(w), height(h), rowBytes(RowBytes24(w)), bytes(size_t(rowBytes * h), 0) {}

int64_t RowBytes24(int32_t width) {
    // For example, width 5 gives (120 + 31) / 32 = 4 words, or 16 bytes.
    return ((int64_t(width) * 24 + 31) / 32) * 4;
}

namespace {

// Weight of a tap at signed distance d; has = false when the tap is skipped.
double Weight(double d, bool& has) {
    // This is the cubic kernel with a = -1: t^3 - 2t^2 + 1 up to distance 1, and -t^3 + 5t^2 - 8t
    // + 4 up to distance 2. At t = 0 the weight is 1, and at t = 1 and t = 2 it is 0, while has
    // stays true. The grouping is kept as written, because reordering changes the double rounding
    // and the comparison is exact.
    double t = std::fabs(d);
    has = true;
    if (t <= 1.0) return t * d * d + (1 - 2 * t * t);
    if (t <= 2.0) return (-t * t) * t + ((5 * t) * t + (-8 * t + 4));
    has = false;
    return 0.0;
}

}  // namespace

Picture Resize(const Picture& src, int32_t newWidth, int32_t newHeight) {
    // Intermediate: source height x new width pixels of three doubles, zeroed.
    std::vector<double> mid(size_t(src.height) * newWidth * 3, 0.0);
    // The horizontal pass keeps unrounded doubles. Only the vertical pass rounds and clamps.
    double scaleX = double(src.width) / double(newWidth);
    for (int32_t y = 0; y < src.height; ++y) {
        for (int32_t x = 0; x < newWidth; ++x) {
            // p is scale * x without any centring. For width 4 resized to 8, x = 3 gives p = 1.5,
            // c = 1, and taps 0 to 3 at distances -1.5, -0.5, 0.5 and 1.5. At a whole-number p,
            // only the tap at distance 0 has a nonzero weight.
            double p = scaleX * x;
            long c = long(p);
            double sum[3] = {0, 0, 0};
            for (long k = c - 1; k <= c + 2; ++k) {
                double d = k - p;
                bool has;
                double w = Weight(d, has);
                if (!has) continue;
                // A tap outside the picture reads column c, not the nearest edge column.
                long col = (k >= 0 && k < src.width) ? k : c;
                for (int s = 0; s < 3; ++s) sum[s] += src.At(int32_t(col), y, s) * w;
            }
            for (int s = 0; s < 3; ++s) mid[(size_t(y) * newWidth + x) * 3 + s] = sum[s];
        }
    }
    Picture out(newWidth, newHeight);
    double scaleY = double(src.height) / double(newHeight);
    for (int32_t y = 0; y < newHeight; ++y) {
        double p = scaleY * y;
        long c = long(p);
        for (int32_t x = 0; x < newWidth; ++x) {
            double sum[3] = {0, 0, 0};
            for (long k = c - 1; k <= c + 2; ++k) {
                double d = k - p;
                bool has;
                double w = Weight(d, has);
                if (!has) continue;
                // In the same way, rows outside the picture read row c of the intermediate.
                long row = (k >= 0 && k < src.height) ? k : c;
                for (int s = 0; s < 3; ++s) sum[s] += mid[(size_t(row) * newWidth + x) * 3 + s] * w;
            }
            for (int s = 0; s < 3; ++s) {
                uint8_t v;
                if (sum[s] > 255) {
                    v = 255;
                } else if (sum[s] < 0) {
                    v = 0;
                } else {
                    // In-range sums are rounded half up. For example, 127.5 becomes 128.
                    v = uint8_t(long(sum[s] + 0.5));
                }
                out.At(x, y, s) = v;
            }
        }
    }
    return out;
}

double SharpenFactor(int32_t level) {
    // -1000 is handled before the table. Otherwise the entries must be sorted by ascending level,
    // since the first entry whose level is larger than the requested one ends the search.
    if (level == -1000) return -1.0;
    for (int i = 1; i < kKTableSize; ++i) {
        if (KTable[i].level == level) return KTable[i].k;
        if (KTable[i].level > level) {
            double L0 = KTable[i - 1].level, k0 = KTable[i - 1].k;
            double L1 = KTable[i].level, k1 = KTable[i].k;
            // Linear interpolation between the two neighbouring entries. A level past the last
            // entry falls through and returns 0.
            return (level - L0) * (k1 - k0) / (L1 - L0) + k0;
        }
    }
    return 0.0;
}

Picture Sharpen(const Picture& src, int32_t level) {
    const Picture copy = src;
    Picture out = src;
    double k = SharpenFactor(level);
    // The eight neighbours weigh -k/9 each and the centre weighs 8k/9 + 1, so the weights add up
    // to 1 and a flat picture stays flat.
    double n = k / -9;
    double c = (k * 8) / 9 + 1;
    for (int32_t y = 0; y < src.height; ++y) {
        for (int32_t x = 0; x < src.width; ++x) {
            for (int s = 0; s < 3; ++s) {
                double sum = 0;
                for (int32_t yy = y - 1; yy <= y + 1; ++yy) {
                    for (int32_t xx = x - 1; xx <= x + 1; ++xx) {
                        // Each axis is handled on its own: an out-of-range row is replaced by the
                        // centre's row, and an out-of-range column by the centre's column.
                        int32_t ry = (yy < 0 || yy >= src.height) ? y : yy;
                        int32_t rx = (xx < 0 || xx >= src.width) ? x : xx;
                        double w = (yy == y && xx == x) ? c : n;
                        volatile double product = copy.At(rx, ry, s) * w;  // rounded on its own
                        sum += product;
                    }
                }
                // The sum is truncated, not rounded, so -0.7 becomes 0 and 255.9 becomes 255. The
                // sum is then clamped to 0..255.
                long v = long(sum);
                if (v >= 256) v = 255;
                if (v <= 0) v = 0;
                out.At(x, y, s) = uint8_t(v);
            }
        }
    }
    return out;
}

void RgbToHsl(int r, int g, int b, double& H, double& C, double& L) {
    int max = r, min = r;
    if (g > max) max = g;
    if (b > max) max = b;
    if (g < min) min = g;
    if (b < min) min = b;
    // L is the midpoint of max and min, and C is the range. A grey pixel gets H = -1.
    L = (max + min) * 0.5;
    C = max - min;
    if (max == min) {
        H = -1;
    } else if (min == b) {
        H = ((g - r) * 60) / C + 60;
    } else if (min == r) {
        H = ((b - g) * 60) / C + 180;
    } else {
        H = ((r - b) * 60) / C + 300;
    }
}

void HslToRgb(uint8_t& r, uint8_t& g, uint8_t& b, double H, double C, double L) {
    if (H < 0) {
        // A grey pixel becomes L truncated in all three samples.
        r = g = b = uint8_t(long(L));
        return;
    }
    // Half the chroma is limited so that mx stays at most 255 and mn at least 0.
    double h = C * 0.5;
    if (h > L) {
        h = L;
    } else if (h + L > 255) {
        h = 255 - L;
    }
    double mx = h + L, mn = L - h, span = mx - mn;
    long R, G, B;
    if (H < 60) {
        // Each sector ramps one sample between mn and mx, and every result is truncated.
        R = long(mx), G = long(H / 60 * span + mn), B = long(mn);
    } else if (H < 120) {
        R = long((120 - H) / 60 * span + mn), G = long(mx), B = long(mn);
    } else if (H < 180) {
        R = long(mn), G = long(mx), B = long((H - 120) / 60 * span + mn);
    } else if (H < 240) {
        R = long(mn), G = long((240 - H) / 60 * span + mn), B = long(mx);
    } else if (H < 300) {
        R = long((H - 240) / 60 * span + mn), G = long(mn), B = long(mx);
    } else {
        R = long(mx), G = long(mn), B = long((360 - H) / 60 * span + mn);
    }
    r = uint8_t(R), g = uint8_t(G), b = uint8_t(B);
}

Picture Saturate(const Picture& src, int32_t channelOrder, int32_t level) {
    Picture out = src;
    // Order 0 keeps red at sample index 0, and any other order puts it at index 2. Green is always
    // at index 1.
    int ri = channelOrder == 0 ? 0 : 2, bi = channelOrder == 0 ? 2 : 0;
    for (int32_t y = 0; y < src.height; ++y) {
        for (int32_t x = 0; x < src.width; ++x) {
            double H, C, L;
            RgbToHsl(src.At(x, y, ri), src.At(x, y, 1), src.At(x, y, bi), H, C, L);
            // Level -1000 gives a chroma of 0, so mx = mn = L and the pixel turns grey. For
            // example, (200,100,100) at level 1000 has L = 150, C = 100 and H = 0. C2 is 200 and h
            // is 100, so mx = 250 and mn = 50, giving (250,50,50).
            double C2 = (C * level) / 1000 + C;
            if (C2 < 0) C2 = 0;
            if (C2 > 255) C2 = 255;
            HslToRgb(out.At(x, y, ri), out.At(x, y, 1), out.At(x, y, bi), H, C2, L);
        }
    }
    return out;
}

std::vector<uint8_t> GammaTable(uint32_t gamma) {
    std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; ++i) {
        // The exponent is 100 / gamma, so a gamma of 100 leaves values unchanged. For example,
        // gamma 200 maps 64 to sqrt(64/255) * 255 + 0.5 = 128.25, which becomes 128.
        long v = long(std::pow(i / 255.0, 100.0 / gamma) * 255.0 + 0.5);
        t[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
}

std::vector<uint8_t> IntensityTable(int32_t level) {
    double r = level >= 0 ? 0.5 : -0.5;
    // The half added is signed, so the offset rounds away from zero, and long truncates toward
    // zero. For example, level 640 gives 162.88 + 0.4286 + 0.5, truncated to 163, and level -777
    // gives -197.7465 + 0.4286 - 0.5, truncated to -197.
    long o = long(level * 0.2545 + 0.4286 + r);
    std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; ++i) {
        long v = i + o;
        t[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
}

std::vector<uint8_t> ContrastTable(int32_t level) {
    double f = std::exp(level * 0.0007);
    std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; ++i) {
        // Contrast scales distances from 64, the value it keeps fixed. For example, level 13 gives
        // f of about 1.00914, so 255 maps to 191 * f, about 192.7, which is truncated to 192. That
        // is more than 191, so the result clamps to 255.
        long v = long((i - 64) * f);
        t[i] = uint8_t(v < -64 ? 0 : v > 191 ? 255 : v + 64);
    }
    return t;
}

}  // namespace qp40::imglib::reference
