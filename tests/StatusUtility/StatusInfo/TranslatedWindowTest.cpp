// The status window in German and in Japanese: the translation is chosen
// from the locale, and every status row and every message shows its own
// text. Each expected text is written out here and must also be the .ts
// file's translation of the row's key, so a key whose translation was
// swapped with another's, or a row pointing at the wrong key, fails.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include "AppDelegate.h"
#include "InfoFile.h"
#include "QtTranslation.h"
#include "TestApp.h"
#include "TsFile.h"

namespace qp40::statusinfo {
namespace {

using testing::EnsureApp;
using testing::ReadTs;
using testing::RootTree;
using testing::TsFile;

using testing::InfoText;
using testing::kName;
using testing::kSerial;

// The printer's status codes, their keys and texts.
struct Row {
    // code is the number written to the information file; key is the text key the window looks up;
    // de and ja are the texts expected in each language.
    int code;
    const char* key;
    const char* de;
    const char* ja;
};
// Every status the window knows, including the system errors 2100 to 2800 whose codes the other
// tests do not use.
const Row kStatusRows[] = {
    {0, "st_00000", "Bereit", "印刷可能"},
    {1, "st_00001", "Druckt", "印刷中"},
    {500, "st_00500", "Kühlt ab", "冷却中"},
    {900, "st_00900", "Bereit (Standby)", "印刷可能（スタンバイ）"},
    {1000, "st_01000", "Abdeckung offen", "カバーオープン"},
    {1010, "st_01010", "Abfallbehälter fehlt", "紙くずボックス未装着"},
    {1100, "st_01100", "Kein Papier", "用紙切れ"},
    {1200, "st_01200", "Farbband leer", "インクリボン切れ"},
    {1300, "st_01300", "Papierstau", "紙づまり"},
    {1400, "st_01400", "Farbbandfehler", "インクリボンエラー"},
    {1500, "st_01500", "Papierfehler", "用紙エラー"},
    {1600, "st_01600", "Systemfehler", "システムエラー"},
    {2000, "st_02000", "Systemfehler (2000)", "システムエラー（2000）"},
    {2100, "st_02100", "Systemfehler (2100)", "システムエラー（2100）"},
    {2200, "st_02200", "Systemfehler (2200)", "システムエラー（2200）"},
    {2300, "st_02300", "Systemfehler (2300)", "システムエラー（2300）"},
    {2400, "st_02400", "Systemfehler (2400)", "システムエラー（2400）"},
    {2500, "st_02500", "Systemfehler (2500)", "システムエラー（2500）"},
    {2600, "st_02600", "Systemfehler (2600)", "システムエラー（2600）"},
    {2610, "st_02610", "Systemfehler (2610)", "システムエラー（2610）"},
    {2700, "st_02700", "Systemfehler (2700)", "システムエラー（2700）"},
    {2800, "st_02800", "Systemfehler (2800)", "システムエラー（2800）"},
    {3000, "st_03000", "Systemfehler (3000)", "システムエラー（3000）"},
    {99999, "st_99999", "Offline", "オフライン"},
};

// The messages; the service messages 200 to 210 differ only in their number.
const Row kMessageRows[] = {
    {1, "ms_00001", "Der Drucker ist druckbereit.", "印刷できます。"},
    {2, "ms_00002", "Der Drucker druckt.", "印刷しています。"},
    {3, "ms_00003", "Der Druckkopf kühlt ab. Der Druck wird gleich fortgesetzt.",
     "プリントヘッドを冷却しています。まもなく印刷を再開します。"},
    {4, "ms_00004", "Der Drucker ist beschäftigt. Bitte warten.",
     "プリンターは処理中です。しばらくお待ちください。"},
    {5, "ms_00005", "Der Drucker ist im Standby. Er wird aktiv, sobald ein Auftrag eintrifft.",
     "プリンターはスタンバイ中です。印刷ジョブを受信すると復帰します。"},
    {6, "ms_00006", "Der Drucker ist nicht angeschlossen oder ausgeschaltet.",
     "プリンターが接続されていないか、電源が入っていません。"},
    {100, "ms_00100", "Schließen Sie die Abdeckung des Druckers.",
     "プリンターのカバーを閉じてください。"},
    {101, "ms_00101", "Setzen Sie den Abfallbehälter wieder in den Drucker ein.",
     "紙くずボックスをプリンターに取り付けてください。"},
    {102, "ms_00102", "Legen Sie Papier ein.", "用紙をセットしてください。"},
    {103, "ms_00103", "Das Farbband ist verbraucht. Legen Sie ein neues Farbband ein.",
     "インクリボンを使い切りました。新しいインクリボンをセットしてください。"},
    {104, "ms_00104", "Papierstau. Öffnen Sie die Abdeckung und entfernen Sie das Papier.",
     "紙づまりです。カバーを開けて用紙を取り除いてください。"},
    {105, "ms_00105", "Prüfen Sie, ob das Farbband richtig eingelegt ist.",
     "インクリボンが正しくセットされているか確認してください。"},
    {106, "ms_00106", "Prüfen Sie, ob das Papier richtig eingelegt ist.",
     "用紙が正しくセットされているか確認してください。"},
    {107, "ms_00107", "Schalten Sie den Drucker aus und wieder ein.",
     "プリンターの電源を入れ直してください。"},
    {108, "ms_00108", "Das eingelegte Medium wird nicht erkannt.",
     "セットされている用紙を認識できません。"},
};
// %1 is filled with the message number by QString::arg; for code 203 the text ends in "(203)".
constexpr char kServiceDe[] =
    "Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich "
    "an den Kundendienst (%1).";
constexpr char kServiceJa[] =
    "プリンターの電源を入れ直してください。エラーが解消しない場合は、サービス窓口にお問い合わせ"
    "ください（%1）。";

// locale is passed to QLocale; ts is the suffix of the .ts file read for the comparison.
struct Language {
    const char* locale;
    const char* ts;
    const char* mediaSize;  // the 6x8 medium
    const char* counter;    // 120 of 200 prints left, 240 half-size prints
    const char* statusTitle;
    const char* update;
};
const Language kLanguages[] = {
    {"de_DE", "de", "6 x 8 Zoll", "120 / 200 Drucke (6 x 4 Zoll: 240 Drucke)", "Druckerstatus",
     "Aktualisieren"},
    {"ja_JP", "ja", "6 x 8 インチ", "120 / 200枚（6 x 4 インチ：240枚）", "プリンターの状態",
     "更新"},
};

// GoogleTest calls this to print a parameter in failure messages, so a failing case names its
// locale.
void PrintTo(const Language& lang, std::ostream* os) {
    *os << lang.locale;
}

// Any ts other than "de" gives the Japanese text; kLanguages holds only these two.
const char* TextOf(const Row& row, const Language& lang) {
    return std::string(lang.ts) == "de" ? row.de : row.ja;
}

// The language of the given locale installed for one test, and taken away.
class LocaleTranslation {
  public:
    // previous_ is built before this body runs, so it keeps the default locale from before
    // setDefault. The locale is set first because LoadTranslation chooses its file from it. The
    // translator is installed even when loading fails; loaded() reports the failure.
    explicit LocaleTranslation(const char* locale) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        loaded_ = LoadTranslation(&translator_);
        QCoreApplication::installTranslator(&translator_);
    }
    // The translator is taken off the application before its member is destroyed, then the earlier
    // locale comes back.
    ~LocaleTranslation() {
        QCoreApplication::removeTranslator(&translator_);
        QLocale::setDefault(previous_);
    }
    bool loaded() const { return loaded_; }
    // The path of the .qm file that was loaded, compared against the expected resource name.
    QString file() const { return translator_.filePath(); }

  private:
    QLocale previous_;
    QTranslator translator_;
    bool loaded_ = false;
};

class TranslatedWindowTest : public ::testing::TestWithParam<Language> {
  protected:
    static void SetUpTestSuite() { EnsureApp(); }
    void SetUp() override {
        printers_.Set({{"MORVANE_SYSTEMS_QP_40", kName,
                        "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345", true}});
        // A failed ASSERT in SetUp stops the test before its body runs.
        ts_ = ReadTs(testing::StatusInfoTs(GetParam().ts));
        ASSERT_TRUE(ts_.ok);
    }
    // The .ts translation of key, which must be the expected text.
    QString Expected(const char* key, const QString& text) {
        // Returns the text from the .ts file, not the given one, so the window is compared with
        // the file while the file is also checked against the written text.
        const QString fromTs = ts_.entries[QLatin1String(key)].translation;
        EXPECT_EQ(fromTs, text) << key;
        return fromTs;
    }
    // Writes the information file and polls. The two rounds of Poll make sure the new content is
    // what gets shown.
    void Show(AppDelegate& w, const std::string& info) {
        root_.Write(std::string("QP-40_") + kSerial + ".log", info);
        testing::Poll(w);
    }

    RootTree root_;
    platform::MemoryDestinations printers_;
    TsFile ts_;
};

TEST_P(TranslatedWindowTest, EveryStatusRowAndMessageShowsItsTranslation) {
    const Language& lang = GetParam();
    // tr is declared before w, so the window is destroyed first, while its translator is still
    // installed.
    LocaleTranslation tr(lang.locale);
    ASSERT_TRUE(tr.loaded());
    AppDelegate w(QStringList{kSerial, kName}, &printers_);
    w.applicationWillFinishLaunching();
    w.applicationDidFinishLaunching();

    EXPECT_EQ(w.statusBox->title(), Expected("statusGroupTitle", lang.statusTitle));
    EXPECT_EQ(w.updateButton->text(), Expected("update", lang.update));
    // These four titles have no written-out text; they only need to differ from their keys and
    // match the window.
    for (const char* key : {"mediaGroupTitle", "totalCountGroupTitle", "serialNoGroupTitle",
                            "firmVersionGroupTitle"}) {
        EXPECT_NE(ts_.entries[QLatin1String(key)].translation, key);
    }
    EXPECT_EQ(w.mediaInfoBox->title(), ts_.entries["mediaGroupTitle"].translation);
    EXPECT_EQ(w.totalCountBox->title(), ts_.entries["totalCountGroupTitle"].translation);
    EXPECT_EQ(w.serialNumberbox->title(), ts_.entries["serialNoGroupTitle"].translation);
    EXPECT_EQ(w.firmVersionbox->title(), ts_.entries["firmVersionGroupTitle"].translation);

    for (const Row& row : kStatusRows) {
        SCOPED_TRACE(row.code);
        // Message 1 with each status, so only the status label changes between rows.
        Show(w, InfoText(row.code, 1));
        EXPECT_EQ(w.statusLabel->text(), Expected(row.key, QString::fromUtf8(TextOf(row, lang))));
    }

    for (const Row& row : kMessageRows) {
        SCOPED_TRACE(row.code);
        Show(w, InfoText(0, row.code));
        EXPECT_EQ(w.statusMessageLabel->text(),
                  Expected(row.key, QString::fromUtf8(TextOf(row, lang))));
    }
    const char* service = std::string(lang.ts) == "de" ? kServiceDe : kServiceJa;
    for (int code = 200; code <= 210; ++code) {
        SCOPED_TRACE(code);
        // Status 2000 with each service message. The key is zero-padded to five digits: 205 gives
        // ms_00205.
        Show(w, InfoText(2000, code));
        const QByteArray key = QStringLiteral("ms_%1").arg(code, 5, 10, QLatin1Char('0')).toLatin1();
        EXPECT_EQ(w.statusMessageLabel->text(),
                  Expected(key.constData(), QString::fromUtf8(service).arg(code)));
    }

    // The medium and its counts; an unknown medium adds the second line.
    Show(w, InfoText(0, 1));
    // InfoText's default size 00310 is the 6x8 medium.
    EXPECT_EQ(w.mediaSizeLabel->text(), Expected("size_00310", QString::fromUtf8(lang.mediaSize)));
    // The count line is compared only with the written text, not with the .ts entry.
    EXPECT_EQ(w.mediaCountLabel->text(), QString::fromUtf8(lang.counter));
    // Size 00999 is not a known medium, so the ms_00108 text follows the message after a newline.
    Show(w, InfoText(0, 1, "", "00999"));
    EXPECT_EQ(w.statusMessageLabel->text(), ts_.entries["ms_00001"].translation + "\n" +
                                                ts_.entries["ms_00108"].translation);
    w.applicationWillTerminate();
}

// The name generator uses the ts suffix, so the instances are named after de and ja.
INSTANTIATE_TEST_SUITE_P(Languages, TranslatedWindowTest, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.ts); });

// Qt's own texts (a selectable label's context menu) come in every
// language of the window, from the system's Qt translations.
TEST(TranslationChoiceTest, QtsOwnTextsFollowTheLocale) {
    // Each locale loads Qt's own catalogue and translates "&Copy" in the context Qt's text widgets
    // use.
    EnsureApp();
    const struct {
        const char* locale;
        const char* copy;
    } cases[] = {
        {"de_DE", "&Kopieren"}, {"fr_FR", "Cop&ier"}, {"es_ES", "&Copiar"},
        {"it_IT", "&Copia"},    {"ja_JP", "コピー(&C)"}, {"zh_CN", "复制(&C)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        QTranslator qt;
        ASSERT_TRUE(LoadQtTranslation(&qt));
        QCoreApplication::installTranslator(&qt);
        EXPECT_EQ(QCoreApplication::translate("QWidgetTextControl", "&Copy"),
                  QString::fromUtf8(c.copy));
        QCoreApplication::removeTranslator(&qt);
    }
    // Restores the C locale that EnsureApp set, for the tests that follow.
    QLocale::setDefault(QLocale::c());
}

// The language follows the locale: the language's own file when there is
// one (whatever the country), English otherwise.
TEST(TranslationChoiceTest, LocalePicksItsLanguageOrEnglish) {
    // zh_TW, pt_BR and C have no file of their own and fall back to English; other countries of a
    // listed language get that language.
    EnsureApp();
    const struct {
        const char* locale;
        const char* file;
    } cases[] = {
        {"de_DE", "de"}, {"de_AT", "de"}, {"fr_FR", "fr"}, {"fr_CA", "fr"},
        {"es_ES", "es"}, {"es_MX", "es"}, {"it_IT", "it"}, {"ja_JP", "ja"},
        {"zh_CN", "zh_CN"}, {"en_US", "en"}, {"en_GB", "en"}, {"pt_BR", "en"},
        {"zh_TW", "en"}, {"C", "en"},
    };
    for (const auto& c : cases) {
        // Each LocaleTranslation restores the earlier locale at the end of its iteration, so the
        // cases do not affect each other.
        LocaleTranslation tr(c.locale);
        EXPECT_TRUE(tr.loaded()) << c.locale;
        EXPECT_EQ(tr.file().toStdString(), std::string(":/i18n/StatusInfo_") + c.file + ".qm")
            << c.locale;
    }
}

}  // namespace
}  // namespace qp40::statusinfo
