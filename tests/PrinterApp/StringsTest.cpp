// The printer application's web pages in the user's language, and its IPP
// attributes unharmed by the strings that make them so: PAPPL 1.3.1 would
// add printer-strings-languages-supported once more to every
// Get-Printer-Attributes answer if a language-tagged strings resource stayed.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "AppRig.h"
#include "Strings.h"
#include "Subprocess.h"
#include "WebPages.h"

namespace qp40::testing {
namespace {

using namespace std::chrono_literals;

// Every language's file has every key of the English one, each with a text.
TEST(PrinterAppStringsTest, EveryLanguageHasEveryText) {
    const std::string english = app::StringsFile("en");
    ASSERT_FALSE(english.empty());
    const auto lines = [](const std::string& file) {
        size_t n = 0;
        for (char c : file) n += c == '\n';
        return n;
    };
    for (const char* language : app::kStringsLanguages) {
        const std::string file = app::StringsFile(language);
        EXPECT_EQ(lines(file), lines(english)) << language;
        EXPECT_EQ(file.find("= \"\""), std::string::npos) << language;
    }
    EXPECT_NE(app::StringsFile("de").find("\"overcoat-finish.fine-matte\" = \"Feinmatt\";"),
              std::string::npos);
    EXPECT_NE(app::StringsFile("ja").find("\"sharpness\" = \"シャープネス (-2 \u2026 8)\";"),
              std::string::npos);
    EXPECT_EQ(app::StringsFile("pt"), "");
}

// One application serves both tests.
class PrinterAppStringsRigTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        AppRigConfig config;
        config.app = QP40_PRINTER_APP;
        config.emulator = QP40_EMULATOR;
        rig_ = AppRig::Start(config, &error_);
        if (rig_ && !rig_->WaitForPrinter(30s)) error_ = rig_->appLog();
    }
    static void TearDownTestSuite() { rig_.reset(); }
    void SetUp() override { ASSERT_TRUE(rig_ && error_.empty()) << error_; }

    static inline std::unique_ptr<AppRig> rig_;
    static inline std::string error_;
};

TEST_F(PrinterAppStringsRigTest, RepeatedGetPrinterAttributesHaveNoDuplicate) {
    const std::vector<std::vector<const char*>> requests = {
        {}, {"printer-strings-languages-supported"}, {"all"}, {}};
    for (const auto& names : requests) {
        ipp_t* response = rig_->PrinterAttributes(names);
        ASSERT_NE(response, nullptr);
        std::map<std::string, int> seen;
        for (ipp_attribute_t* a = ippFirstAttribute(response); a;
             a = ippNextAttribute(response)) {
            if (ippGetGroupTag(a) == IPP_TAG_PRINTER && ippGetName(a) != nullptr) {
                EXPECT_EQ(++seen[ippGetName(a)], 1) << ippGetName(a);
            }
        }
        ippDelete(response);
    }
}

TEST_F(PrinterAppStringsRigTest, WebPagesAndStringsFilesSpeakTheBrowsersLanguage) {
    const std::string printing = rig_->PrinterWebPath() + "/printing";
    const struct {
        const char* language;
        const char* overcoat;
    } cases[] = {
        {"de-DE,de;q=0.9", "Oberfläche"},
        {"ja", "オーバーコート仕上げ"},
        {"en", "Overcoat Finish"},
    };
    for (const auto& c : cases) {
        const std::string page = rig_->WebPage(printing, c.language);
        ASSERT_FALSE(page.empty()) << c.language;
        EXPECT_NE(page.find(c.overcoat), std::string::npos) << c.language;
    }
    EXPECT_NE(rig_->WebPage("/qp40-fr.strings").find("\"photo-border\" = \"Bordure\";"),
              std::string::npos);
    // Sizes too, in the media page's lists.
    const std::string media = rig_->WebPage(rig_->PrinterWebPath() + "/media", "de-DE,de;q=0.9");
    EXPECT_NE(media.find(">6 x 4 Zoll (152 x 102 mm), Querformat<"), std::string::npos) << media;
}

// Opens or closes the emulated printer's cover; true once the application
// reports it (it asks the printer at most once a second).
bool SetCoverOpen(AppRig& rig, bool open) {
    if (!rig.ControlPrinter(open ? "status 1000\n" : "status 0\n")) return false;
    for (int look = 0; look < 40; ++look) {
        std::this_thread::sleep_for(500ms);
        ipp_t* response = rig.PrinterAttributes({"printer-state-reasons"});
        const char* reason = ippGetString(
            ippFindAttribute(response, "printer-state-reasons", IPP_TAG_ZERO), 0, nullptr);
        const bool done =
            reason != nullptr && std::string(reason) == (open ? "cover-open" : "none");
        ippDelete(response);
        if (done) return true;
    }
    return false;
}

// The printer's own page names the loaded roll (the emulator's 6 x 8) as
// the browser's language does, and the status line gives a reason that
// stops printing with one full stop, not PAPPL's own after its text's.
TEST_F(PrinterAppStringsRigTest, PrinterPageAndStateLineSpeakTheBrowsersLanguage) {
    ASSERT_TRUE(SetCoverOpen(*rig_, true));
    const struct {
        const char* language;
        const char* paper;
        const char* reason;
    } cases[] = {
        {"en", "6 x 8 in (152 x 203 mm)", "Cover open"},
        {"de-DE,de;q=0.9", "6 x 8 Zoll (152 x 203 mm)", "Abdeckung offen"},
        {"ja", "6 x 8 インチ（152 x 203 mm）", "カバーは開きます"},  // PAPPL's "。" as the stop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const std::string device = rig_->WebPage(rig_->PrinterWebPath() + "/device", c.language);
        EXPECT_NE(device.find(std::string("<td>") + c.paper + "</td>"), std::string::npos)
            << device;
        const std::string status = rig_->WebPage(rig_->PrinterWebPath(), c.language);
        const size_t from = status.find("<img class=\"stopped\"");
        ASSERT_NE(from, std::string::npos) << status;
        const std::string line = status.substr(from, status.find("</p>", from) - from);
        EXPECT_NE(line.find(std::string(", ") + c.reason + "."), std::string::npos) << line;
        EXPECT_EQ(line.find(".."), std::string::npos) << line;
    }
    EXPECT_TRUE(SetCoverOpen(*rig_, false));
}

// Every page's header names the product; the printer's icons (printer-icons
// and the pages' own) are ours at each size PAPPL serves; the Add Printer
// page hides the network printer, and such a printer is refused when added.
TEST_F(PrinterAppStringsRigTest, WebPagesShowTheProductAndOfferOnlyUsb) {
    EXPECT_NE(rig_->WebPage("/").find("<span class=\"active\"> Morvane QP-40</span>"),
              std::string::npos);
    EXPECT_NE(rig_->WebPage(rig_->PrinterWebPath()).find("href=\"/\"> Morvane QP-40</a>"), std::string::npos);
    const auto same = [](const std::string& served, app::Icon icon) {
        return served == std::string(reinterpret_cast<const char*>(icon.data), icon.size);
    };
    EXPECT_TRUE(same(rig_->WebPage(rig_->PrinterWebPath() + "/icon-sm.png"), app::PrinterIcon(0)));
    EXPECT_TRUE(same(rig_->WebPage(rig_->PrinterWebPath() + "/icon-md.png"), app::PrinterIcon(1)));
    EXPECT_TRUE(same(rig_->WebPage(rig_->PrinterWebPath() + "/icon-lg.png"), app::PrinterIcon(2)));
    EXPECT_TRUE(same(rig_->WebPage("/navicon.png"), app::PrinterIcon(0)));
    // Each a PNG of its size.
    const int widthLowByte[3] = {48, 128, 0};  // 512 = 0x200
    for (int i = 0; i < 3; ++i) {
        const app::Icon icon = app::PrinterIcon(i);
        ASSERT_GT(icon.size, 24u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.data) + 1, 3), "PNG");
        EXPECT_EQ(icon.data[19], widthLowByte[i]);
    }

    const std::string add = rig_->WebPage("/addprinter");
    EXPECT_NE(add.find("option[value=\"socket\"]"), std::string::npos) << add;
    std::string output;
    EXPECT_NE(RunProgram({QP40_PRINTER_APP, "add", "-d", "Network", "-v", "socket://127.0.0.1:9",
                          "-m", "morvane_qp40"},
                         rig_->AppEnv(), &output),
              0)
        << output;
    EXPECT_EQ(rig_->WebPage("/").find(">Network<"), std::string::npos);
}

}  // namespace
}  // namespace qp40::testing
