#include "WebPages.h"

#include "PrinterAccess.h"

namespace qp40::app {

extern const unsigned char kPrinterIcon48[], kPrinterIcon128[], kPrinterIcon512[];
extern const std::size_t kPrinterIcon48Size, kPrinterIcon128Size, kPrinterIcon512Size;

namespace {

// PAPPL sorts the header's links by their label and puts them after its
// navigation icon; the leading space (which HTML does not show) puts the
// product's name first, before "Add Printer".
constexpr const char* kProductLink = " Morvane QP-40";

// The footer is the one place PAPPL 1.3.1 lets an application add HTML to
// every page. Its "Add Printer" page always offers a "Network Printer"
// (socket://) besides the devices found; the QP-40 is USB only, so the
// choice and its host name field are hidden (and such a printer is refused
// when created, see IsPrinterDeviceUri). A job's name column leaves room
// for why a waiting job waits (WebState.cpp).
constexpr const char* kFooter =
    "Morvane QP-40 printer application"
    "<style>option[value=\"socket\"], tr:has(> td > input#hostname) { display: none; }"
    " table[summary=\"Jobs\"] td:nth-child(2) { min-width: 16em; }</style>";

}  // namespace

Icon PrinterIcon(int index) {
    switch (index) {
        case 0: return {kPrinterIcon48, kPrinterIcon48Size};
        case 1: return {kPrinterIcon128, kPrinterIcon128Size};
        default: return {kPrinterIcon512, kPrinterIcon512Size};
    }
}

void SetUpWebPages(pappl_system_t* system) {
    papplSystemAddLink(system, kProductLink, "/", PAPPL_LOPTIONS_NAVIGATION);
    papplSystemSetFooterHTML(system, kFooter);
    // PAPPL adds its own only where these paths are still free.
    papplSystemAddResourceData(system, "/navicon.png", "image/png", PrinterIcon(0).data,
                               PrinterIcon(0).size);
    papplSystemAddResourceData(system, "/favicon.png", "image/png", PrinterIcon(1).data,
                               PrinterIcon(1).size);
}

bool IsPrinterDeviceUri(const char* uri) {
    return uri != nullptr && access::SerialFromUri(uri).has_value();
}

}  // namespace qp40::app
