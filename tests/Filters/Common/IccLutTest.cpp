// The ICC step's exact tables: every one of the 2^24 input colours gives
// LittleCMS's own bytes, for each profile kind, in every loop variant.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ColorTransform.h"
#include "IccLut.h"
#include "IccProfiles.h"
#include "ImgLibKernels.h"

namespace {

namespace fs = std::filesystem;
using qp40::icc::LutKind;
using qp40::imglib::kernels::Isa;

struct TransformReleaser {
    void operator()(void* t) const { releaseTransform(t); }
};
using UniqueTransform = std::unique_ptr<void, TransformReleaser>;

// Every 8-bit colour once: a 4096 x 4096 picture, colour (y << 12) | x.
const std::vector<uint8_t>& AllColours() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(size_t{3} << 24);
        for (uint32_t i = 0; i < (1u << 24); ++i) {
            p[3 * i] = static_cast<uint8_t>(i >> 16);
            p[3 * i + 1] = static_cast<uint8_t>(i >> 8);
            p[3 * i + 2] = static_cast<uint8_t>(i);
        }
        return p;
    }();
    return pixels;
}

// LittleCMS's own transform as the filter built it before it had tables:
// default context, header intents, no cache.
std::vector<uint8_t> LittleCmsConversion(const std::string& path, const std::vector<uint8_t>& in,
                                         int width, int height) {
    cmsHTRANSFORM t = qp40::testing::LittleCmsTransform(path);
    EXPECT_NE(t, nullptr);
    std::vector<uint8_t> out(in.size());
    cmsDoTransformLineStride(t, in.data(), out.data(), width, height, width * 3, width * 3, 0, 0);
    cmsDeleteTransform(t);
    return out;
}

std::vector<Isa> SupportedIsas() {
    std::vector<Isa> isas;
    for (Isa isa : {Isa::kBaseline, Isa::kAvx2, Isa::kAvx512, Isa::kNeon}) {
        if (qp40::imglib::kernels::IsaSupported(isa)) isas.push_back(isa);
    }
    return isas;
}

const char* IsaName(Isa isa) {
    return isa == Isa::kAvx512 ? "avx512"
           : isa == Isa::kAvx2 ? "avx2"
           : isa == Isa::kNeon ? "neon"
                               : "baseline";
}

struct ProfileCase {
    const char* name;
    bool (*write)(const std::string&);
    LutKind kind;
};

void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.name;
}

bool CopyNeutralProfile(const std::string& path) {
    std::error_code ec;
    fs::copy_file(QP40_NEUTRAL_PROFILE, path, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

class IccExactness : public ::testing::TestWithParam<ProfileCase> {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qp40-icc-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "profile.icc").string();
        ASSERT_TRUE(GetParam().write(path_));
    }
    void TearDown() override {
        qp40::imglib::kernels::UseIsa(SupportedIsas().back());
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string path_;
};

// All 2^24 colours through the tables in each loop variant equal LittleCMS's
// conversion byte for byte, and the tables are of the profile's kind.
TEST_P(IccExactness, EveryColourEqualsLittleCms) {
    const std::vector<uint8_t>& in = AllColours();
    const std::vector<uint8_t> expected = LittleCmsConversion(path_, in, 4096, 4096);
    UniqueTransform t(get_colord_transform_func(path_.c_str()));
    ASSERT_NE(t, nullptr);
    const qp40::icc::Rgb8Lut* tables = ExactTablesOf(t.get());
    ASSERT_NE(tables, nullptr) << "the transform fell back to LittleCMS";
    EXPECT_EQ(tables->kind, GetParam().kind);
    std::vector<uint8_t> out(in.size());
    for (Isa isa : SupportedIsas()) {
        qp40::imglib::kernels::UseIsa(isa);
        std::fill(out.begin(), out.end(), 0xA5);
        ConvertRGB8(t.get(), in.data(), 4096 * 3, out.data(), 4096 * 3, 4096, 4096);
        const auto mismatch = std::mismatch(out.begin(), out.end(), expected.begin());
        EXPECT_TRUE(mismatch.first == out.end())
            << IsaName(isa) << ": first difference at colour "
            << (mismatch.first - out.begin()) / 3;
    }
}

// Short rows, odd widths and row padding: the vector loops' tails and
// in-place conversion give the same bytes as LittleCMS, and padding stays;
// with after tables, LittleCMS's bytes looked up by position.
TEST_P(IccExactness, ShortRowsInPlaceAndPaddingUntouched) {
    std::mt19937 random(7);
    UniqueTransform t(get_colord_transform_func(path_.c_str()));
    ASSERT_NE(ExactTablesOf(t.get()), nullptr);
    uint8_t after[3][256];
    for (auto& table : after) {
        for (auto& v : table) v = static_cast<uint8_t>(random());
    }
    for (int width = 1; width <= 41; width += 2) {
        const int height = 3;
        const int64_t stride = (width * 3 + 3) / 4 * 4 + 4;
        std::vector<uint8_t> picture(static_cast<size_t>(stride * height));
        for (auto& b : picture) b = static_cast<uint8_t>(random());
        // LittleCMS's bytes for the same pixels, packed without padding.
        std::vector<uint8_t> packed;
        for (int y = 0; y < height; ++y) {
            packed.insert(packed.end(), picture.begin() + y * stride,
                          picture.begin() + y * stride + width * 3);
        }
        const std::vector<uint8_t> converted = LittleCmsConversion(path_, packed, width, height);
        for (const bool withAfter : {false, true})
        for (Isa isa : SupportedIsas()) {
            qp40::imglib::kernels::UseIsa(isa);
            std::vector<uint8_t> expected = converted;
            if (withAfter) {
                for (size_t i = 0; i < expected.size(); ++i) expected[i] = after[i % 3][expected[i]];
            }
            std::vector<uint8_t> work = picture;
            ConvertRGB8(t.get(), work.data(), stride, work.data(), stride, width, height,
                        withAfter ? after : nullptr);
            for (int y = 0; y < height; ++y) {
                EXPECT_EQ(0, std::memcmp(work.data() + y * stride, expected.data() + y * width * 3,
                                         static_cast<size_t>(width) * 3))
                    << IsaName(isa) << " width " << width << " row " << y
                    << (withAfter ? " with after tables" : "");
                EXPECT_EQ(0, std::memcmp(work.data() + y * stride + width * 3,
                                         picture.data() + y * stride + width * 3,
                                         static_cast<size_t>(stride - width * 3)))
                    << IsaName(isa) << " padding changed, width " << width;
            }
        }
    }
}

// The tables survive their byte form unchanged and convert the same.
TEST_P(IccExactness, TablesRoundTripThroughBytes) {
    UniqueTransform t(get_colord_transform_func(path_.c_str()));
    const qp40::icc::Rgb8Lut* tables = ExactTablesOf(t.get());
    ASSERT_NE(tables, nullptr);
    const std::vector<uint8_t> bytes = qp40::icc::Serialize(*tables);
    const auto parsed = qp40::icc::Parse(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(*parsed == *tables);
}

INSTANTIATE_TEST_SUITE_P(
    ProfileKinds, IccExactness,
    ::testing::Values(ProfileCase{"LutV2", qp40::testing::WriteLutProfileV2, LutKind::kTetrahedral},
                      ProfileCase{"LutV4", qp40::testing::WriteLutProfileV4, LutKind::kTetrahedral},
                      ProfileCase{"MatrixShaper", qp40::testing::WriteMatrixShaperProfile,
                                  LutKind::kMatrixShaper},
                      ProfileCase{"PackageNeutral", CopyNeutralProfile, LutKind::kMatrixShaper}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

// Byte forms that are not exactly a valid table are refused: truncated,
// extended, a foreign kind, and node indices outside the CLUT.
TEST(IccLutBytes, DamagedFormsAreRefused) {
    const std::string path = fs::temp_directory_path() / "qp40-icc-bytes.icc";
    ASSERT_TRUE(qp40::testing::WriteLutProfileV2(path));
    UniqueTransform t(get_colord_transform_func(path.c_str()));
    fs::remove(path);
    ASSERT_NE(ExactTablesOf(t.get()), nullptr);
    const std::vector<uint8_t> good = qp40::icc::Serialize(*ExactTablesOf(t.get()));

    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    cases.push_back({"truncated", {good.begin(), good.end() - 1}});
    cases.push_back({"header only", {good.begin(), good.begin() + 16}});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"extended", longer});
    std::vector<uint8_t> kind = good;
    kind[8] = 9;
    cases.push_back({"foreign kind", kind});
    std::vector<uint8_t> magic = good;
    magic[0] ^= 1;
    cases.push_back({"foreign magic", magic});
    // The red base of input 255 one node further: past the CLUT's end.
    std::vector<uint8_t> base = good;
    const size_t at = 16 + 4 * 255;
    uint32_t v = base[at] | base[at + 1] << 8 | base[at + 2] << 16 | uint32_t(base[at + 3]) << 24;
    v += 3 * 33 * 33;
    for (int i = 0; i < 4; ++i) base[at + i] = static_cast<uint8_t>(v >> (8 * i));
    cases.push_back({"base past the grid", base});
    std::vector<uint8_t> grid = good;
    grid[12] = 200;  // 200 points a side: the CLUT is far too short
    cases.push_back({"grid size", grid});
    for (const Damage& d : cases) {
        EXPECT_FALSE(qp40::icc::Parse(d.bytes.data(), d.bytes.size()).has_value()) << d.what;
    }
}

// A table that differs from its pipeline in one node is caught by the
// comparison the filter makes before it trusts tables.
TEST(IccLutCheck, OneChangedNodeIsFound) {
    const std::string path = fs::temp_directory_path() / "qp40-icc-check.icc";
    ASSERT_TRUE(qp40::testing::WriteLutProfileV2(path));
    UniqueTransform t(get_colord_transform_func(path.c_str()));
    fs::remove(path);
    const qp40::icc::Rgb8Lut* tables = ExactTablesOf(t.get());
    ASSERT_NE(tables, nullptr);
    qp40::icc::Rgb8Lut changed = *tables;
    // The node of mid grey; every grey near it reads it.
    const size_t node = (16 * 33 + 16) * 33 + 16;
    changed.clut[3 * node] = static_cast<uint16_t>(changed.clut[3 * node] ^ 0x4000);
    std::vector<uint8_t> grey(3 * 256), a(grey.size()), b(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i / 3);
    qp40::icc::Rgb8Converter(*tables).ConvertRows(grey.data(), 0, a.data(), 0, 256, 1);
    qp40::icc::Rgb8Converter(changed).ConvertRows(grey.data(), 0, b.data(), 0, 256, 1);
    const bool differs = a != b;
    EXPECT_TRUE(differs) << "the changed node is never read: the test shows nothing";
}

// With QP40_ICC_TABLES=0 the filter converts through LittleCMS, with the same bytes.
TEST(IccLutSwitch, LittleCmsOnRequestGivesTheSameBytes) {
    const std::string path = fs::temp_directory_path() / "qp40-icc-switch.icc";
    ASSERT_TRUE(qp40::testing::WriteLutProfileV4(path));
    std::vector<uint8_t> in(3 * 4096);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + i / 3);
    const std::vector<uint8_t> expected = LittleCmsConversion(path, in, 4096, 1);
    ::setenv("QP40_ICC_TABLES", "0", 1);
    UniqueTransform t(get_colord_transform_func(path.c_str()));
    ::unsetenv("QP40_ICC_TABLES");
    fs::remove(path);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ExactTablesOf(t.get()), nullptr);
    std::vector<uint8_t> out(in.size());
    ConvertRGB8(t.get(), in.data(), 4096 * 3, out.data(), 4096 * 3, 4096, 1);
    EXPECT_EQ(out, expected);
}

}  // namespace
