/*
 * Holds a printer's stored defaults for the vendor options to values a job could use. DefaultText
 * reads one "<ipp>-default" attribute as text and reports whether it holds a single value.
 * ValidateVendorDefaults gathers every option's value, swapping each refused one for the model's
 * default, and writes the whole set back in one call only when something was refused.
 */
#include "PrinterDefaults.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Model.h"

namespace qp40::app {

namespace {

// The printer's value of one default as a job would give it; empty when
// it has none.
std::string DefaultText(ipp_t* attrs, const VendorOption& option, bool* single) {
    // For an option whose ipp is "sharpness", this looks up "sharpness-default".
    const std::string name = std::string(option.ipp) + "-default";
    ipp_attribute_t* a = ippFindAttribute(attrs, name.c_str(), IPP_TAG_ZERO);
    *single = a == nullptr || ippGetCount(a) == 1;
    if (a == nullptr) return {};
    // ippAttributeString cuts the text to fit 255 characters; a multi-valued attribute comes out
    // comma-joined.
    char text[256] = "";
    ippAttributeString(a, text, sizeof text);
    return text;
}

}  // namespace

bool ValidateVendorDefaults(pappl_printer_t* printer) {
    std::unique_ptr<ipp_t, void (*)(ipp_t*)> attrs(papplPrinterGetDriverAttributes(printer),
                                                   ippDelete);
    if (!attrs) return false;
    std::vector<std::pair<std::string, std::string>> values;
    bool setBack = false;
    for (const VendorOption& o : VendorOptions()) {
        bool single = true;
        std::string value = DefaultText(attrs.get(), o, &single);
        if (value.empty()) continue;
        // A multi-valued default is refused even when each of its values alone would be a valid
        // choice.
        if (!single || !PpdChoice(o, value)) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "%s-default \"%s\" is not one it takes; %s.",
                            o.ipp, value.c_str(), o.defaultValue);
            value = o.defaultValue;
            setBack = true;
        }
        values.emplace_back(o.ipp, value);
    }
    // Nothing was refused: the driver data is not touched and the caller learns nothing changed.
    if (!setBack) return false;
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    cups_option_t* vendor = nullptr;
    int count = 0;
    // Options with no default (empty text) were skipped above, so they are absent from this list.
    for (const auto& [name, value] : values)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &vendor);
    papplPrinterSetDriverDefaults(printer, &data, count, vendor);
    cupsFreeOptions(count, vendor);
    return true;
}

}  // namespace qp40::app
