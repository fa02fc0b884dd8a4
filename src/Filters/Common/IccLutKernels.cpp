// The plain loops of the ICC tables: one pixel at a time, the reference
// for the vector loops and their tail.
#include "IccLutKernels.h"

namespace qp40::icc::kernels {

namespace {

uint8_t From16To8(uint32_t w) {
    return static_cast<uint8_t>(((w * 65281u + 8388608u) >> 24) & 0xFFu);
}

// Node value of channel c: 16 bits of the packed node.
int32_t Channel(uint64_t node, int c) {
    return static_cast<int32_t>((node >> (16 * c)) & 0xFFFFu);
}

}  // namespace

/*
 * 'TetraPixel()' - LittleCMS's tetrahedral interpolation of one pixel.
 *
 * The walk goes from the lower node along the axes in order of falling
 * fraction (ties in x, y, z order); each step's difference is weighed by
 * its axis' fraction, as LittleCMS's six cases do, and the sum wraps as
 * its 32-bit arithmetic does.
 */
void TetraPixel(const TetraPlan& plan, const uint8_t* in, uint8_t* out) {
    uint32_t r[3], s[3];
    uint32_t o0 = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t fs = plan.fracStep[c][in[c]];
        r[c] = fs & 0xFFFFu;
        s[c] = fs >> 16;
        o0 += plan.baseNode[c][in[c]];
    }
    const bool xy = r[0] >= r[1], xz = r[0] >= r[2], yz = r[1] >= r[2];
    const int first = xy && xz ? 0 : (!xy && yz ? 1 : 2);
    const int last = !xy && !xz ? 0 : (xy && !yz ? 1 : 2);
    const int mid = 3 - first - last;
    const uint32_t oC = o0 + s[0] + s[1] + s[2];
    const uint64_t n0 = plan.nodes[o0], nA = plan.nodes[o0 + s[first]], nB = plan.nodes[oC - s[last]],
                   nC = plan.nodes[oC];
    for (int c = 0; c < 3; ++c) {
        const int32_t c0 = Channel(n0, c), cA = Channel(nA, c), cB = Channel(nB, c),
                      cC = Channel(nC, c);
        const uint32_t rest = static_cast<uint32_t>(cA - c0) * r[first] +
                              static_cast<uint32_t>(cB - cA) * r[mid] +
                              static_cast<uint32_t>(cC - cB) * r[last] + 0x8001u;
        const int32_t signedRest = static_cast<int32_t>(rest);
        const int32_t sum = static_cast<int32_t>(rest + static_cast<uint32_t>(signedRest >> 16));
        out[c] = From16To8(static_cast<uint16_t>(c0 + (sum >> 16)));
    }
}

/*
 * 'MatrixPixel()' - LittleCMS's 8-bit matrix-shaper of one pixel.
 */
void MatrixPixel(const MatrixPlan& plan, const uint8_t* in, uint8_t* out) {
    const uint32_t v[3] = {static_cast<uint32_t>(plan.shaper1[0][in[0]]),
                           static_cast<uint32_t>(plan.shaper1[1][in[1]]),
                           static_cast<uint32_t>(plan.shaper1[2][in[2]])};
    uint8_t result[3];
    for (int c = 0; c < 3; ++c) {
        const uint32_t sum = static_cast<uint32_t>(plan.matrix[c][0]) * v[0] +
                             static_cast<uint32_t>(plan.matrix[c][1]) * v[1] +
                             static_cast<uint32_t>(plan.matrix[c][2]) * v[2] +
                             static_cast<uint32_t>(plan.offset[c]) + 0x2000u;
        const int32_t l = static_cast<int32_t>(sum) >> 14;
        result[c] = static_cast<uint8_t>(plan.shaper2[c][l < 0 ? 0 : l > 16384 ? 16384 : l]);
    }
    out[0] = result[0];
    out[1] = result[1];
    out[2] = result[2];
}

void TetraRow(const TetraPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
    for (int32_t x = 0; x < width; ++x) TetraPixel(plan, src + 3 * x, dst + 3 * x);
}

void MatrixRow(const MatrixPlan& plan, const uint8_t* src, uint8_t* dst, int32_t width) {
    for (int32_t x = 0; x < width; ++x) MatrixPixel(plan, src + 3 * x, dst + 3 * x);
}

}  // namespace qp40::icc::kernels
