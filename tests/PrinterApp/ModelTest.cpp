// The QP-40's IPP view against the model tables and the PPD: every medium
// arrives in the filter with the table's dots, every vendor option's default
// is the PPD's, and a job's attributes become the PPD's options.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the PPD API, to read our own PPD

#include <algorithm>
#include <map>
#include <set>
#include <vector>
#include <string>

#include "App.h"
#include "Model.h"
#include "Strings.h"

namespace qp40::app {
namespace {

// PAPPL sizes a page as CUPS does: hundredths of a millimetre times dots per
// inch over 2540, truncated.
int Dots(int hundredths, int dpi) {
    return hundredths * dpi / 2540;
}

TEST(PrinterAppMedia, EachSizeArrivesWithTheTablesDots) {
    ASSERT_EQ(Media().size(), 11u);
    std::set<std::string> names;
    for (const IppMedium& m : Media()) {
        SCOPED_TRACE(m.pwgName);
        EXPECT_TRUE(names.insert(m.pwgName).second);
        pwg_media_t* parsed = pwgMediaForPWG(m.pwgName.c_str());
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(parsed->width, m.width);
        EXPECT_EQ(parsed->length, m.length);
        for (int dpi : {300, 600}) {
            EXPECT_EQ(Dots(m.width, dpi), m.widthDots * dpi / 300);
            EXPECT_EQ(Dots(m.length, dpi), m.lengthDots * dpi / 300);
        }
    }
    EXPECT_EQ(DefaultMedium().pageSize, "153x102mm");
    EXPECT_EQ(DefaultMedium().widthDots, 1844);
    EXPECT_EQ(DefaultMedium().lengthDots, 1240);
}

TEST(PrinterAppMedia, JobMediaFindTheirPageSize) {
    const IppMedium& six = DefaultMedium();
    EXPECT_EQ(MediumFor(six.pwgName, 0, 0), &six);
    // A client's standard 4 x 6 in is the portrait 6 x 4 medium.
    const IppMedium* portrait = MediumFor("na_index-4x6_4x6in", 10160, 15240);
    ASSERT_NE(portrait, nullptr);
    EXPECT_EQ(portrait->pageSize, "102x153mm");
    EXPECT_EQ(MediumFor("iso_a4_210x297mm", 21000, 29700), nullptr);
}

// The sizes PWG 5101.1 names are offered by those names too, with the
// standard's dimensions; each finds its page size by name and by size alone.
// Every size has a name for people.
TEST(PrinterAppMedia, StandardSizesFindTheirPageSize) {
    const std::vector<std::string> names = MediaNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    std::set<std::string> standard;
    for (const IppMedium& m : Media()) {
        SCOPED_TRACE(m.pageSize);
        EXPECT_FALSE(m.label.empty());
        if (m.standardName.empty()) continue;
        standard.insert(m.standardName);
        pwg_media_t* parsed = pwgMediaForPWG(m.standardName.c_str());
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(MediumFor(m.standardName, 0, 0), &m);
        EXPECT_EQ(MediumFor("", parsed->width, parsed->length), &m);
    }
    EXPECT_EQ(standard, (std::set<std::string>{"oe_photo-l_3.5x5in", "oe_square-photo_5x5in",
                                               "na_5x7_5x7in", "na_index-4x6_4x6in",
                                               "na_index-4x6-ext_6x8in", "na_6x9_6x9in"}));
    EXPECT_EQ(names.size(), Media().size() + standard.size());
}

TEST(PrinterAppMedia, ReadyMediumIsTheLoadedRoll) {
    const std::pair<const char*, const char*> cases[] = {
        {"00310", "153x204mm"}, {"00400", "153x229mm"}, {"00210", "127x178mm"},
        {"00301", "153x153mm"}, {"", nullptr},          {"00999", nullptr},
        {"0031x", nullptr}};
    for (const auto& [code, pageSize] : cases) {
        SCOPED_TRACE(code);
        const IppMedium* m = ReadyMedium(code);
        if (pageSize == nullptr) {
            EXPECT_EQ(m, nullptr);
        } else {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->pageSize, pageSize);
        }
    }
}

class PpdFile {
  public:
    PpdFile() : ppd_(ppdOpenFile(QP40_PPD_GZ)) {}
    ~PpdFile() { ppdClose(ppd_); }
    ppd_file_t* get() const { return ppd_; }

  private:
    ppd_file_t* ppd_;
};

TEST(PrinterAppVendorOptions, DefaultsAndChoicesAreThePpds) {
    PpdFile ppd;
    ASSERT_NE(ppd.get(), nullptr);
    for (const VendorOption& o : VendorOptions()) {
        SCOPED_TRACE(o.ipp);
        ppd_option_t* option = ppdFindOption(ppd.get(), o.ppdKeyword);
        ASSERT_NE(option, nullptr);
        const auto def = PpdChoice(o, o.defaultValue);
        ASSERT_TRUE(def.has_value());
        EXPECT_EQ(*def, option->defchoice);
        if (o.kind == VendorOption::Kind::kRange) {
            // Every choice of the PPD is a value of the range.
            for (int i = 0; i < option->num_choices; ++i)
                EXPECT_EQ(PpdChoice(o, option->choices[i].choice), option->choices[i].choice);
        } else {
            ASSERT_EQ(static_cast<int>(o.choices.size()), option->num_choices);
            for (const auto& [ipp, choice] : o.choices)
                EXPECT_NE(ppdFindChoice(option, choice), nullptr) << choice;
        }
    }
}

// The PPD's name of each page size in one language ("en": the main one):
// "5 x 3,5 Zoll (127 x 89 mm)" by "127x89mm".
std::map<std::string, std::string> PpdSizeNames(const std::string& language) {
    std::string prefix = language == "en" ? "*PageSize " : "*" + language + ".PageSize ";
    std::replace(prefix.begin(), prefix.end(), '-', '_');
    std::map<std::string, std::string> names;
    cups_file_t* file = cupsFileOpen(QP40_PPD_GZ, "r");
    if (file == nullptr) return names;
    char line[1024];
    while (cupsFileGets(file, line, sizeof line) != nullptr) {
        const std::string text = line;
        if (text.rfind(prefix, 0) != 0) continue;
        const size_t slash = text.find('/'), colon = text.find(':', slash);
        if (slash == std::string::npos || colon == std::string::npos) continue;
        names[text.substr(prefix.size(), slash - prefix.size())] = text.substr(slash + 1, colon - slash - 1);
    }
    cupsFileClose(file);
    return names;
}

// The web pages name each size in every language as the PPD does in it (its
// inches and their word; the millimetres are the size's own, as in English).
TEST(PrinterAppMedia, SizeNamesSpeakThePpdsLanguages) {
    for (size_t column = 0; column < 7; ++column) {
        const std::string language = kStringsLanguages[column];
        const auto ppd = PpdSizeNames(language);
        ASSERT_EQ(ppd.size(), Media().size()) << language;
        for (const IppMedium& m : Media()) {
            const std::string label = SizeLabel(m.label, column);
            const std::string ppdName = ppd.at(m.pageSize);
            const std::string inches = ppdName.substr(0, std::min(ppdName.find(" ("), ppdName.find("（")));
            EXPECT_EQ(label.rfind(inches, 0), 0u) << language << ": " << label << " / " << ppdName;
            EXPECT_NE(StringsFile(language).find("\"media." + m.pwgName + "\" = \"" + label + "\";"),
                      std::string::npos) << language;
        }
    }
    EXPECT_EQ(SizeLabel("4.5 x 6 in (114 x 152 mm)", 1), "4,5 x 6 Zoll (114 x 152 mm)");
    EXPECT_EQ(SizeLabel("6 x 4 in (152 x 102 mm), landscape", 5), "6 x 4 インチ（152 x 102 mm）、横向き");
}

TEST(PrinterAppVendorOptions, JobAttributesBecomeFilterOptions) {
    JobSettings settings;
    settings.medium = MediumFor("", 10499, 15613);
    settings.xdpi = 300;
    settings.ydpi = 600;
    settings.vendor = {{"overcoat-finish", "fine-matte"}, {"photo-border", "white-border"},
                       {"two-inch-cut", "true"},         {"sharpness", "8"},
                       {"gamma-green", "-30"},           {"saturation", "101"},
                       {"color-matching", "elsewhere"},  {"unknown-option", "1"}};
    EXPECT_EQ(FilterOptionString(settings),
              "PageSize=102x153mm Resolution=300x600dpi QelOvercoatFinish=FineMatte "
              "QelBorder=Enable Qel2InchCut=Enable QelSharpness=8 QelGammaG=-30");
    // A draft is printed at high speed, which only 300 x 600 dpi has.
    settings.draft = true;
    EXPECT_NE(FilterOptionString(settings).find(" QelPrintSpeed=Enable"), std::string::npos);
    settings.ydpi = 300;
    EXPECT_EQ(FilterOptionString(settings).find("QelPrintSpeed"), std::string::npos);
}

TEST(PrinterAppQueues, APrinterOfACupsQueueIsLeftToIt) {
    const std::vector<std::string> queues = {
        "ipp://localhost/printers/other",
        "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345",
        "usb://MORVANE/QP-40?serial=QP4%200099%20999"};
    EXPECT_TRUE(UsedByCupsQueue("QP4%200012%20345", queues));
    EXPECT_FALSE(UsedByCupsQueue("QP4%200099%20999", queues));  // not one of ours
    EXPECT_FALSE(UsedByCupsQueue("QP4%200012%20346", queues));
    EXPECT_FALSE(UsedByCupsQueue("QP4%200012%20345", {}));
}

}  // namespace
}  // namespace qp40::app
