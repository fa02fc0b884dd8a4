// Qt's own texts in the user's language: the context menu of the window's
// selectable labels (Copy, Select All) and the standard dialog buttons, from
// the system's Qt translations (Debian: qt6-translations-l10n).
#pragma once

#include <QTranslator>

namespace qp40::statusinfo {

// Loads qtbase's translation for the default locale; false when the system
// has none for it (Qt's texts then stay English).
bool LoadQtTranslation(QTranslator* translator);

}  // namespace qp40::statusinfo
