// The QP-40 as an IPP printer: its media, resolutions and settings in IPP
// terms, taken from the filter's model tables and the PPD's choices, and
// how a job's IPP attributes become the filter's options. No PAPPL here, so
// the mapping is tested on its own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qp40::app {

// One size a job may ask for: the PPD's page size and its IPP medium. The
// IPP size is the page's exact dot count at 300 dpi (hundredths of a
// millimetre, rounded up so that PAPPL's truncating conversion gives back
// every dot), so a page arrives in the filter unscaled.
struct IppMedium {
    std::string pageSize;  // "153x102mm"
    std::string pwgName;   // "om_qp40-153x102_156.13x104.99mm"
    // The PWG 5101.1 name of the size this page prints ("na_index-4x6_4x6in"),
    // empty where the standard has none; offered alongside pwgName, with the
    // standard's own dimensions.
    std::string standardName;
    std::string label;     // for people: "6 x 4 in (102 x 152 mm), landscape"
    int widthDots = 0;     // at 300 dpi
    int lengthDots = 0;
    int width = 0;   // hundredths of a millimetre
    int length = 0;
    // The white border of a bordered print as IPP margins (hundredths of a
    // millimetre, rounded up): the medium table's border across the sheet
    // and along it, turned with the page.
    int borderLeftRight = 0;
    int borderTopBottom = 0;
};
const std::vector<IppMedium>& Media();
const IppMedium& DefaultMedium();  // the PPD's default page size

// Every medium name offered: ours, then the standard ones.
std::vector<std::string> MediaNames();

// The page size for a job's medium: by either name, else the size nearest to the
// given dimensions (hundredths of a millimetre) within 6 mm on each side;
// null when nothing is that close.
const IppMedium* MediumFor(const std::string& pwgName, int width, int length);

// The margins a size may be asked with: none (borderless) and each size's
// white border, left and right or top and bottom, smallest first.
std::vector<int> MarginsSupported(bool leftRight);

// The medium the loaded roll prints whole, from the printer's medium code
// ("00310" is the 6 x 8 roll); null for no or an unknown roll.
const IppMedium* ReadyMedium(const std::string& mediaSizeCode);

// Resolutions the filter takes, in the order PAPPL maps print-quality onto
// (draft the first, normal the middle, high the last): draft is the
// printer's high-speed mode at 300 x 600 dpi, normal the PPD's default
// 300 x 300 dpi, high 600 x 600 dpi.
inline constexpr std::pair<int, int> kResolutions[] = {{300, 600}, {300, 300}, {600, 600}};
inline constexpr std::pair<int, int> kDefaultResolution = {300, 300};

// A printer setting of the PPD as an IPP job attribute of our own.
struct VendorOption {
    enum class Kind { kKeyword, kBoolean, kRange };
    const char* ipp;         // "overcoat-finish"
    const char* ppdKeyword;  // "QelOvercoatFinish"
    Kind kind;
    // kKeyword: IPP keyword -> PPD choice; kBoolean: {"true", on}, {"false", off}.
    std::vector<std::pair<const char*, const char*>> choices;
    int min = 0, max = 0;       // kRange
    const char* defaultValue;   // IPP form: keyword, "true"/"false" or a number
};
const std::vector<VendorOption>& VendorOptions();

// The PPD choice for an IPP value of the option, or nullopt when the value
// is not one the option takes (the PPD default then applies).
std::optional<std::string> PpdChoice(const VendorOption& option, const std::string& ippValue);

// The filter's options for a job: page size and resolution, then every
// vendor option the job or the printer's defaults give. Names and values are
// the PPD's, so the filter reads them exactly as from a CUPS queue.
struct JobSettings {
    const IppMedium* medium = nullptr;  // null: the default
    int xdpi = 300, ydpi = 300;
    bool draft = false;  // print-quality=draft: high speed where the resolution has it
    std::vector<std::pair<std::string, std::string>> vendor;  // IPP name, IPP value
};
std::vector<std::pair<std::string, std::string>> FilterOptions(const JobSettings& settings);
// The same as one option string for the filter's argument list.
std::string FilterOptionString(const JobSettings& settings);

}  // namespace qp40::app
