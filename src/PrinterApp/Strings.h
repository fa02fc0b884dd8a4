// The web pages' texts of the driver's own options in every language of the
// driver, as PAPPL localizes its pages (the browser's Accept-Language).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <string>

namespace qp40::app {

// The languages, as IETF tags: "en", "de", ..., "zh-CN".
extern const char* const kStringsLanguages[7];

// A size's name for people (the English one of Model.h) in the words of the
// language of kStringsLanguages[column], as the PPD's page sizes are named
// in it: "6 x 4,5 Zoll (152 x 114 mm), Querformat".
std::string SizeLabel(const std::string& english, size_t column);

// The NeXTStep strings file of one language: the options' names
// ("overcoat-finish") and their keywords' ("overcoat-finish.glossy"), and
// the sizes' names ("media.<name>").
std::string StringsFile(const std::string& language);

// Loads every language's texts into the system's localizations and serves
// each file at /qp40-<language>.strings. PAPPL 1.3.1 appends a new
// printer-strings-languages-supported to the printer's attributes on every
// Get-Printer-Attributes once a strings resource tagged with a language
// exists; so each file's tagged resource is removed again right after it
// is loaded, and the same file served as a plain resource.
void AddDriverStrings(pappl_system_t* system);

}  // namespace qp40::app
