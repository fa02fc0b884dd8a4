/*
 * Loads Qt's own qtbase texts for the default locale from Qt's installed translations folder.
 */
#include "QtTranslation.h"

#include <QLibraryInfo>
#include <QLocale>

namespace qp40::statusinfo {

bool LoadQtTranslation(QTranslator* translator) {
    return translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace qp40::statusinfo
