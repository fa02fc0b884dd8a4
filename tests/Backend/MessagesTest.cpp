// The backend's INFO: texts in the language cupsd gives it (LANG from the
// job's attributes-natural-language); every other line as it is.
#include "Messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Backend.h"

namespace qp40::backend {
namespace {

const char* const kLanguages[] = {"de", "fr", "es", "it", "ja", "zh_CN"};

TEST(BackendMessagesTest, LocaleNamesPickTheirCatalogue) {
    const struct {
        const char* locale;
        const char* lang;
    } cases[] = {
        {"de_DE.UTF-8", "de"}, {"de_AT", "de"},        {"de", "de"},
        {"fr_CA.UTF-8", "fr"}, {"es_MX.UTF-8", "es"},  {"it_IT@euro", "it"},
        {"ja_JP.UTF-8", "ja"}, {"zh_CN.UTF-8", "zh_CN"}, {"zh_TW.UTF-8", ""},
        {"en_US.UTF-8", ""},   {"C", ""},              {"C.UTF-8", ""},
        {"POSIX", ""},         {"pt_BR.UTF-8", ""},    {"dex", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageLanguage(c.locale), c.lang) << c.locale;
    EXPECT_EQ(MessageLanguage(nullptr), "");
}

// Every state the printer can report reads in every language, and no two
// different English texts share a translation.
TEST(BackendMessagesTest, EveryStatusTextIsTranslated) {
    std::set<std::string> english;
    for (int code : {0, 1, 500, 510, 900, 1000, 1010, 1100, 1200, 1300, 1400, 1500, 1600, 2000,
                     2610, 3000, 99999, 1234, 77})
        english.insert(std::string("INFO: ") + ReportFor(code).text);
    for (const char* lang : kLanguages) {
        SCOPED_TRACE(lang);
        std::set<std::string> translated;
        for (const std::string& line : english) {
            const std::string out = LocalizeLine(line, lang);
            EXPECT_NE(out, line);
            EXPECT_EQ(out.rfind("INFO: ", 0), 0u) << out;
            translated.insert(out);
        }
        EXPECT_EQ(translated.size(), english.size());
    }
}

TEST(BackendMessagesTest, ValuesAreCarriedIntoTheTranslation) {
    const std::string waiting = "INFO: Waiting for printer QP-40 (QP4 0012 345) to become available.";
    EXPECT_EQ(LocalizeLine(waiting, "de"), "INFO: Warten, bis der Drucker QP-40 (QP4 0012 345) verfügbar ist.");
    EXPECT_EQ(LocalizeLine(waiting, "ja"),
              "INFO: プリンター QP-40（QP4 0012 345）が使用可能になるのを待っています。");
    // A value is inserted once, as it is, whatever it holds.
    EXPECT_EQ(LocalizeLine("INFO: Printer QP-40 (%s %n) is not connected; the job will be retried.",
                           "fr"),
              "INFO: L'imprimante QP-40 (%s %n) n'est pas connectée\u202f; la tâche sera relancée.");
    // The job's own retry message.
    EXPECT_EQ(LocalizeLine("INFO: The printer is not ready; the job will be retried.", "es"),
              "INFO: La impresora no está lista; se volverá a intentar el trabajo.");
}

// A state and what the waiting job does about it come in one line: each
// sentence is translated, or the line stays as it is.
TEST(BackendMessagesTest, AStateWithTheJobsWaitReadsInTheLanguage) {
    const std::string line =
        "INFO: The ribbon has run out. The job waits and goes on when the printer is ready.";
    EXPECT_EQ(LocalizeLine(line, "de"),
              "INFO: Das Farbband ist verbraucht. Der Auftrag wartet und wird fortgesetzt, sobald "
              "der Drucker bereit ist.");
    EXPECT_EQ(LocalizeLine(line, "ja"),
              "INFO: インクリボンを使い切りました。プリンターの準備ができると、ジョブは自動的に再開されます。");
    EXPECT_EQ(LocalizeLine("INFO: The ribbon has run out. Something new.", "de"),
              "INFO: The ribbon has run out. Something new.");
    EXPECT_EQ(LocalizeLine("INFO: 2 print(s) of this job were already made; they are skipped.", "it"),
              "INFO: 2 stampa/e di questo lavoro sono già state eseguite; vengono saltate.");
}

TEST(BackendMessagesTest, OtherLinesAndUnknownTextsStayAsTheyAre) {
    for (const char* line :
         {"STATE: +media-empty-error", "ATTR: marker-colors=#00FFFF marker-names=Ribbon",
          "DEBUG: printer status 1200", "ERROR: Unable to read print data: x", "INFO: Something new.",
          "INFO:", "INFO: Waiting for printer QP-40 (", "Ready to print."}) {
        for (const char* lang : kLanguages) EXPECT_EQ(LocalizeLine(line, lang), line) << lang;
    }
    EXPECT_EQ(LocalizeLine("INFO: Paper jam.", ""), "INFO: Paper jam.");
    EXPECT_EQ(LocalizeLine("INFO: Paper jam.", "zh_CN"), "INFO: 发生卡纸。");
}

}  // namespace
}  // namespace qp40::backend
