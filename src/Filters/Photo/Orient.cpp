#include "Orient.h"

#include <algorithm>
#include <cstring>

namespace qp40::photo {
namespace {

// Where an output pixel (x, y) comes from: (u, v) = swap ? (y, x) : (x, y),
// then source x = flipX ? W-1-u : u and source y = flipY ? H-1-v : v.
struct Mapping {
    bool swap, flipX, flipY;
};
constexpr Mapping kMappings[9] = {
    {false, false, false},  // (unused)
    {false, false, false},  // 1 upright
    {false, true, false},   // 2 mirrored
    {false, true, true},    // 3 half turn
    {false, false, true},   // 4 mirrored upside down
    {true, false, false},   // 5 transposed
    {true, false, true},    // 6 stored a quarter turn counter-clockwise
    {true, true, true},     // 7 transversed
    {true, true, false},    // 8 stored a quarter turn clockwise
};

// The mapping as a signed permutation matrix: source = M * output + offset.
struct Matrix {
    int a, b, c, d;
    bool operator==(const Matrix&) const = default;
};

Matrix ToMatrix(int o) {
    const Mapping& m = kMappings[o];
    const int sx = m.flipX ? -1 : 1, sy = m.flipY ? -1 : 1;
    return m.swap ? Matrix{0, sx, sy, 0} : Matrix{sx, 0, 0, sy};
}

}  // namespace

/*
 * 'ComposeOrientation()' - Two orientations as one.
 *
 * Output of `then` reads the picture made by `first`, which reads the file:
 * the source matrix is M_first * M_then.
 */
int ComposeOrientation(int first, int then) {
    if (first < 1 || first > 8) first = 1;
    if (then < 1 || then > 8) then = 1;
    const Matrix f = ToMatrix(first), t = ToMatrix(then);
    const Matrix p{f.a * t.a + f.b * t.c, f.a * t.b + f.b * t.d, f.c * t.a + f.d * t.c,
                   f.c * t.b + f.d * t.d};
    for (int o = 1; o <= 8; ++o) {
        if (ToMatrix(o) == p) return o;
    }
    return 1;
}

/*
 * 'ApplyOrientation()' - Remap the picture in tiles.
 *
 * Tiles keep both the rows read and the rows written in cache when a side
 * is walked across.
 */
void ApplyOrientation(RgbImage& image, int orientation) {
    if (orientation <= 1 || orientation > 8) return;
    const Mapping m = kMappings[orientation];
    const int w = image.width, h = image.height;
    const int ow = m.swap ? h : w, oh = m.swap ? w : h;
    Samples out(static_cast<size_t>(ow) * oh * 3);
    constexpr int kTile = 64;
    for (int y0 = 0; y0 < oh; y0 += kTile) {
        const int y1 = std::min(oh, y0 + kTile);
        for (int x0 = 0; x0 < ow; x0 += kTile) {
            const int x1 = std::min(ow, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                uint8_t* dst = out.data() + (static_cast<size_t>(y) * ow + x0) * 3;
                for (int x = x0; x < x1; ++x, dst += 3) {
                    const int u = m.swap ? y : x, v = m.swap ? x : y;
                    const int sx = m.flipX ? w - 1 - u : u, sy = m.flipY ? h - 1 - v : v;
                    std::memcpy(dst, image.pixels.data() + (static_cast<size_t>(sy) * w + sx) * 3, 3);
                }
            }
        }
    }
    image.pixels = std::move(out);
    image.width = ow;
    image.height = oh;
}

}  // namespace qp40::photo
