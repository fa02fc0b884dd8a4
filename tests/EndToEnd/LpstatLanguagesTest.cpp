// The printer's state as CUPS shows it to a user of another language. A
// German, then a Japanese user prints to a QP-40 whose ribbon has run out:
// cupsd runs the backend with the job's language, and lpstat -l -p in the
// user's locale shows the backend's state message in that language beside
// CUPS's own words.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "BuiltPrintPath.h"
#include "EmulatedRig.h"
#include "TestPhotos.h"

namespace qp40::testing {
namespace {

// The client environment of the private cupsd, in locale.
ChildEnv ClientEnvIn(const PrivateCups& cups, const std::string& locale) {
    ChildEnv env = cups.ClientEnv();
    for (std::string& var : env.set)
        if (var.rfind("LANG=", 0) == 0) var = "LANG=" + locale;
    return env;
}

std::string Program(const char* name) {
    const std::string found = FindProgram(name);
    return found.empty() ? std::string("/usr/bin/") + name : found;
}

// One user per language, one after the other: each job's backend reports
// the printer's state in its sender's language.
struct Reader {
    const char* locale;
    const char* message;  // the ribbon-end message
    const char* printer;  // lpstat's own word for the printer
};
const Reader kReaders[] = {
    {"de_DE.UTF-8", "Das Farbband ist verbraucht.", "Drucker "},
    {"ja_JP.UTF-8", "インクリボンを使い切りました。", "プリンター "},
};

TEST(LpstatLanguagesTest, EachUserReadsTheRibbonEndInTheirLanguage) {
    RigConfig config = BuiltRigConfig();
    config.emulatorArgs = {"--status", "1200"};
    std::string error;
    auto rig = EmulatedRig::Start(config, &error);
    ASSERT_NE(rig, nullptr) << error;
    const std::string photo = rig->workDir() + "/photo.png";
    ASSERT_TRUE(WritePng(MakeQuadrantPhoto(120, 80), photo));

    for (const Reader& reader : kReaders) {
        SCOPED_TRACE(reader.locale);
        const ChildEnv env = ClientEnvIn(rig->cups(), reader.locale);
        std::string out;
        ASSERT_EQ(RunProgram({Program("lp"), "-d", EmulatedRig::kQueue, photo}, env, &out), 0)
            << out;
        // The backend reports the state as soon as it has asked the printer.
        std::string shown;
        for (int round = 0; round < 240 && shown.find(reader.message) == std::string::npos;
             ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            RunProgram({Program("lpstat"), "-l", "-p", EmulatedRig::kQueue}, env, &shown);
        }
        EXPECT_NE(shown.find(reader.message), std::string::npos)
            << shown << rig->cups().ErrorLogTail();
        // lpstat's own words are the user's too; the reasons stay keywords.
        EXPECT_NE(shown.find(std::string(reader.printer) + EmulatedRig::kQueue),
                  std::string::npos)
            << shown;
        EXPECT_NE(shown.find("marker-supply-empty-error"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("ribbon"), std::string::npos) << shown;
        RunProgram({Program("cancel"), "-a", EmulatedRig::kQueue}, env, &out);
    }
    rig->Stop();
}

}  // namespace
}  // namespace qp40::testing
