#include "PrinterPage.h"

#include <memory>
#include <string>

#include "Model.h"

namespace qp40::app {

namespace {

// A text attribute of the driver's ("printer-serial-number", ...); empty
// until the printer has told it.
std::string DriverText(pappl_printer_t* printer, const char* name) {
    std::unique_ptr<ipp_t, decltype(&ippDelete)> attrs(papplPrinterGetDriverAttributes(printer),
                                                       ippDelete);
    const char* value = ippGetString(ippFindAttribute(attrs.get(), name, IPP_TAG_ZERO), 0, nullptr);
    return value != nullptr ? value : "";
}

// The loaded roll as people name its prints, in the page's language as
// PAPPL's media pages name a size ("media.<name>" of the strings files:
// "6 x 8 Zoll (152 x 203 mm)"); the table's English label where a language
// has no name for it.
std::string LoadedMedium(pappl_client_t* client, pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    const IppMedium* m = MediumFor(data.media_ready[0].size_name, 0, 0);
    if (m == nullptr) return "";
    const std::string key = std::string("media.") + data.media_ready[0].size_name;
    const char* named = papplClientGetLocString(client, key.c_str());
    return named != nullptr && key != named ? named : m->label;
}

int RibbonLeft(pappl_printer_t* printer) {
    pappl_supply_t supply;
    return papplPrinterGetSupplies(printer, 1, &supply) == 1 ? supply.level : -1;
}

void Row(pappl_client_t* client, const char* label, const std::string& value) {
    papplClientHTMLPrintf(client, "          <tr><th>%s:</th><td>", papplClientGetLocString(client, label));
    const std::string shown = value.empty() ? "-" : value;
    papplClientHTMLEscape(client, shown.c_str(), shown.size());
    papplClientHTMLPuts(client, "</td></tr>\n");
}

// The page; it refreshes itself as PAPPL's status pages do.
bool ShowPage(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    papplClientHTMLPrinterHeader(client, printer, "Printer", 10, nullptr, nullptr);
    papplClientHTMLPuts(client, "        <table class=\"form\">\n");
    Row(client, "Model", "Morvane QP-40");
    Row(client, "Serial number", DriverText(printer, "printer-serial-number"));
    Row(client, "Firmware", DriverText(printer, "printer-firmware-string-version"));
    Row(client, "Loaded paper", LoadedMedium(client, printer));
    const int ribbon = RibbonLeft(printer);
    Row(client, "Ribbon left", ribbon >= 0 ? std::to_string(ribbon) + " %" : "");
    Row(client, "Prints made", std::to_string(papplPrinterGetImpressionsCompleted(printer)));
    papplClientHTMLPuts(client, "        </table>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void AddPrinterPage(pappl_printer_t* printer) {
    char resource[256];
    papplPrinterGetPath(printer, "device", resource, sizeof resource);
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), resource, "text/html", ShowPage,
                                   printer);
    papplPrinterAddLink(printer, "Printer", resource,
                        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

}  // namespace qp40::app
