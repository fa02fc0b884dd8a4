// The .ts files of the status window and the printer utility: every
// language has exactly the English keys, each one finished and with the
// English text's placeholders and line breaks; the window's languages are
// all compiled into its resources.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <filesystem>
#include <set>

#include "StatusLogic.h"
#include "TsFile.h"

namespace qp40::statusinfo {
namespace {

using testing::ReadTs;
using testing::TsEntry;
using testing::TsFile;

const char* const kLanguages[] = {"de", "fr", "es", "it", "ja", "zh_CN"};

struct Component {
    const char* name;  // file prefix and translation context
    std::string (*path)(const std::string& lang);
};
const Component kComponents[] = {
    {"StatusInfo", testing::StatusInfoTs},
    {"StatusUtility", testing::StatusUtilityTs},
};

std::multiset<QString> Placeholders(const QString& text) {
    std::multiset<QString> found;
    static const QRegularExpression re(QStringLiteral("%L?(\\d+|n)"));
    for (const auto& m : re.globalMatch(text)) found.insert(m.captured());
    return found;
}

// Plural forms per language, as Qt Linguist counts them: one form in
// Japanese and Chinese, singular and plural in the others.
qsizetype PluralForms(const std::string& lang) {
    return lang == "ja" || lang == "zh_CN" ? 1 : 2;
}

TEST(TranslationFilesTest, EveryLanguageHasEveryEnglishKeyFinished) {
    for (const Component& c : kComponents) {
        const TsFile en = ReadTs(c.path("en"));
        ASSERT_TRUE(en.ok) << c.path("en");
        EXPECT_EQ(en.context, c.name);
        EXPECT_EQ(en.duplicates, 0);
        for (const char* lang : kLanguages) {
            SCOPED_TRACE(c.path(lang));
            const TsFile ts = ReadTs(c.path(lang));
            ASSERT_TRUE(ts.ok);
            EXPECT_EQ(ts.language, lang);
            EXPECT_EQ(ts.context, c.name);
            EXPECT_EQ(ts.duplicates, 0);
            for (const auto& [key, entry] : en.entries) {
                const auto it = ts.entries.find(key);
                if (it == ts.entries.end()) {
                    ADD_FAILURE() << "missing " << key.toStdString();
                    continue;
                }
                const TsEntry& t = it->second;
                EXPECT_FALSE(t.unfinished) << key.toStdString();
                EXPECT_FALSE(t.translation.trimmed().isEmpty()) << key.toStdString();
                // A counted text has every plural form of the language, each
                // with the count and the same placeholders.
                EXPECT_EQ(t.forms.size(), entry.forms.isEmpty() ? 0 : PluralForms(lang))
                    << key.toStdString();
                for (const QString& form : t.forms)
                    EXPECT_EQ(Placeholders(form), Placeholders(entry.translation))
                        << key.toStdString();
                // The translator's notes go into every language's file.
                EXPECT_EQ(t.note, entry.note) << key.toStdString();
                EXPECT_EQ(Placeholders(t.translation), Placeholders(entry.translation))
                    << key.toStdString();
                EXPECT_EQ(t.translation.count(QLatin1Char('\n')),
                          entry.translation.count(QLatin1Char('\n')))
                    << key.toStdString();
            }
            for (const auto& [key, entry] : ts.entries) {
                EXPECT_TRUE(en.entries.count(key)) << "extra " << key.toStdString();
            }
        }
    }
}

// A language file nobody listed would never be checked or shipped.
TEST(TranslationFilesTest, TheResourceFoldersHoldExactlyTheListedLanguages) {
    for (const Component& c : kComponents) {
        std::set<std::string> expected{c.path("en")};
        for (const char* lang : kLanguages) expected.insert(c.path(lang));
        std::set<std::string> found;
        const auto folder = std::filesystem::path(c.path("en")).parent_path();
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.path().extension() == ".ts") found.insert(e.path().string());
        }
        EXPECT_EQ(found, expected);
    }
}

TEST(TranslationFilesTest, EveryWindowLanguageIsInTheResources) {
    for (const std::string lang : {"en", "de", "fr", "es", "it", "ja", "zh_CN"}) {
        EXPECT_TRUE(QFile::exists(QString::fromStdString(":/i18n/StatusInfo_" + lang + ".qm")))
            << lang;
    }
}

// Keys whose meaning the key itself does not tell carry a note for the
// translator; counted English texts have both forms.
TEST(TranslationFilesTest, UnclearKeysHaveTranslatorNotes) {
    TsFile en = ReadTs(testing::StatusInfoTs("en"));
    for (const char* key : {"update", "count", "count_half", "count_unknown", "count_unknown_half",
                            "mediaGroupTitle", "half_size_210", "half_size_310", "half_size_400"}) {
        EXPECT_FALSE(en.entries[QLatin1String(key)].note.isEmpty()) << key;
    }
    EXPECT_EQ(en.entries["count"].forms.size(), 2);
    EXPECT_EQ(en.entries["count_half"].forms.size(), 2);
    TsFile util = ReadTs(testing::StatusUtilityTs("en"));
    EXPECT_FALSE(util.entries["util_usage"].note.isEmpty());
}

// The window names the medium as the print dialog does: each size text is
// the PPD's page size text of that language without its millimetres.
TEST(TranslationFilesTest, SizeNamesAreThePrintDialogsWords) {
    QFile ppd(QStringLiteral(QP40_SOURCE_DIR "/packaging/QP-40.ppd"));
    ASSERT_TRUE(ppd.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ppd.readAll());
    const struct {
        const char* key;
        const char* pageSize;
    } sizes[] = {
        {"size_00210", "127x178mm"},    {"size_00301", "153x153mm"},
        {"size_00310", "153x204mm"},    {"size_00400", "153x229mm"},
        {"half_size_210", "127x89mm"},  {"half_size_310", "153x102mm"},
        {"half_size_400", "153x115mm"},
    };
    for (const std::string lang : {"en", "de", "fr", "es", "it", "ja", "zh_CN"}) {
        const TsFile ts = ReadTs(testing::StatusInfoTs(lang));
        const QString prefix = lang == "en" ? QString() : QString::fromStdString(lang + ".");
        for (const auto& size : sizes) {
            SCOPED_TRACE(lang + " " + size.key);
            // "*de.PageSize 153x204mm/6 x 8 Zoll (153 x 204 mm):"
            const QRegularExpression re(QStringLiteral("^\\*%1PageSize %2/(.+?) ?[(（]")
                                            .arg(QRegularExpression::escape(prefix),
                                                 QLatin1String(size.pageSize)),
                                        QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = re.match(text);
            ASSERT_TRUE(m.hasMatch());
            EXPECT_EQ(ts.entries.at(QLatin1String(size.key)).translation, m.captured(1));
        }
    }
}

TEST(TranslationFilesTest, EveryStatusRowHasAnEnglishKey) {
    const TsFile en = ReadTs(testing::StatusInfoTs("en"));
    for (size_t n = 0; n < gStatusTableSize_QP40; ++n) {
        EXPECT_TRUE(en.entries.count(QLatin1String(gStatusTable_QP40[n].key)))
            << gStatusTable_QP40[n].key;
    }
}

}  // namespace
}  // namespace qp40::statusinfo
