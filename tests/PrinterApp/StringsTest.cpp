// The printer application's web pages in the user's language, and its IPP
// attributes unharmed by the strings that make them so: PAPPL 1.3.1 would
// add printer-strings-languages-supported once more to every
// Get-Printer-Attributes answer if a language-tagged strings resource stayed.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "AppRig.h"
#include "Strings.h"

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
    EXPECT_EQ(app::StringsFile("pt"), "");
}

class PrinterAppStringsRigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AppRigConfig config;
        config.app = QP40_PRINTER_APP;
        config.emulator = QP40_EMULATOR;
        std::string error;
        rig_ = AppRig::Start(config, &error);
        ASSERT_TRUE(rig_) << error;
        ASSERT_TRUE(rig_->WaitForPrinter(30s)) << rig_->appLog();
    }
    // A page of the web interface as a browser of the given language asks for it.
    std::string Page(const std::string& path, const char* language) {
        http_t* http = httpConnect2("127.0.0.1", rig_->port(), nullptr, AF_INET,
                                    HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (http == nullptr) return "";
        std::string body;
        httpClearFields(http);
        httpSetField(http, HTTP_FIELD_ACCEPT_LANGUAGE, language);
        if (httpGet(http, path.c_str()) == 0) {
            http_status_t status;
            while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
            }
            char buffer[8192];
            ssize_t n;
            while ((n = httpRead2(http, buffer, sizeof buffer)) > 0) body.append(buffer, size_t(n));
            if (status != HTTP_STATUS_OK) body.clear();
        }
        httpClose(http);
        return body;
    }

    std::unique_ptr<AppRig> rig_;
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
            if (ippGetGroupTag(a) == IPP_TAG_PRINTER && ippGetName(a) != nullptr)
                EXPECT_EQ(++seen[ippGetName(a)], 1) << ippGetName(a);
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
        const std::string page = Page(printing, c.language);
        ASSERT_FALSE(page.empty()) << c.language;
        EXPECT_NE(page.find(c.overcoat), std::string::npos) << c.language;
    }
    EXPECT_NE(Page("/qp40-fr.strings", "en").find("\"photo-border\" = \"Bordure\";"),
              std::string::npos);
}

}  // namespace
}  // namespace qp40::testing
