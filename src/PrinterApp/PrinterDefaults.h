// A printer's defaults of our own settings (overcoat-finish-default,
// sharpness-default, ...) held to what a job may ask for. PAPPL stores
// whatever value a Set-Printer-Attributes request or the web page's form
// gives (any number, any text); jobs drop such values, and so do the
// defaults: each one a job could not take goes back to the model's default.
#pragma once

#include <pappl/pappl.h>

namespace qp40::app {

// True when a default was set back.
bool ValidateVendorDefaults(pappl_printer_t* printer);

}  // namespace qp40::app
