// What the web pages show of the product itself: its name in every page's
// header, its printer icon (PAPPL's printer icons, navigation icon and
// favicon), and an "Add Printer" page that offers only what the QP-40 can
// be (a USB printer).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

namespace qp40::app {

// The printer's icon at the sizes PAPPL serves ("printer-icons"): 48, 128
// and 512 pixels, drawn at build time from packaging/icons.
struct Icon {
    const unsigned char* data;
    std::size_t size;
};
Icon PrinterIcon(int index);  // 0: 48 px, 1: 128 px, 2: 512 px

// Sets up the pages' header, footer and icons; before the system runs (its
// own icons are only fallbacks then).
void SetUpWebPages(pappl_system_t* system);

// True for a device URI the QP-40 can be reached at (qelbackend, USB).
bool IsPrinterDeviceUri(const char* uri);

}  // namespace qp40::app
