// The PPD's option texts as CUPS localizes them for the user's locale
// (ppdLocalize, what print dialogs of PPD queues show): each language of
// cupsLanguages gets its own texts, others the English ones, and no two
// choices of an option read alike.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

// The PPD library is deprecated in favour of IPP Everywhere, yet it is what
// cupsd uses for a PPD queue.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// The localized texts of the border option, its white-border choice, the
// finishing group, the 6x4 size, the ribbon's marker name, the group that
// holds the retry option and the overcoat option, joined by '|';
// "dup:<option>" for an
// option with two choices of the same text. Runs in a child process with
// only LC_ALL set: CUPS reads the locale from the environment, needs no
// system locale, and keeps the first language it finds for the process.
std::string LocalizedTexts(const char* locale) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::unsetenv("LC_MESSAGES");
        ::unsetenv("LANG");
        ::setenv("LC_ALL", locale, 1);
        std::string out;
        ppd_file_t* ppd = ppdOpenFile(QP40_PPD_GZ);
        if (ppd == nullptr || ppdLocalize(ppd) != 0) {
            out = "unreadable";
        } else {
            ppd_option_t* border = ppdFindOption(ppd, "QelBorder");
            ppd_choice_t* white = border ? ppdFindChoice(border, "Enable") : nullptr;
            ppd_option_t* size = ppdFindOption(ppd, "PageSize");
            ppd_choice_t* six4 = size ? ppdFindChoice(size, "153x102mm") : nullptr;
            ppd_option_t* overcoat = ppdFindOption(ppd, "QelOvercoatFinish");
            std::string group = "?", retryGroup = "?";
            for (int g = 0; g < ppd->num_groups; ++g) {
                if (std::string(ppd->groups[g].name) == "Finishing") group = ppd->groups[g].text;
                for (int o = 0; o < ppd->groups[g].num_options; ++o)
                    if (std::string(ppd->groups[g].options[o].keyword) == "QelPrintRetry")
                        retryGroup = ppd->groups[g].text;
            }
            const char* marker = ppdLocalizeMarkerName(ppd, "Ribbon");
            out = std::string(border ? border->text : "?") + "|" + (white ? white->text : "?") +
                  "|" + group + "|" + (six4 ? six4->text : "?") + "|" + (marker ? marker : "?") +
                  "|" + retryGroup + "|" + (overcoat ? overcoat->text : "?");
            for (ppd_option_t* o = ppdFirstOption(ppd); o; o = ppdNextOption(ppd)) {
                std::set<std::string> texts;
                for (int c = 0; c < o->num_choices; ++c) {
                    if (!texts.insert(o->choices[c].text).second) out += std::string("|dup:") + o->keyword;
                }
            }
            ppdClose(ppd);
        }
        const ssize_t n = ::write(fds[1], out.data(), out.size());
        ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? got : "child failed: " + got;
}

TEST(PpdLanguagesTest, CupsShowsTheOptionTextsOfTheUsersLanguage) {
    const struct {
        const char* locale;
        const char* texts;
    } cases[] = {
        {"de_DE.UTF-8", "Rand|Weißer Rand|Endverarbeitung|6 x 4 Zoll (153 x 102 mm)|Farbband|"
                        "Druckereinstellungen|Oberfläche"},
        {"de_CH.UTF-8", "Rand|Weißer Rand|Endverarbeitung|6 x 4 Zoll (153 x 102 mm)|Farbband|"
                        "Druckereinstellungen|Oberfläche"},
        {"fr_FR.UTF-8", "Bordure|Bordure blanche|Finition|6 x 4 pouces (153 x 102 mm)|Ruban|"
                        "Réglages de l'imprimante|Surface"},
        {"es_ES.UTF-8", "Borde|Borde blanco|Acabado|6 x 4 pulg. (153 x 102 mm)|Cinta|"
                        "Ajustes de la impresora|Superficie"},
        {"it_IT.UTF-8", "Bordo|Bordo bianco|Finitura|6 x 4 pollici (153 x 102 mm)|Nastro|"
                        "Impostazioni stampante|Superficie"},
        {"ja_JP.UTF-8", "フチ|白フチあり|仕上げ|6 x 4 インチ（153 x 102 mm）|インクリボン|"
                        "プリンター設定|オーバーコート仕上げ"},
        {"zh_CN.UTF-8", "边框|白色边框|后处理|6 x 4 英寸（153 x 102 mm）|色带|打印机设置|覆膜效果"},
        {"pt_BR.UTF-8", "Border|White Border|Finishing|6 x 4 in (153 x 102 mm)|Ribbon|"
                        "Printer Settings|Overcoat Finish"},
        {"C", "Border|White Border|Finishing|6 x 4 in (153 x 102 mm)|Ribbon|Printer Settings|"
              "Overcoat Finish"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalizedTexts(c.locale), c.texts) << c.locale;
    }
}

}  // namespace
