// The web pages' texts of the driver's own options in every language of the
// driver, as PAPPL localizes its pages (the browser's Accept-Language).
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace qp40::app {

// The languages, as IETF tags: "en", "de", ..., "zh-CN".
extern const char* const kStringsLanguages[7];

// The NeXTStep strings file of one language: the options' names
// ("overcoat-finish") and their keywords' ("overcoat-finish.glossy").
std::string StringsFile(const std::string& language);

// Loads every language's texts into the system's localizations and serves
// each file at /qp40-<language>.strings. PAPPL 1.3.1 appends a new
// printer-strings-languages-supported to the printer's attributes on every
// Get-Printer-Attributes once a strings resource tagged with a language
// exists; so each file's tagged resource is removed again right after it
// is loaded, and the same file served as a plain resource.
void AddDriverStrings(pappl_system_t* system);

}  // namespace qp40::app
