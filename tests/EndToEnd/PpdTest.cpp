// The queue's PPD read two ways: by CUPS's own PPD library (what cupsd and
// the raster filters see) and by the driver filter's small reader of
// "*Default" lines. They must agree on every default, every page size must
// be the medium's exact dot count, and the filter must find every option.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "Common.h"

// The PPD library is deprecated in favour of IPP Everywhere, yet it is what
// cupsd uses for a PPD queue.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

struct PpdCloser {
    void operator()(ppd_file_t* p) const { ppdClose(p); }
};
struct ReaderCloser {
    void operator()(ppdfile_s* p) const { wrappedPpdClose(p); }
};

class PpdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cups_.reset(ppdOpenFile(QP40_PPD_GZ));
        ASSERT_NE(cups_, nullptr) << ppdErrorString(ppdLastError(nullptr));
        ppdMarkDefaults(cups_.get());
        reader_.reset(wrappedPpdOpenFile(QP40_SOURCE_DIR "/packaging/QP-40.ppd"));
        ASSERT_NE(reader_, nullptr);
    }
    std::unique_ptr<ppd_file_t, PpdCloser> cups_;
    std::unique_ptr<ppdfile_s, ReaderCloser> reader_;
};

TEST_F(PpdTest, TheFiltersReaderAndCupsAgreeOnEveryDefault) {
    int checked = 0;
    for (ppd_option_t* o = ppdFirstOption(cups_.get()); o != nullptr;
         o = ppdNextOption(cups_.get())) {
        SCOPED_TRACE(o->keyword);
        const char* mine = wrappedPpdFindDefChoice(reader_.get(), o->keyword);
        ASSERT_NE(mine, nullptr);
        EXPECT_STREQ(mine, o->defchoice);
        EXPECT_NE(ppdFindChoice(o, o->defchoice), nullptr) << "default is not a choice";
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

// Every option the filter looks up in the PPD, with the default a queue
// starts with and the choices whose text the filter compares.
struct OptionCase {
    const char* keyword;
    const char* defaultChoice;
    std::set<std::string> choices;  // empty: numeric, checked elsewhere
};
const OptionCase kOptions[] = {
    {"PageSize",
     "153x102mm",
     {"127x89mm", "89x127mm", "127x127mm", "127x178mm", "153x102mm", "102x153mm", "153x115mm",
      "115x153mm", "153x153mm", "153x204mm", "153x229mm"}},
    {"Resolution", "300x300dpi", {"300x300dpi", "300x600dpi", "600x600dpi"}},
    {"QelBorder", "Disable", {"Disable", "Enable"}},
    {"QelOvercoatFinish", "Glossy", {"Glossy", "Luster", "Matte", "FineMatte"}},
    {"Qel2InchCut", "Disable", {"Disable", "Enable"}},
    {"QelPrintRetry", "Enable", {"Enable", "Disable"}},
    {"QelPrintSpeed", "Disable", {"Disable", "Enable"}},
    {"QelICM", "On", {"On", "None"}},
    {"QelColorAdjustment", "Disable", {"Disable", "Enable"}},
    {"QelSharpness", "0", {"-2", "-1", "0", "1", "2", "3", "4", "5", "6", "7", "8"}},
    {"QelGammaR", "0", {}},
    {"QelGammaG", "0", {}},
    {"QelGammaB", "0", {}},
    {"QelBrightnessR", "0", {}},
    {"QelBrightnessG", "0", {}},
    {"QelBrightnessB", "0", {}},
    {"QelContrastR", "0", {}},
    {"QelContrastG", "0", {}},
    {"QelContrastB", "0", {}},
    {"QelChroma", "0", {}},
};

TEST_F(PpdTest, OffersEveryOptionTheFilterReadsWithItsExactValues) {
    for (const OptionCase& c : kOptions) {
        SCOPED_TRACE(c.keyword);
        ppd_option_t* o = ppdFindOption(cups_.get(), c.keyword);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->defchoice, c.defaultChoice);
        EXPECT_STREQ(wrappedPpdFindDefChoice(reader_.get(), c.keyword), c.defaultChoice);
        std::set<std::string> offered;
        for (int i = 0; i < o->num_choices; ++i) offered.insert(o->choices[i].choice);
        if (!c.choices.empty()) {
            EXPECT_EQ(offered, c.choices);
        } else {
            // Numbers from -100 to 100 in steps of ten.
            EXPECT_EQ(offered.size(), 21u);
            for (int v = -100; v <= 100; v += 10) EXPECT_TRUE(offered.count(std::to_string(v)));
        }
    }
}

TEST_F(PpdTest, TheAllChannelOptionsAreLeftToTheJobSoTheChannelOptionsWork) {
    // A "*Default" line for QelGamma (or QelBrightness, QelContrast) would
    // always win over the per-channel options, which then could never act.
    for (const char* master : {"QelGamma", "QelBrightness", "QelContrast"}) {
        EXPECT_EQ(ppdFindOption(cups_.get(), master), nullptr) << master;
        EXPECT_EQ(wrappedPpdFindDefChoice(reader_.get(), master), nullptr) << master;
    }
}

TEST_F(PpdTest, EveryPageSizeIsTheMediumsExactDotCountFullBleed) {
    // Medium dots at 300 dpi, width x length as the page is read.
    const std::map<std::string, std::pair<int, int>> kDots = {
        {"127x89mm", {1548, 1088}},  {"89x127mm", {1088, 1548}},  {"127x127mm", {1548, 1540}},
        {"127x178mm", {1548, 2138}}, {"153x102mm", {1844, 1240}}, {"102x153mm", {1240, 1844}},
        {"153x115mm", {1844, 1386}}, {"115x153mm", {1386, 1844}}, {"153x153mm", {1844, 1836}},
        {"153x204mm", {1844, 2436}}, {"153x229mm", {1844, 2740}},
    };
    ASSERT_EQ(cups_->num_sizes, int(kDots.size()));
    for (int i = 0; i < cups_->num_sizes; ++i) {
        const ppd_size_t& s = cups_->sizes[i];
        SCOPED_TRACE(s.name);
        auto it = kDots.find(s.name);
        ASSERT_NE(it, kDots.end());
        // Both the truncating and the rounding conversions give the dots,
        // at 300 and at 600 dpi.
        for (int dpi : {300, 600}) {
            int n = dpi / 300;
            EXPECT_EQ(int(s.width * dpi / 72.0f), it->second.first * n);
            EXPECT_EQ(int(s.length * dpi / 72.0f), it->second.second * n);
            EXPECT_EQ(int(std::lround(s.width * dpi / 72.0)), it->second.first * n);
            EXPECT_EQ(int(std::lround(s.length * dpi / 72.0)), it->second.second * n);
        }
        EXPECT_EQ(s.left, 0.0f);
        EXPECT_EQ(s.bottom, 0.0f);
        EXPECT_EQ(s.right, s.width);
        EXPECT_EQ(s.top, s.length);
    }
}

TEST_F(PpdTest, RgbRasterWithCopiesMadeByThePrinter) {
    EXPECT_TRUE(cups_->color_device);
    EXPECT_FALSE(cups_->manual_copies) << "copies must reach the filter once, in NumCopies";
    EXPECT_STREQ(cups_->manufacturer, "MORVANE SYSTEMS");
    EXPECT_STREQ(cups_->modelname, "MORVANE SYSTEMS QP-40");
    EXPECT_STREQ(cups_->nickname, "MORVANE SYSTEMS QP-40");
    ppd_attr_t* id = ppdFindAttr(cups_.get(), "1284DeviceID", nullptr);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::string(id->value).rfind("MFG:MORVANE SYSTEMS;MDL:QP-40;", 0), 0u);
    ppd_attr_t* filter = ppdFindAttr(cups_.get(), "cupsFilter2", nullptr);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(filter->value,
                 "application/vnd.cups-raster application/vnd.cups-raster 0 rastertoqp40");
    ppd_choice_t* model = ppdFindMarkedChoice(cups_.get(), "ColorModel");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(
        std::string(model->code).find("/cupsColorSpace 1/cupsColorOrder 0/cupsBitsPerColor 8"),
        std::string::npos);
}

}  // namespace
