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
    static const QRegularExpression re(QStringLiteral("%\\d+"));
    for (const auto& m : re.globalMatch(text)) found.insert(m.captured());
    return found;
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

TEST(TranslationFilesTest, EveryStatusRowHasAnEnglishKey) {
    const TsFile en = ReadTs(testing::StatusInfoTs("en"));
    for (size_t n = 0; n < gStatusTableSize_QP40; ++n) {
        EXPECT_TRUE(en.entries.count(QLatin1String(gStatusTable_QP40[n].key)))
            << gStatusTable_QP40[n].key;
    }
}

}  // namespace
}  // namespace qp40::statusinfo
