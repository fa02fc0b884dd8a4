// The media count line and the total count in every language of the
// window, as a user of that locale reads them: one pattern per form of the
// line, the plural form of each count (0, 1 and many), the locale's digit
// grouping, and the medium's sizes in the print dialog's words.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTranslator>

#include "StatusLogic.h"
#include "TestApp.h"

namespace qp40::statusinfo {
namespace {

using testing::EnsureApp;

// U+00A0 no-break space (French before a colon) and U+202F narrow no-break
// space (French digit grouping).
#define NBSP "\u00a0"
#define NNBSP "\u202f"

// Text values placed in the info text: the medium code, the initial count, the remaining count and
// the remaining half-size count.
struct Counts {
    const char* size;  // medium code
    const char* initial;
    const char* remain;
    const char* half;
};
// Many, one and none; a medium without half sizes; counts not known.
const Counts kMany = {"00310", "2000", "1234", "2468"};
const Counts kOne = {"00310", "1", "1", "1"};
const Counts kNone = {"00310", "200", "0", "0"};
// An empty half count leaves the parenthesised half part out of the line.
const Counts kWhole = {"00301", "100", "1", ""};
// An initial count of 0 means the counts are unknown, and every count is shown as "---".
const Counts kUnknown = {"00210", "0", "0", "0"};

// The expected line for each Counts value in one locale, and the expected total count.
struct Language {
    const char* locale;
    const char* many;
    const char* one;
    const char* none;
    const char* whole;
    const char* unknown;
    const char* total;  // 123456 prints made
};
// Plural forms follow each language: French uses the singular for 0, English the plural. Spanish
// leaves four-digit counts ungrouped but groups 123.456.
const Language kLanguages[] = {
    {"en_US", "1,234 / 2,000 prints (6 x 4 in: 2,468 prints)", "1 / 1 print (6 x 4 in: 1 print)",
     "0 / 200 prints (6 x 4 in: 0 prints)", "1 / 100 prints",
     "--- / --- prints (5 x 3.5 in: --- prints)", "123,456"},
    {"de_DE", "1.234 / 2.000 Drucke (6 x 4 Zoll: 2.468 Drucke)",
     "1 / 1 Druck (6 x 4 Zoll: 1 Druck)", "0 / 200 Drucke (6 x 4 Zoll: 0 Drucke)",
     "1 / 100 Drucke", "--- / --- Drucke (5 x 3,5 Zoll: --- Drucke)", "123.456"},
    {"fr_FR", "1" NNBSP "234 / 2" NNBSP "000 tirages (6 x 4 pouces" NBSP ": 2" NNBSP "468 tirages)",
     "1 / 1 tirage (6 x 4 pouces" NBSP ": 1 tirage)",
     "0 / 200 tirages (6 x 4 pouces" NBSP ": 0 tirage)", "1 / 100 tirages",
     "--- / --- tirages (5 x 3,5 pouces" NBSP ": --- tirages)", "123" NNBSP "456"},
    {"es_ES", "1234 / 2000 impresiones (6 x 4 pulg.: 2468 impresiones)",
     "1 / 1 impresión (6 x 4 pulg.: 1 impresión)",
     "0 / 200 impresiones (6 x 4 pulg.: 0 impresiones)", "1 / 100 impresiones",
     "--- / --- impresiones (5 x 3,5 pulg.: --- impresiones)", "123.456"},
    {"it_IT", "1.234 / 2.000 stampe (6 x 4 pollici: 2.468 stampe)",
     "1 / 1 stampa (6 x 4 pollici: 1 stampa)", "0 / 200 stampe (6 x 4 pollici: 0 stampe)",
     "1 / 100 stampe", "--- / --- stampe (5 x 3,5 pollici: --- stampe)", "123.456"},
    {"ja_JP", "1,234 / 2,000枚（6 x 4 インチ：2,468枚）", "1 / 1枚（6 x 4 インチ：1枚）",
     "0 / 200枚（6 x 4 インチ：0枚）", "1 / 100枚", "--- / ---枚（5 x 3.5 インチ：---枚）",
     "123,456"},
    {"zh_CN", "1,234 / 2,000张（6 x 4 英寸：2,468张）", "1 / 1张（6 x 4 英寸：1张）",
     "0 / 200张（6 x 4 英寸：0张）", "1 / 100张", "--- / ---张（5 x 3.5 英寸：---张）",
     "123,456"},
};

void PrintTo(const Language& lang, std::ostream* os) {
    *os << lang.locale;
}

class CounterLineTest : public ::testing::TestWithParam<Language> {
  protected:
    // One application object is needed for the whole suite before any translator is installed.
    static void SetUpTestSuite() { EnsureApp(); }
    // The default locale is set before the translation is loaded and installed; LoadTranslation
    // must succeed for every language in the table.
    void SetUp() override {
        QLocale::setDefault(QLocale(QString::fromLatin1(GetParam().locale)));
        ASSERT_TRUE(LoadTranslation(&translator_));
        QCoreApplication::installTranslator(&translator_);
    }
    void TearDown() override {
        QCoreApplication::removeTranslator(&translator_);
        // Restoring the C locale keeps the next test's numbers independent of this one.
        QLocale::setDefault(QLocale::c());
    }
    // Builds an info text with status 00000 and the given counts, applies it to a fresh state, and
    // returns the count line that updateStatus composes.
    static QString Line(const Counts& c) {
        StatusState s;
        const std::string text = std::string("PRINTER_STATUS=\"00000\"\nMEDIA_SIZE=\"") + c.size +
                                 "\"\nMEDIA_INITIAL=\"" + c.initial + "\"\nMEDIA_REMAIN=\"" +
                                 c.remain + "\"\nMEDIA_REMAIN_HALF=\"" + c.half +
                                 "\"\nTOTAL_COUNT=\"123456\"\n";
        EXPECT_TRUE(s.ApplyInfoText(QByteArray::fromStdString(text)));
        return s.updateStatus().mediaCount;
    }

    QTranslator translator_;
};

TEST_P(CounterLineTest, CountLineReadsAsTheLanguageWritesIt) {
    const Language& lang = GetParam();
    EXPECT_EQ(Line(kMany), QString::fromUtf8(lang.many));
    EXPECT_EQ(Line(kOne), QString::fromUtf8(lang.one));
    EXPECT_EQ(Line(kNone), QString::fromUtf8(lang.none));
    EXPECT_EQ(Line(kWhole), QString::fromUtf8(lang.whole));
    EXPECT_EQ(Line(kUnknown), QString::fromUtf8(lang.unknown));
}

TEST_P(CounterLineTest, TotalCountIsGroupedAsTheLocaleDoes) {
    StatusState s;
    // The leading zero is dropped, and 123456 is grouped by the locale's rules.
    ASSERT_TRUE(s.ApplyInfoText("PRINTER_STATUS=\"00000\"\nTOTAL_COUNT=\"0123456\"\n"));
    EXPECT_EQ(s.updateStatus().totalCount, QString::fromUtf8(GetParam().total));
}

// Each instance is named by its locale code.
INSTANTIATE_TEST_SUITE_P(Languages, CounterLineTest, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.locale); });

}  // namespace
}  // namespace qp40::statusinfo
