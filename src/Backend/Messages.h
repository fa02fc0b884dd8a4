// The backend's messages to CUPS in the user's language. cupsd starts the
// backend with LANG set from the job's attributes-natural-language (the
// language of the client that sent it), and shows an INFO: line's text as
// the printer's state message in print dialogs and lpstat.
#pragma once

#include <string>

namespace qp40::backend {

// The message catalogue a locale name asks for ("de_DE.UTF-8" -> "de",
// "zh_CN.UTF-8" -> "zh_CN"); "" for English and for every language the
// catalogue does not have.
std::string MessageLanguage(const char* locale);

// The language of the environment: LC_ALL, LC_MESSAGES, then LANG.
std::string EnvironmentLanguage();

// line with an "INFO: " text in lang when the catalogue has it; any other
// line, or an unknown text, as it is.
std::string LocalizeLine(const std::string& line, const std::string& lang);

}  // namespace qp40::backend
