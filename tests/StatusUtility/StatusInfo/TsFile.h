// Reads a Qt Linguist .ts file of the source tree: its language and, per
// message, the translation (or its plural forms), the translator's note and
// whether it is marked unfinished.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <map>
#include <ostream>
#include <string>

// Failures show texts, not their UTF-16 bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace qp40::statusinfo::testing {

struct TsEntry {
    QString translation;  // a counted message: its first plural form
    QStringList forms;    // a counted message's plural forms; empty otherwise
    QString note;         // the translator's note (extracomment)
    bool unfinished = false;
};

struct TsFile {
    bool ok = false;
    QString language;
    QString context;
    std::map<QString, TsEntry> entries;  // by source text (the key)
    int duplicates = 0;
};

// The text of a <translation> element, or the <numerusform> elements of a
// counted one (the first of them returned).
inline QString ReadTranslation(QXmlStreamReader& xml, QStringList* forms) {
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("translation")) break;
        if (xml.isCharacters()) text += xml.text();
        if (xml.isStartElement() && xml.name() == QLatin1String("numerusform"))
            *forms << xml.readElementText();
    }
    return forms->isEmpty() ? text : forms->first();
}

inline TsFile ReadTs(const std::string& path) {
    TsFile ts;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return ts;
    QXmlStreamReader xml(&file);
    QString source;
    TsEntry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const auto name = xml.name();
        if (name == QLatin1String("TS")) {
            ts.language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (name == QLatin1String("name")) {
            ts.context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            source.clear();
            entry = TsEntry();
        } else if (name == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (name == QLatin1String("extracomment")) {
            entry.note = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            entry.unfinished = xml.attributes().value(QLatin1String("type")) ==
                               QLatin1String("unfinished");
            entry.translation = ReadTranslation(xml, &entry.forms);
            ts.duplicates += ts.entries.count(source) ? 1 : 0;
            ts.entries[source] = entry;
        }
    }
    ts.ok = !xml.hasError() && !ts.entries.empty();
    return ts;
}

inline std::string StatusInfoTs(const std::string& lang) {
    return std::string(QP40_SOURCE_DIR) + "/src/StatusUtility/StatusInfo/Resources/StatusInfo_" +
           lang + ".ts";
}
inline std::string StatusUtilityTs(const std::string& lang) {
    return std::string(QP40_SOURCE_DIR) +
           "/src/StatusUtility/StatusUtility/Resources/StatusUtility_" + lang + ".ts";
}

}  // namespace qp40::statusinfo::testing
