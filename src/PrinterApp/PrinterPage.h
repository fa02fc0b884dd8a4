// The printer's own page in the web interface: what the printer itself told
// the application (loaded roll, ribbon left, serial, firmware, prints made),
// linked from the printer's status page.
#pragma once

#include <pappl/pappl.h>

namespace qp40::app {

// Adds the page and its link to a printer (from the printer creation
// callback, so printers loaded from the saved state have it too).
void AddPrinterPage(pappl_printer_t* printer);

}  // namespace qp40::app
