/*
 * Reads the integer tables out of a LittleCMS pipeline optimised for 8-bit RGB, runs them over
 * pictures, checks them against that pipeline, and writes and reads them as bytes.
 * TablesOfPipeline matches the stage list to one of three kinds and fills an Rgb8Lut with the
 * tables LittleCMS derives. Rgb8Converter repacks those tables into node units and packed nodes,
 * and ConvertRows picks a row loop by the active instruction set. FirstDifference passes sample
 * colours through ConvertRows and through cmsPipelineEval16 and reports the first one whose bytes
 * differ. Serialize and Parse share one little-endian layout behind an eight-byte header, and
 * Parse checks every CLUT offset against the grid.
 */
#include "IccLut.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "IccLutKernels.h"
#include "ImgLibKernels.h"

namespace qp40::icc {

namespace {

// LittleCMS's own conversions between 8 and 16 bits.
uint16_t From8To16(uint32_t v) {
    // The byte is repeated in both halves, so 0 gives 0, 0xFF gives 0xFFFF and 0x80 gives 0x8080;
    // this is the x * 257 fed to the pipeline.
    return static_cast<uint16_t>((v << 8) | v);
}
uint8_t From16To8(uint32_t w) {
    // Rounds w * 255 / 65535 to a byte. For any 16-bit w, 65535 * 65281 + 8388608 stays below
    // 2^32, so nothing wraps. 0x8080 gives 2155872384 >> 24 = 128, so From8To16 followed by this
    // returns the byte unchanged.
    return static_cast<uint8_t>(((w * 65281u + 8388608u) >> 24) & 0xFFu);
}

// LittleCMS's fixed-point domain of a CLUT input: 0xFFFF maps to the last
// node exactly.
int32_t ToFixedDomain(int32_t a) {
    // Adds about one per 0xffff of a, so the last input lands on a whole 16.16 step. With Domain
    // 16 (17 nodes), 0xFFFF gives 1048560 + 16 = 16 << 16: node 16, fraction 0. 0x8080 gives
    // 526336 + 8 = 526344: node 8, fraction 2056.
    return a + ((a + 0x7fff) / 0xffff);
}

// LittleCMS's fast floor: rounds to 1/65536 first, so it is not floor().
int QuickFloor(double val) {
    const double magic = 68719476736.0 * 1.5;
    const double temp = val + magic;
    int32_t halves[2];
    // The constant fixes the double's exponent so that the low 32 bits of its pattern hold the
    // value in 16.16 fixed point. halves[0] is read as that low word, which assumes a
    // little-endian layout.
    std::memcpy(halves, &temp, sizeof halves);
    return halves[0] >> 16;
}
uint16_t QuickSaturateWord(double d) {
    // Adding 0.5 before flooring rounds halves up; results below 0 or above 65535 saturate.
    d += 0.5;
    if (d <= 0) return 0;
    if (d >= 65535.0) return 0xffff;
    // Example: d = 128.4 becomes 128.9, and QuickFloor(-32638.1) is -32639. As uint16 that is
    // 32897, plus 32767 wraps to 128.
    return static_cast<uint16_t>(static_cast<uint16_t>(QuickFloor(d - 32767.0)) + 32767u);
}
int32_t DoubleTo1Fixed14(double x) {
    // Rounds to 1.14 fixed point: 1.0 gives 16384, 0.5 gives 8192, -0.25 gives -4096.
    return static_cast<int32_t>(std::floor(x * 16384.0 + 0.5));
}

std::vector<cmsStage*> StagesOf(const cmsPipeline* lut) {
    std::vector<cmsStage*> stages;
    // Follows the stage list from first to last, so the vector holds stages in evaluation order;
    // the shape tests in TablesOfPipeline rely on that order.
    for (cmsStage* s = cmsPipelineGetPtrToFirstStage(lut); s != nullptr; s = cmsStageNext(s)) {
        stages.push_back(s);
    }
    return stages;
}

// The three curves of a curve-set stage, or null.
cmsToneCurve** CurvesOf(cmsStage* stage) {
    // Only a curve-set stage with exactly three non-null curves qualifies; null tells the caller
    // to try another shape.
    if (cmsStageType(stage) != cmsSigCurveSetElemType) return nullptr;
    auto* data = static_cast<_cmsStageToneCurvesData*>(cmsStageData(stage));
    if (data == nullptr || data->nCurves != 3 || data->TheCurves == nullptr) return nullptr;
    for (int c = 0; c < 3; ++c) {
        if (data->TheCurves[c] == nullptr) return nullptr;
    }
    return data->TheCurves;
}

// The per-channel curves LittleCMS joins into 256-entry tables for 8-bit input.
Rgb8Lut CurvesTables(cmsToneCurve** curves) {
    Rgb8Lut t;
    t.kind = LutKind::kCurves;
    for (int c = 0; c < 3; ++c) {
        for (uint32_t v = 0; v < 256; ++v) {
            // Each entry goes through 16 bits and back, as the 8-bit transform does; null curves
            // (the identity stage) give identity tables.
            t.curve[c][v] =
                curves != nullptr ? From16To8(cmsEvalToneCurve16(curves[c], From8To16(v)))
                                  : static_cast<uint8_t>(v);
        }
    }
    return t;
}

// The matrix-shaper tables for 8-bit input and output, as LittleCMS fills them.
std::optional<Rgb8Lut> MatrixShaperTables(cmsToneCurve** in, cmsStage* matrixStage,
                                          cmsToneCurve** out) {
    // The middle stage must be a 3x3 matrix, otherwise the pipeline is not a matrix-shaper.
    if (cmsStageType(matrixStage) != cmsSigMatrixElemType ||
        cmsStageInputChannels(matrixStage) != 3 || cmsStageOutputChannels(matrixStage) != 3) {
        return std::nullopt;
    }
    auto* m = static_cast<_cmsStageMatrixData*>(cmsStageData(matrixStage));
    if (m == nullptr || m->Double == nullptr) return std::nullopt;
    Rgb8Lut t;
    t.kind = LutKind::kMatrixShaper;
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
            const cmsFloat32Number r = static_cast<cmsFloat32Number>(i / 255.0);
            const cmsFloat32Number y = cmsEvalToneCurveFloat(in[c], r);
            // Values at or above 131072 (2^17) would overflow int32 once scaled by 16384, so they
            // saturate to the largest int32.
            t.shaper1[c][i] = y < 131072.0 ? DoubleTo1Fixed14(y) : 0x7fffffff;
        }
        // The 16385 entries cover every clipped 1.14 value 0..16384 that the matrix step produces.
        // Entry i is the output curve at i/16384, clipped to 0..1 and taken to a byte through a
        // 16-bit word.
        for (int i = 0; i < 16385; ++i) {
            const cmsFloat32Number r = static_cast<cmsFloat32Number>(i / 16384.0);
            cmsFloat32Number val = cmsEvalToneCurveFloat(out[c], r);
            if (val < 0) val = 0;
            if (val > 1.0) val = 1.0;
            t.shaper2[c][i] = From16To8(QuickSaturateWord(val * 65535.0));
        }
        for (int j = 0; j < 3; ++j) t.matrix[c][j] = DoubleTo1Fixed14(m->Double[c * 3 + j]);
        // A missing offset counts as 0.
        t.offset[c] = m->Offset != nullptr ? DoubleTo1Fixed14(m->Offset[c]) : 0;
    }
    return t;
}

// A 16-bit CLUT of 3 inputs and 3 outputs with the same node count a side,
// interpolated tetrahedrally; with per-channel curves in front (LittleCMS's
// 8-bit pre-linearised evaluation) or without (its 16-bit interpolation of
// x * 257).
std::optional<Rgb8Lut> TetrahedralTables(cmsToneCurve** prelin, cmsStage* clutStage) {
    if (cmsStageType(clutStage) != cmsSigCLutElemType) return std::nullopt;
    auto* data = static_cast<_cmsStageCLutData*>(cmsStageData(clutStage));
    // Only 16-bit tables are copied; float CLUTs and stages without interpolation parameters are
    // refused.
    if (data == nullptr || data->HasFloatValues || data->Tab.T == nullptr ||
        data->Params == nullptr) {
        return std::nullopt;
    }
    const cmsInterpParams* p = data->Params;
    if (p->nInputs != 3 || p->nOutputs != 3 || (p->dwFlags & CMS_LERP_FLAGS_TRILINEAR) != 0 ||
        (p->dwFlags & CMS_LERP_FLAGS_FLOAT) != 0) {
        return std::nullopt;
    }
    const uint32_t n = p->nSamples[0];
    // The grid must be cubic with 2..255 points a side, the same range Parse enforces.
    if (n < 2 || n > 255 || p->nSamples[1] != n || p->nSamples[2] != n) return std::nullopt;
    // Requires the dense layout: three words a node, blue varying fastest, then green, then red.
    if (p->opta[0] != 3 || p->opta[1] != 3 * n || p->opta[2] != 3 * n * n) return std::nullopt;
    if (data->nEntries != n * n * n * 3) return std::nullopt;

    Rgb8Lut t;
    t.kind = LutKind::kTetrahedral;
    t.gridPoints = n;
    // The node words are copied, so the Rgb8Lut does not depend on the pipeline staying alive.
    t.clut.assign(data->Tab.T, data->Tab.T + data->nEntries);
    for (int c = 0; c < 3; ++c) {
        // opta lists strides from the last input to the first, so red (c = 0) takes opta[2] = 3n^2
        // and blue takes 3; all strides count 16-bit words.
        const uint32_t stride = p->opta[2 - c];
        for (uint32_t v = 0; v < 256; ++v) {
            const uint16_t in = prelin != nullptr
                                    ? cmsEvalToneCurve16(prelin[c], From8To16(v))
                                    : From8To16(v);
            const int32_t fixed = ToFixedDomain(static_cast<int32_t>(in * p->Domain[c]));
            // The integer part picks the lower node along c, scaled by its stride; the low 16 bits
            // weigh the next node.
            t.base[c][v] = stride * static_cast<uint32_t>(fixed >> 16);
            t.frac[c][v] = static_cast<uint32_t>(fixed) & 0xFFFFu;
            // With curves in front, the step is 0 wherever the fraction is 0. Without them, it is
            // 0 only at 0xFFFF, the last node, where a step would leave the grid.
            const bool stays = prelin != nullptr ? t.frac[c][v] == 0 : in == 0xFFFF;
            t.step[c][v] = stays ? 0 : stride;
        }
    }
    return t;
}

// Sample i of FirstDifference's order: the three axes, the grey ramp, then
// a full-period walk over all 2^24 colours.
uint32_t SampleAt(uint32_t i) {
    // Order: red axis (0xRR0000), green axis, blue axis, then grey v * 0x010101. The multiplier is
    // odd, so i * m mod 2^24 plus a constant is a bijection; 2^24 successive samples visit each
    // colour once.
    if (i < 256) return i << 16;
    if (i < 512) return (i - 256) << 8;
    if (i < 768) return i - 512;
    if (i < 1024) return (i - 768) * 0x010101u;
    return ((i - 1024) * 2654435761u + 0x9E3779u) & 0xFFFFFFu;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Least significant byte first.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool U32(uint32_t& v) {
        // pos never passes size, because each read checks the remaining bytes first; a short read
        // returns false and leaves pos unchanged.
        if (size - pos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
        pos += 4;
        return true;
    }
    bool Bytes(uint8_t* to, size_t n) {
        if (size - pos < n) return false;
        std::memcpy(to, data + pos, n);
        pos += n;
        return true;
    }
};

// Every serialized table begins with these eight bytes; Parse refuses data without them.
constexpr char kMagic[8] = {'Q', 'P', '4', '0', 'L', 'U', 'T', '1'};

}  // namespace

/*
 * 'TablesOfPipeline()' - The tables of a pipeline LittleCMS optimised for 8 bits.
 *
 * The stage shapes are those LittleCMS's optimisations leave: joined
 * curves (or the identity), curves-matrix-curves, curves and a CLUT, a
 * CLUT alone. Callers still compare with the pipeline (FirstDifference):
 * a shape alone does not prove which evaluator LittleCMS chose.
 */
std::optional<Rgb8Lut> TablesOfPipeline(const cmsPipeline* lut) {
    if (lut == nullptr || cmsPipelineInputChannels(lut) != 3 ||
        cmsPipelineOutputChannels(lut) != 3) {
        return std::nullopt;
    }
    const std::vector<cmsStage*> s = StagesOf(lut);
    // A lone identity stage becomes identity curves.
    if (s.size() == 1 && cmsStageType(s[0]) == cmsSigIdentityElemType) return CurvesTables(nullptr);
    if (s.size() == 1 && CurvesOf(s[0]) != nullptr) return CurvesTables(CurvesOf(s[0]));
    // Any other single stage is tried as a bare CLUT; TetrahedralTables refuses stages of other
    // types.
    if (s.size() == 1) return TetrahedralTables(nullptr, s[0]);
    if (s.size() == 2 && CurvesOf(s[0]) != nullptr) return TetrahedralTables(CurvesOf(s[0]), s[1]);
    // Curves, matrix, curves; MatrixShaperTables checks the middle stage.
    if (s.size() == 3 && CurvesOf(s[0]) != nullptr && CurvesOf(s[2]) != nullptr) {
        return MatrixShaperTables(CurvesOf(s[0]), s[1], CurvesOf(s[2]));
    }
    return std::nullopt;
}

/*
 * 'FirstDifference()' - Compare the converter with the pipeline it came from.
 *
 * The samples go through the converter a row at a time, so the loops the
 * filter will run are the ones compared.
 */
std::optional<uint32_t> FirstDifference(const Rgb8Converter& converter, const cmsPipeline* pipeline,
                                        uint32_t sampleCount) {
    // A count of 2^24 or more walks every colour in plain order. A smaller count follows SampleAt,
    // so 1024 covers just the axes and the grey ramp; 0 compares nothing and returns nothing.
    const bool all = sampleCount >= (1u << 24);
    const uint32_t count = all ? (1u << 24) : sampleCount;
    constexpr uint32_t kRow = 4096;
    std::vector<uint32_t> colours(kRow);
    std::vector<uint8_t> in(3 * kRow), ours(3 * kRow);
    for (uint32_t start = 0; start < count; start += kRow) {
        // The last block may be short; since start < count, count - start cannot wrap.
        const uint32_t n = std::min(kRow, count - start);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t rgb = all ? start + i : SampleAt(start + i);
            colours[i] = rgb;
            in[3 * i] = static_cast<uint8_t>(rgb >> 16);
            in[3 * i + 1] = static_cast<uint8_t>(rgb >> 8);
            in[3 * i + 2] = static_cast<uint8_t>(rgb);
        }
        // One row of n pixels with height 1 goes through the same loop choice and tail code the
        // filter uses.
        converter.ConvertRows(in.data(), 3 * kRow, ours.data(), 3 * kRow, static_cast<int32_t>(n),
                              1);
        for (uint32_t i = 0; i < n; ++i) {
            const cmsUInt16Number in16[3] = {From8To16(in[3 * i]), From8To16(in[3 * i + 1]),
                                             From8To16(in[3 * i + 2])};
            cmsUInt16Number out16[3] = {0, 0, 0};
            cmsPipelineEval16(in16, out16, pipeline);
            for (int c = 0; c < 3; ++c) {
                // The first mismatching channel returns that sample's packed 0xRRGGBB.
                if (ours[3 * i + c] != From16To8(out16[c])) return colours[i];
            }
        }
    }
    return std::nullopt;
}

Rgb8Converter::Rgb8Converter(Rgb8Lut lut) : lut_(std::move(lut)) {
    if (lut_.kind == LutKind::kTetrahedral) {
        // clut holds three words a node, so this is n^3 nodes.
        const size_t nodes = lut_.clut.size() / 3;
        nodes_.resize(nodes);
        for (size_t i = 0; i < nodes; ++i) {
            // Each node is packed into one 64-bit word so a single gather fetches all three
            // outputs.
            nodes_[i] = static_cast<uint64_t>(lut_.clut[3 * i]) |
                        static_cast<uint64_t>(lut_.clut[3 * i + 1]) << 16 |
                        static_cast<uint64_t>(lut_.clut[3 * i + 2]) << 32;
        }
        const uint32_t n = lut_.gridPoints;
        // Byte lookups are used only at 128 points or fewer a side, so the lower node index (at
        // most 127) fits below the 0x80 flag bit.
        byteLookups_ = n <= 128;
        for (int c = 0; c < 3; ++c) {
            // These strides count nodes (n^2, n, 1), whereas base and step count words.
            const uint32_t stride = c == 0 ? n * n : c == 1 ? n : 1;
            for (int v = 0; v < 256; ++v) {
                baseNode_[c][v] = lut_.base[c][v] / 3;
                // Dividing by 3 turns word offsets into node indices. step / 3 is at most n^2 =
                // 65025 for n = 255, so it fits the top 16 bits beside the 16-bit fraction.
                fracStep_[c][v] = lut_.frac[c][v] | (lut_.step[c][v] / 3) << 16;
                // The lower node's index along c, with 0x80 set when the loop must also read the
                // upper node.
                nodeFlag_[c][v] = static_cast<uint8_t>((baseNode_[c][v] / stride) |
                                                       (lut_.step[c][v] != 0 ? 0x80 : 0));
                fracLow_[c][v] = static_cast<uint8_t>(lut_.frac[c][v]);
                fracHigh_[c][v] = static_cast<uint8_t>(lut_.frac[c][v] >> 8);
            }
        }
    } else if (lut_.kind == LutKind::kMatrixShaper) {
        for (int c = 0; c < 3; ++c) {
            // Widened to 32 bits: the vector loop gathers whole words.
            shaper2_[c].assign(lut_.shaper2[c].begin(), lut_.shaper2[c].end());
        }
    }
}

/*
 * 'Rgb8Converter::ConvertRows()' - Convert a picture with the chosen loops.
 */
void ApplyAfter(const uint8_t (*after)[256], uint8_t* row, int32_t width) {
    // row advances three bytes a pixel, and each byte is replaced in place through the table for
    // its position.
    for (int32_t x = 0; x < width; ++x, row += 3) {
        row[0] = after[0][row[0]];
        row[1] = after[1][row[1]];
        row[2] = after[2][row[2]];
    }
}

void Rgb8Converter::ConvertRows(const uint8_t* src, int64_t srcRowBytes, uint8_t* dst,
                                int64_t dstRowBytes, int32_t width, int32_t height,
                                const uint8_t (*after)[256]) const {
    using imglib::kernels::ActiveIsa;
    using imglib::kernels::Isa;
    [[maybe_unused]] const Isa isa = ActiveIsa();
    // The plans point into this object's arrays and are rebuilt on each call, so concurrent calls
    // write only their own locals and rows.
    kernels::TetraPlan tetra{};
    kernels::MatrixPlan matrix{};
    for (int c = 0; c < 3; ++c) {
        tetra.baseNode[c] = baseNode_[c].data();
        tetra.fracStep[c] = fracStep_[c].data();
        matrix.shaper1[c] = lut_.shaper1[c].data();
        matrix.shaper2[c] = shaper2_[c].data();
        matrix.offset[c] = lut_.offset[c];
        for (int j = 0; j < 3; ++j) matrix.matrix[c][j] = lut_.matrix[c][j];
    }
    tetra.nodes = nodes_.data();
    tetra.gridPoints = lut_.gridPoints;
    tetra.after = after;
    matrix.after = after;
    // The AVX-512 tetrahedral loop applies the after tables itself; for the
    // others they are applied to each row while it is still in the cache.
    const bool loopsApplyAfter = isa == Isa::kAvx512 && lut_.kind == LutKind::kTetrahedral;
    for (int c = 0; c < 3; ++c) {
        // Null byte tables make the kernels fall back to the 32-bit lookups.
        tetra.nodeFlag[c] = byteLookups_ ? nodeFlag_[c].data() : nullptr;
        tetra.fracLow[c] = byteLookups_ ? fracLow_[c].data() : nullptr;
        tetra.fracHigh[c] = byteLookups_ ? fracHigh_[c].data() : nullptr;
    }

    for (int32_t y = 0; y < height; ++y) {
        // Offsets are computed in 64 bits because y is promoted to int64, so large pictures do not
        // overflow.
        const uint8_t* in = src + y * srcRowBytes;
        uint8_t* out = dst + y * dstRowBytes;
        switch (lut_.kind) {
            case LutKind::kCurves:
                for (int32_t x = 0; x < width; ++x) {
                    out[3 * x] = lut_.curve[0][in[3 * x]];
                    out[3 * x + 1] = lut_.curve[1][in[3 * x + 1]];
                    out[3 * x + 2] = lut_.curve[2][in[3 * x + 2]];
                }
                break;
            case LutKind::kTetrahedral:
#if QP40_ICC_X86
                if (isa == Isa::kAvx512) {
                    kernels::avx512::TetraRow(tetra, in, out, width);
                    break;
                }
                if (isa == Isa::kAvx2) {
                    kernels::avx2::TetraRow(tetra, in, out, width);
                    break;
                }
#endif
#if QP40_ICC_NEON
                if (isa == Isa::kNeon) {
                    kernels::neon::TetraRow(tetra, in, out, width);
                    break;
                }
#endif
                // The plain loop serves when no vector variant was compiled in or chosen.
                kernels::TetraRow(tetra, in, out, width);
                break;
            case LutKind::kMatrixShaper:
#if QP40_ICC_X86
                // The eight-lane loop for AVX-512 too: with gathers at every
                // step it was the faster on the processors measured.
                if (isa == Isa::kAvx512 || isa == Isa::kAvx2) {
                    kernels::avx2::MatrixRow(matrix, in, out, width);
                    break;
                }
#endif
#if QP40_ICC_NEON
                if (isa == Isa::kNeon) {
                    kernels::neon::MatrixRow(matrix, in, out, width);
                    break;
                }
#endif
                kernels::MatrixRow(matrix, in, out, width);
                break;
        }
        // Applying the after tables right after each row keeps them applied exactly once, skipping
        // rows the AVX-512 loop already finished.
        if (after != nullptr && !loopsApplyAfter) ApplyAfter(after, out, width);
    }
}

/*
 * 'Serialize()' - The tables as little-endian bytes.
 */
std::vector<uint8_t> Serialize(const Rgb8Lut& t) {
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    // The kind is written as its enumerator value, then gridPoints, which is 0 for curve and
    // matrix-shaper tables.
    PutU32(out, static_cast<uint32_t>(t.kind));
    PutU32(out, t.gridPoints);
    switch (t.kind) {
        case LutKind::kCurves:
            for (const auto& c : t.curve) out.insert(out.end(), c.begin(), c.end());
            break;
        case LutKind::kTetrahedral:
            // base, frac and step follow as 3 x 256 words each, then the CLUT words low byte
            // first. With n = 17 the total is 16 + 9216 + 4913 * 6 = 38710 bytes.
            for (const auto* table : {&t.base, &t.frac, &t.step}) {
                for (const auto& c : *table) {
                    for (uint32_t v : c) PutU32(out, v);
                }
            }
            for (uint16_t v : t.clut) {
                out.push_back(static_cast<uint8_t>(v));
                out.push_back(static_cast<uint8_t>(v >> 8));
            }
            break;
        case LutKind::kMatrixShaper:
            // The matrix-shaper layout is 3072 bytes of shaper1, 36 of matrix, 12 of offset, then
            // 3 x 16385 bytes of shaper2.
            for (const auto& c : t.shaper1) {
                for (int32_t v : c) PutU32(out, static_cast<uint32_t>(v));
            }
            for (const auto& row : t.matrix) {
                for (int32_t v : row) PutU32(out, static_cast<uint32_t>(v));
            }
            for (int32_t v : t.offset) PutU32(out, static_cast<uint32_t>(v));
            for (const auto& c : t.shaper2) out.insert(out.end(), c.begin(), c.end());
            break;
    }
    return out;
}

/*
 * 'Parse()' - Tables from bytes, every index checked against the CLUT.
 */
std::optional<Rgb8Lut> Parse(const uint8_t* data, size_t size) {
    if (data == nullptr || size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        return std::nullopt;
    }
    // Reading starts just after the header.
    Reader in{data, size, sizeof kMagic};
    Rgb8Lut t;
    uint32_t kind = 0;
    if (!in.U32(kind) || !in.U32(t.gridPoints)) return std::nullopt;
    switch (kind) {
        case static_cast<uint32_t>(LutKind::kCurves):
            t.kind = LutKind::kCurves;
            // Serialize writes 0 here for this kind, so any other value is refused.
            if (t.gridPoints != 0) return std::nullopt;
            for (auto& c : t.curve) {
                if (!in.Bytes(c.data(), c.size())) return std::nullopt;
            }
            break;
        case static_cast<uint32_t>(LutKind::kTetrahedral): {
            t.kind = LutKind::kTetrahedral;
            const uint32_t n = t.gridPoints;
            if (n < 2 || n > 255) return std::nullopt;
            for (auto* table : {&t.base, &t.frac, &t.step}) {
                for (auto& c : *table) {
                    for (uint32_t& v : c) {
                        if (!in.U32(v)) return std::nullopt;
                    }
                }
            }
            for (int c = 0; c < 3; ++c) {
                // The strides count words, as in TetrahedralTables.
                const uint32_t stride = c == 0 ? 3 * n * n : c == 1 ? 3 * n : 3;
                for (int v = 0; v < 256; ++v) {
                    const uint32_t b = t.base[c][v];
                    const uint32_t s = t.step[c][v];
                    // Each axis must stay on the grid. With n = 17 and red stride 867, base 16 *
                    // 867 plus a step gives index 17 > 16 and is refused, so every offset the
                    // loops add lands inside the CLUT.
                    if (b % stride != 0 || t.frac[c][v] > 0xFFFF || (s != 0 && s != stride) ||
                        b / stride + (s != 0 ? 1 : 0) > n - 1) {
                        return std::nullopt;
                    }
                }
            }
            // The CLUT size comes from n, not from the remaining bytes, so short data fails while
            // reading.
            t.clut.resize(static_cast<size_t>(n) * n * n * 3);
            for (uint16_t& v : t.clut) {
                uint8_t b[2];
                if (!in.Bytes(b, 2)) return std::nullopt;
                v = static_cast<uint16_t>(b[0] | b[1] << 8);
            }
            break;
        }
        case static_cast<uint32_t>(LutKind::kMatrixShaper):
            t.kind = LutKind::kMatrixShaper;
            if (t.gridPoints != 0) return std::nullopt;
            for (auto& c : t.shaper1) {
                for (int32_t& v : c) {
                    uint32_t u = 0;
                    if (!in.U32(u)) return std::nullopt;
                    // Reinterpreting as int32 reverses Serialize's cast, so negative values
                    // survive the round trip.
                    v = static_cast<int32_t>(u);
                }
            }
            for (auto& row : t.matrix) {
                for (int32_t& v : row) {
                    uint32_t u = 0;
                    if (!in.U32(u)) return std::nullopt;
                    v = static_cast<int32_t>(u);
                }
            }
            for (int32_t& v : t.offset) {
                uint32_t u = 0;
                if (!in.U32(u)) return std::nullopt;
                v = static_cast<int32_t>(u);
            }
            for (auto& c : t.shaper2) {
                if (!in.Bytes(c.data(), c.size())) return std::nullopt;
            }
            break;
        default:
            return std::nullopt;
    }
    // Trailing bytes are refused, so only data of exactly the right length parses.
    if (in.pos != size) return std::nullopt;
    return t;
}

}  // namespace qp40::icc
