/*
 * Builds the printer's media list and vendor options from the QP-40 device tables, and turns a
 * job's settings into the option string the filter reads. The media are made once from
 * gPageSizes_QP40 joined to gMediaInfo_QP40 by media id, with 300 dpi dots converted to hundredths
 * of a millimetre. The lookups by page size, name, size, roll code and margin all search that one
 * cached list. The vendor options are cached the same way, and PpdChoice checks each job value
 * against them before FilterOptions passes it on.
 */
#include "Model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PhotoPrinterDeviceQP40.h"

namespace qp40::app {

namespace {

constexpr int kTableDpi = 300;
constexpr const char* kDefaultPageSize = "153x102mm";

// Dots at 300 dpi to hundredths of a millimetre, rounded up.
int Hundredths(int dots) {
    // Rounds up, so a part-dot still counts: 1 dot gives (2540 + 299) / 300 = 9, while 1200 dots
    // give exactly 10160.
    return (dots * 2540 + kTableDpi - 1) / kTableDpi;
}

std::string Millimetres(int hundredths) {
    char text[32];
    // Prints 10160 as "101.60": the remainder always takes two digits.
    std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
    return text;
}

// Linear search of the device table; null when no row has the id.
const MediaTableRow* RowOf(int mediaId) {
    for (int i = 0; i < kMediaRows_QP40; ++i)
        if (gMediaInfo_QP40[i].mediaId == mediaId) return &gMediaInfo_QP40[i];
    return nullptr;
}

// Each page size's standard name (where PWG 5101.1 has one: a portrait size,
// short edge first) and its name for people, in the inches the sizes are
// sold by with the millimetres beside them.
struct SizeNames {
    const char* pageSize;
    const char* standardName;
    const char* label;
};
// An empty standardName marks a size PWG has no name for; such sizes are named only by their own
// pwgName.
constexpr SizeNames kSizeNames[] = {
    {"127x89mm", "", "5 x 3.5 in (127 x 89 mm), landscape"},
    {"89x127mm", "oe_photo-l_3.5x5in", "3.5 x 5 in (89 x 127 mm)"},
    {"127x127mm", "oe_square-photo_5x5in", "5 x 5 in (127 x 127 mm)"},
    {"127x178mm", "na_5x7_5x7in", "5 x 7 in (127 x 178 mm)"},
    {"153x102mm", "", "6 x 4 in (152 x 102 mm), landscape"},
    {"102x153mm", "na_index-4x6_4x6in", "4 x 6 in (102 x 152 mm)"},
    {"153x115mm", "", "6 x 4.5 in (152 x 114 mm), landscape"},
    {"115x153mm", "", "4.5 x 6 in (114 x 152 mm)"},
    {"153x153mm", "", "6 x 6 in (152 x 152 mm)"},
    {"153x204mm", "na_index-4x6-ext_6x8in", "6 x 8 in (152 x 203 mm)"},
    {"153x229mm", "na_6x9_6x9in", "6 x 9 in (152 x 229 mm)"},
};

std::vector<IppMedium> MakeMedia() {
    std::vector<IppMedium> media;
    for (const PageSize_QP40& size : gPageSizes_QP40) {
        const MediaTableRow* row = RowOf(size.mediaId);
        // A page size whose media id has no table row is left out of the media entirely.
        if (row == nullptr) continue;
        IppMedium m;
        m.pageSize = size.name;
        // A rotated size swaps the paper's length and width, and below its borders too, so width
        // and the left/right border always run across the page as it is named.
        m.widthDots = size.rotated ? row->paperLengthDots : row->paperWidthDots;
        m.lengthDots = size.rotated ? row->paperWidthDots : row->paperLengthDots;
        m.width = Hundredths(m.widthDots);
        m.length = Hundredths(m.lengthDots);
        m.borderLeftRight = Hundredths(size.rotated ? row->borderLengthDots : row->borderWidthDots);
        m.borderTopBottom = Hundredths(size.rotated ? row->borderWidthDots : row->borderLengthDots);
        // Drops the last two characters: "153x102mm" becomes "153x102", giving
        // "om_qp40-153x102_<width>x<length>mm".
        std::string name = m.pageSize.substr(0, m.pageSize.size() - 2);  // without "mm"
        m.pwgName = "om_qp40-" + name + "_" + Millimetres(m.width) + "x" + Millimetres(m.length) + "mm";
        // A size missing from kSizeNames keeps an empty standard name and label.
        for (const SizeNames& names : kSizeNames) {
            if (m.pageSize != names.pageSize) continue;
            m.standardName = names.standardName;
            m.label = names.label;
        }
        media.push_back(m);
    }
    return media;
}

// The roll codes and the whole sheet each prints.
constexpr std::pair<int, const char*> kRolls[] = {
    {210, "127x178mm"}, {301, "153x153mm"}, {310, "153x204mm"}, {400, "153x229mm"}};

// Returns a pointer into the cached list, valid for the program's life; DefaultMedium dereferences
// it unchecked, so kDefaultPageSize must be among the built media.
const IppMedium* ByPageSize(const char* pageSize) {
    for (const IppMedium& m : Media())
        if (m.pageSize == pageSize) return &m;
    return nullptr;
}

using Kind = VendorOption::Kind;

// The vendor options and their defaults, as the PPD has them.
std::vector<VendorOption> MakeVendorOptions() {
    const std::vector<std::pair<const char*, const char*>> onOff = {{"true", "Enable"},
                                                                    {"false", "Disable"}};
    // Each entry gives the IPP name, the PPD keyword, the kind, the IPP-to-PPD choices, the range
    // bounds (read only for kRange) and the default.
    std::vector<VendorOption> o = {
        {"overcoat-finish", "QelOvercoatFinish", Kind::kKeyword,
         {{"glossy", "Glossy"}, {"luster", "Luster"}, {"matte", "Matte"}, {"fine-matte", "FineMatte"}},
         0, 0, "glossy"},
        {"photo-border", "QelBorder", Kind::kKeyword,
         {{"borderless", "Disable"}, {"white-border", "Enable"}}, 0, 0, "borderless"},
        {"two-inch-cut", "Qel2InchCut", Kind::kBoolean, onOff, 0, 0, "false"},
        {"retry-after-error", "QelPrintRetry", Kind::kBoolean, onOff, 0, 0, "true"},
        {"high-speed", "QelPrintSpeed", Kind::kBoolean, onOff, 0, 0, "false"},
        {"color-matching", "QelICM", Kind::kKeyword,
         {{"printer-profile", "On"}, {"none", "None"}}, 0, 0, "printer-profile"},
        {"sharpness", "QelSharpness", Kind::kRange, {}, -2, 8, "0"},
        {"color-adjustment", "QelColorAdjustment", Kind::kBoolean, onOff, 0, 0, "false"},
    };
    // Each channel on its own, as the PPD offers them.
    constexpr std::pair<const char*, const char*> kChannels[] = {
        {"gamma-red", "QelGammaR"},           {"gamma-green", "QelGammaG"},
        {"gamma-blue", "QelGammaB"},          {"brightness-red", "QelBrightnessR"},
        {"brightness-green", "QelBrightnessG"}, {"brightness-blue", "QelBrightnessB"},
        {"contrast-red", "QelContrastR"},     {"contrast-green", "QelContrastG"},
        {"contrast-blue", "QelContrastB"},
    };
    for (const auto& [ipp, ppd] : kChannels) o.push_back({ipp, ppd, Kind::kRange, {}, -100, 100, "0"});
    o.push_back({"saturation", "QelChroma", Kind::kRange, {}, -100, 100, "0"});
    return o;
}

bool IsInteger(const std::string& text, long* value) {
    // Eleven characters hold a sign and ten digits; strtol must consume the whole text, so "5x"
    // fails, while a leading "+" or leading spaces pass.
    if (text.empty() || text.size() > 11) return false;
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}

}  // namespace

// Built on the first call and kept for the program's life, which is why the other lookups may hand
// out pointers into it.
const std::vector<IppMedium>& Media() {
    static const std::vector<IppMedium> media = MakeMedia();
    return media;
}

const IppMedium& DefaultMedium() {
    return *ByPageSize(kDefaultPageSize);
}

// Every size's own name comes first, then the standard names, so a size with a standard name is
// listed twice.
std::vector<std::string> MediaNames() {
    std::vector<std::string> names;
    for (const IppMedium& m : Media()) names.push_back(m.pwgName);
    for (const IppMedium& m : Media())
        if (!m.standardName.empty()) names.push_back(m.standardName);
    return names;
}

// An exact match on either name wins; otherwise the nearest size within 600 hundredths (6 mm) on
// both sides is taken, by the sum of both differences. For example, sizes off by 300 and 200 (sum
// 500) beat one off by 0 and 550, and on a tie the earlier one stays.
const IppMedium* MediumFor(const std::string& pwgName, int width, int length) {
    for (const IppMedium& m : Media())
        if (!pwgName.empty() && (m.pwgName == pwgName || m.standardName == pwgName)) return &m;
    constexpr int kTolerance = 600;
    const IppMedium* best = nullptr;
    int bestDistance = 0;
    for (const IppMedium& m : Media()) {
        const int dw = std::abs(m.width - width), dl = std::abs(m.length - length);
        if (dw > kTolerance || dl > kTolerance) continue;
        if (best == nullptr || dw + dl < bestDistance) {
            best = &m;
            bestDistance = dw + dl;
        }
    }
    return best;
}

std::vector<int> MarginsSupported(bool leftRight) {
    // Borderless 0 is always included; sorting and unique leave each distinct border once,
    // ascending.
    std::vector<int> margins = {0};
    for (const IppMedium& m : Media()) margins.push_back(leftRight ? m.borderLeftRight : m.borderTopBottom);
    std::sort(margins.begin(), margins.end());
    margins.erase(std::unique(margins.begin(), margins.end()), margins.end());
    return margins;
}

const IppMedium* ReadyMedium(const std::string& mediaSizeCode) {
    long code = 0;
    // Only a plain integer code that is in kRolls maps to a medium: 310 gives the 153x204mm sheet.
    // Any other text or code gives null.
    if (!IsInteger(mediaSizeCode, &code)) return nullptr;
    for (const auto& [roll, pageSize] : kRolls)
        if (roll == code) return ByPageSize(pageSize);
    return nullptr;
}

const std::vector<VendorOption>& VendorOptions() {
    static const std::vector<VendorOption> options = MakeVendorOptions();
    return options;
}

std::optional<std::string> PpdChoice(const VendorOption& option, const std::string& ippValue) {
    // A range value is rewritten by to_string, so "+5" or "005" reach the filter as "5"; a value
    // outside min..max drops the option.
    if (option.kind == Kind::kRange) {
        long value = 0;
        if (!IsInteger(ippValue, &value) || value < option.min || value > option.max)
            return std::nullopt;
        return std::to_string(value);
    }
    for (const auto& [ipp, ppd] : option.choices)
        if (ippValue == ipp) return std::string(ppd);
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> FilterOptions(const JobSettings& settings) {
    // A job without a medium prints on the 153x102mm default.
    const IppMedium& medium = settings.medium != nullptr ? *settings.medium : DefaultMedium();
    std::vector<std::pair<std::string, std::string>> out = {
        {"PageSize", medium.pageSize},
        {"Resolution",
         std::to_string(settings.xdpi) + "x" + std::to_string(settings.ydpi) + "dpi"}};
    // Settings keep the job's order; unknown names and values PpdChoice refuses are left out
    // without error.
    for (const auto& [name, value] : settings.vendor) {
        for (const VendorOption& option : VendorOptions()) {
            if (name != option.ipp) continue;
            if (auto choice = PpdChoice(option, value)) out.emplace_back(option.ppdKeyword, *choice);
        }
    }
    // A draft goes at the printer's high speed, whatever the job's own
    // setting (the later of two same options wins when the filter parses them).
    if (settings.draft && settings.xdpi == 300 && settings.ydpi == 600)
        out.emplace_back("QelPrintSpeed", "Enable");
    return out;
}

std::string FilterOptionString(const JobSettings& settings) {
    std::string text;
    for (const auto& [name, value] : FilterOptions(settings)) {
        // A space goes only between pairs, never before the first.
        if (!text.empty()) text += ' ';
        text += name + "=" + value;  // names and values are the tables' own: no spaces or quotes
    }
    return text;
}

}  // namespace qp40::app
