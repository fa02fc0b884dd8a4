// The printer utility: the serial number in a queue's device URI, and which
// status window it starts (recorded, or really started) for a queue.
#include "Launcher.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <QApplication>
#include <QListWidget>
#include <QLocale>
#include <QTranslator>

#include "AppDelegate.h"
#include "BuildConfig.h"
#include "QueueChooser.h"
#include "Utility.h"
#include "Markers.h"
#include "Paths.h"

namespace qp40::statusutility {
namespace {

// The serial stays percent-encoded: the cases below expect QP4%200012%20345 rather than a decoded
// text, and this same text reaches the window's arguments and the marker's file name.
constexpr char kUri[] = "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345";

// Only scheme qelbackend, host MORVANE%20SYSTEMS and model QP-40 give a serial, and everything
// after "serial=" is kept. An empty or absent serial, any other scheme, host or model, the tail
// containing m=QP-40W, and serials with a slash or "..", all give nullopt.
TEST(LauncherSerialTest, SerialFromDeviceUri) {
    struct {
        const char* uri;
        std::optional<std::string> serial;
    } cases[] = {
        {kUri, "QP4%200012%20345"},
        // Further text after the serial is part of it.
        {"qelbackend://MORVANE%20SYSTEMS/QP-40?serial=A1&x=2", "A1&x=2"},
        {"qelbackend://MORVANE%20SYSTEMS/QP-40?serial=A1?serial=B2", "A1?serial=B2"},
        {"qelbackend://MORVANE%20SYSTEMS/QP-40?serial=", std::nullopt},
        {"qelbackend://MORVANE%20SYSTEMS/QP-40", std::nullopt},
        {"qelbackend://MORVANE%20SYSTEMS/QP-40W?serial=A1", std::nullopt},
        {"qelbackend://MORVANE%20SYSTEMS/QP-40?serial=A1&m=QP-40W", std::nullopt},
        {"usb://MORVANE%20SYSTEMS/QP-40?serial=A1", std::nullopt},
        {"qelbackend://OTHER/QP-40?serial=A1", std::nullopt},
        {"qelbackend://MORVANE%20SYSTEMS/QP-50?serial=A1", std::nullopt},
        {"", std::nullopt},
        // A serial must not lead out of the cache folder.
        {"qelbackend://MORVANE%20SYSTEMS/QP-40?serial=../../etc/x", std::nullopt},
        {"qelbackend://MORVANE%20SYSTEMS/QP-40?serial=a/b", std::nullopt},
        {"qelbackend://MORVANE%20SYSTEMS/QP-40?serial=..", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(SerialFromDeviceUri(c.uri), c.serial);
    }
}

// Stands in for the real starter: each StartDetached call is recorded instead of run and answered
// with result. Setting result to false makes a start fail.
class RecordingStarter final : public WindowStarter {
  public:
    bool StartDetached(const std::string& program, const std::vector<std::string>& args) override {
        calls.push_back({program, args});
        return result;
    }
    struct Call {
        std::string program;
        std::vector<std::string> args;
    };
    std::vector<Call> calls;
    bool result = true;
};

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in the buffer, so pattern afterwards names the folder it
        // created; data() is writable since C++17.
        std::string pattern = (std::filesystem::temp_directory_path() / "qp40-launcher-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("QP40_ROOT", root_.c_str(), 1);
        // Asked for only after QP40_ROOT points at the new temporary folder.
        cache_ = paths::CacheFolder();
        std::filesystem::create_directories(cache_);
        // Mode 01777 makes the folder writable by all users and sets the sticky bit.
        std::filesystem::permissions(cache_, std::filesystem::perms(01777));
    }
    void TearDown() override {
        ::unsetenv("QP40_ROOT");
        // Removes the whole temporary tree, cache folder and markers included, so no marker
        // reaches the next test.
        std::filesystem::remove_all(root_);
    }
    // Each call builds a new delegate over the same destinations_ and starter_, so starter_.calls
    // keeps growing across the Serve calls of one test.
    LaunchResult Serve(const std::string& queue) {
        AppDelegate delegate(&destinations_, &starter_);
        return delegate.applicationDidFinishLaunching(queue);
    }

    std::string root_, cache_;
    platform::MemoryDestinations destinations_;
    RecordingStarter starter_;
};

TEST_F(LauncherTest, StartsTheWindowWithSerialAndDisplayName) {
    destinations_.Set({{"Other", "Office laser", "ipp://host/printers/x", true},
                       {"MORVANE_SYSTEMS_QP_40", "MORVANE SYSTEMS QP-40", kUri, true}});
    // The queue is found by its queue name. The program is root_ plus kStatusInfo, and it gets the
    // serial and then the display name.
    EXPECT_EQ(Serve("MORVANE_SYSTEMS_QP_40"), LaunchResult::kStarted);
    ASSERT_EQ(starter_.calls.size(), 1u);
    EXPECT_EQ(starter_.calls[0].program, root_ + std::string(paths::kStatusInfo));
    EXPECT_EQ(starter_.calls[0].args,
              (std::vector<std::string>{"QP4%200012%20345", "MORVANE SYSTEMS QP-40"}));
}

TEST_F(LauncherTest, LastPrinterWithTheDeviceUriNamesTheWindow) {
    // All three queues share one URI. Q1 is served, yet the window is named "Second", from Q3, the
    // last of them.
    destinations_.Set(
        {{"Q1", "First", kUri, true}, {"Q2", "", kUri, true}, {"Q3", "Second", kUri, true}});
    EXPECT_EQ(Serve("Q1"), LaunchResult::kStarted);
    ASSERT_EQ(starter_.calls.size(), 1u);
    EXPECT_EQ(starter_.calls[0].args, (std::vector<std::string>{"QP4%200012%20345", "Second"}));
}

TEST_F(LauncherTest, WithoutDisplayNameTheSerialGoesAlone) {
    destinations_.Set({{"Q1", "", kUri, true}});
    // With an empty display name there is no second argument at all, not an empty one.
    EXPECT_EQ(Serve("Q1"), LaunchResult::kStarted);
    ASSERT_EQ(starter_.calls.size(), 1u);
    EXPECT_EQ(starter_.calls[0].args, (std::vector<std::string>{"QP4%200012%20345"}));
}

TEST_F(LauncherTest, QueuesThatAreNotQp40QueuesStartNothing) {
    // Each queue fails for a different reason: another scheme, no URI, the QP-40W model or an
    // empty serial. "QP" finds no queue although "qp" exists, so names are compared
    // case-sensitively.
    destinations_.Set({{"Laser", "Office", "ipp://host/printers/x", true},
                       {"NoUri", "No URI", "", false},
                       {"Wide", "Wide", "qelbackend://MORVANE%20SYSTEMS/QP-40W?serial=A1", true},
                       {"Bare", "Bare", "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=", true},
                       {"qp", "lower case", kUri, true}});
    for (const char* queue : {"Laser", "NoUri", "Wide", "Bare", "QP", "Missing", ""}) {
        SCOPED_TRACE(queue);
        EXPECT_EQ(Serve(queue), LaunchResult::kNoQueue);
    }
    EXPECT_TRUE(starter_.calls.empty());
    // When listing the queues fails, even a valid queue gives kNoQueue and nothing starts.
    destinations_.Fail(true);
    EXPECT_EQ(Serve("qp"), LaunchResult::kNoQueue);
    EXPECT_TRUE(starter_.calls.empty());
}

TEST_F(LauncherTest, AnOpenWindowIsNotStartedTwice) {
    // Two queues for one printer share its window.
    destinations_.Set({{"Q1", "First", kUri, true}, {"Q2", "Second", kUri, true}});
    // A held marker for a serial means that printer's window is open, whichever of its queues is
    // asked for.
    auto window = std::make_unique<statusinfo::OpenWindowMarker>("QP4%200012%20345");
    ASSERT_TRUE(window->Keep());
    EXPECT_EQ(Serve("Q1"), LaunchResult::kAlreadyOpen);
    EXPECT_EQ(Serve("Q2"), LaunchResult::kAlreadyOpen);
    EXPECT_TRUE(starter_.calls.empty());
    // Another printer's window does not count.
    window = std::make_unique<statusinfo::OpenWindowMarker>("QP4%200012%20346");
    ASSERT_TRUE(window->Keep());
    EXPECT_EQ(Serve("Q2"), LaunchResult::kStarted);
}

// A window that ended without its handler (killed, display gone) leaves a
// marker nobody holds: it does not block the next start, and is cleared.
TEST_F(LauncherTest, AStaleMarkerDoesNotBlockTheWindow) {
    destinations_.Set({{"Q1", "First", kUri, true}});
    // An empty file with the marker's name, held by no one.
    std::ofstream(cache_ + "/QP-40_QP4%200012%20345_UTIL").flush();
    EXPECT_EQ(Serve("Q1"), LaunchResult::kStarted);
    EXPECT_FALSE(std::filesystem::exists(cache_ + "/QP-40_QP4%200012%20345_UTIL"));
}

TEST_F(LauncherTest, AWindowThatCannotBeStartedIsReported) {
    destinations_.Set({{"Q1", "First", kUri, true}});
    // A failed start is reported as kStartFailed, not as kNoQueue.
    starter_.result = false;
    EXPECT_EQ(Serve("Q1"), LaunchResult::kStartFailed);
}

// The real starter runs the program with its arguments as they are, no shell.
TEST_F(LauncherTest, DetachedStarterPassesArgumentsWithoutAShell) {
    auto starter = CreateDetachedStarter();
    const std::string out = root_ + "/args.txt";
    // sh gets out as $0 and the rest as "$@". The script writes to a .tmp file and renames it, so
    // the poll below never reads half a file. The $(touch ...) argument must arrive as literal
    // text.
    ASSERT_TRUE(starter->StartDetached(
        "/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out,
                    "QP4%200012%20345", "Name; $(touch " + root_ + "/pwned)"}));
    std::string text;
    // The program runs detached, so the test polls up to 100 times at 50 ms, about 5 seconds,
    // until the file has text.
    for (int i = 0; i < 100 && text.empty(); ++i) {
        ::usleep(50 * 1000);
        std::ifstream in(out);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(text, "QP4%200012%20345|Name; $(touch " + root_ + "/pwned)|");
    // No pwned file shows that no shell read the arguments; a missing program makes StartDetached
    // return false.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/pwned"));
    EXPECT_FALSE(starter->StartDetached(root_ + "/no-such-program", {"x"}));
}

}  // namespace
}  // namespace qp40::statusutility

namespace qp40::statusutility {
namespace {

// The utility's own texts in English, as a user without a translation sees them.
void EnsureEnglishUtility() {
    // Qt keeps argc and argv by reference, so they are static and outlive the application object.
    static int argc = 1;
    static char name[] = "statusutility_test";
    static char* argv[] = {name, nullptr};
    static QTranslator* translator = nullptr;
    // At most one application per process, created once and kept. The offscreen platform lets
    // widgets run without a display, and it must be set before construction.
    if (QCoreApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    // The translator is loaded once and installed after the default locale is set to English. A
    // failed ASSERT only leaves this function and does not end the test.
    if (translator == nullptr) {
        QLocale::setDefault(QLocale(QLocale::English));
        translator = new QTranslator();
        ASSERT_TRUE(LoadUtilityTranslation(translator));
        QCoreApplication::installTranslator(translator);
    }
}

// Gathers the utility's output and error text. Choose records the names offered and returns the
// scripted choice, where nullopt stands for a cancelled choice.
class ScriptedUi final : public UtilityUi {
  public:
    void Out(const std::string& text) override { out += text; }
    void Err(const std::string& text) override { err += text; }
    bool Interactive() const override { return interactive; }
    std::optional<size_t> Choose(const std::vector<std::string>& names) override {
        offered = names;
        return choice;
    }
    bool interactive = false;
    std::optional<size_t> choice;
    std::vector<std::string> offered;
    std::string out, err;
};

// A second serial, so two queues that stand for two different printers.
constexpr char kUri2[] = "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200099";

class UtilityTest : public LauncherTest {
  protected:
    void SetUp() override {
        LauncherTest::SetUp();
        EnsureEnglishUtility();
    }
    // The first argument is the program name that appears in the usage line.
    int Run(std::vector<std::string> args) {
        return RunUtility("StatusUtilityQP-40", ParseArguments(args), destinations_, starter_, ui_);
    }
    ScriptedUi ui_;
};

TEST_F(UtilityTest, HelpVersionAndCommandLinesItDoesNotUnderstand) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const std::string usage = "Usage: StatusUtilityQP-40 [--help] [--version] [QUEUE]\n";
    // Help wins even after a queue name and goes to out. An unknown option, two queues or an empty
    // argument print only the usage line to err and exit with kExitUsage.
    const Case cases[] = {
        {{"--help"}, kExitOk, usage + UtilText("util_help") + "\n", ""},
        {{"Q1", "-h"}, kExitOk, usage + UtilText("util_help") + "\n", ""},
        {{"--version"}, kExitOk, std::string("StatusUtilityQP-40 ") + QP40_VERSION + "\n", ""},
        {{"--frobnicate"}, kExitUsage, "", usage},
        {{"Q1", "Q2"}, kExitUsage, "", usage},
        {{""}, kExitUsage, "", usage},
    };
    destinations_.Set({{"Q1", "First", kUri, true}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        // Fresh output for each case, so texts do not pile up.
        ui_ = ScriptedUi();
        EXPECT_EQ(Run(c.args), c.status);
        EXPECT_EQ(ui_.out, c.out);
        EXPECT_EQ(ui_.err, c.err);
    }
    EXPECT_TRUE(starter_.calls.empty());
    // Proves the English translation really loaded: UtilText gave a text, not its key back.
    EXPECT_NE(UtilText("util_help"), "util_help");
}

TEST_F(UtilityTest, ANamedQueueThatIsNoQp40QueueIsSaidSo) {
    destinations_.Set({{"Laser", "Office", "ipp://host/printers/x", true},
                       {"Wide", "Wide", "qelbackend://MORVANE%20SYSTEMS/QP-40W?serial=A1", true},
                       {"Q1", "First", kUri, true}});
    for (const char* queue : {"Laser", "Wide", "Missing"}) {
        ui_ = ScriptedUi();
        EXPECT_EQ(Run({queue}), kExitFailure) << queue;
        // The message quotes the queue name exactly as it was given.
        EXPECT_EQ(ui_.err, "\"" + std::string(queue) + "\" is not a QP-40 print queue.\n");
    }
    EXPECT_TRUE(starter_.calls.empty());
    ui_ = ScriptedUi();
    // A failed start is a failure with its own message, not the "not a QP-40 print queue" one.
    starter_.result = false;
    EXPECT_EQ(Run({"Q1"}), kExitFailure);
    EXPECT_EQ(ui_.err, "The status window could not be started.\n");
}

// Without a queue name: none, the only one, or a choice among several (a
// window on the desktop, the list and a usage line in a terminal).
TEST_F(UtilityTest, WithoutAQueueNameTheOnlyQueueOrAChoice) {
    const std::string noQueue =
        "No QP-40 print queue was found. Plug in the printer and switch it on, or create its "
        "queue.\n";
    destinations_.Set({{"Laser", "Office", "ipp://host/printers/x", true},
                       {"Wide", "Wide", "qelbackend://MORVANE%20SYSTEMS/QP-40W?serial=A1", true}});
    EXPECT_EQ(Run({}), kExitFailure);
    EXPECT_EQ(ui_.err, noQueue);
    destinations_.Fail(true);
    ui_ = ScriptedUi();
    EXPECT_EQ(Run({}), kExitFailure);
    EXPECT_EQ(ui_.err, noQueue);
    // Listing works again before queues are added for the steps below.
    destinations_.Fail(false);
    EXPECT_TRUE(starter_.calls.empty());

    destinations_.Add({"MORVANE_SYSTEMS_QP_40", "MORVANE SYSTEMS QP-40", kUri, true});
    ui_ = ScriptedUi();
    // With exactly one QP-40 queue it starts without asking.
    EXPECT_EQ(Run({}), kExitOk);
    ASSERT_EQ(starter_.calls.size(), 1u);
    EXPECT_EQ(starter_.calls[0].args[0], "QP4%200012%20345");

    destinations_.Add({"MORVANE_SYSTEMS_QP_40_2", "Studio", kUri2, true});
    // Cleared so the counts below start from zero.
    starter_.calls.clear();
    ui_ = ScriptedUi();
    // Without a terminal user to ask, several queues give a list on err with queue and display
    // names, the usage line, kExitUsage and no start.
    EXPECT_EQ(Run({}), kExitUsage);
    EXPECT_EQ(ui_.err,
              "QP-40 print queues:\n"
              "  MORVANE_SYSTEMS_QP_40  (MORVANE SYSTEMS QP-40)\n"
              "  MORVANE_SYSTEMS_QP_40_2  (Studio)\n"
              "Usage: StatusUtilityQP-40 [--help] [--version] [QUEUE]\n");
    EXPECT_TRUE(starter_.calls.empty());

    ui_ = ScriptedUi();
    ui_.interactive = true;
    ui_.choice = 1;
    EXPECT_EQ(Run({}), kExitOk);
    // The choice is offered by display name, in queue order; index 1 starts the second printer
    // with its own serial and name.
    EXPECT_EQ(ui_.offered, (std::vector<std::string>{"MORVANE SYSTEMS QP-40", "Studio"}));
    ASSERT_EQ(starter_.calls.size(), 1u);
    EXPECT_EQ(starter_.calls[0].args, (std::vector<std::string>{"QP4%200099", "Studio"}));

    ui_ = ScriptedUi();
    ui_.interactive = true;  // cancelled: nothing opens, and that was the user's wish
    EXPECT_EQ(Run({}), kExitOk);
    // Still one call, from the choice above, so the cancel started nothing.
    EXPECT_EQ(starter_.calls.size(), 1u);
    EXPECT_EQ(ui_.err, "");
}

TEST_F(UtilityTest, TheChooserListsTheNamesAsTextAndReturnsTheChosenOne) {
    // The markup must stay literal text in the item.
    QueueChooser chooser({"Studio <b>A</b>", "Kiosk"});
    ASSERT_EQ(chooser.list()->count(), 2);
    EXPECT_EQ(chooser.list()->item(0)->text(), "Studio <b>A</b>");
    EXPECT_EQ(chooser.windowTitle(), "QP-40 Status");
    // The first row is selected from the start, so accepting at once picks it.
    EXPECT_EQ(chooser.list()->currentRow(), 0);
    chooser.list()->setCurrentRow(1);
    chooser.accept();
    EXPECT_EQ(chooser.chosen(), std::optional<size_t>(1));
    // Rejecting after an accept clears the choice to nullopt.
    chooser.reject();
    EXPECT_EQ(chooser.chosen(), std::nullopt);
}

}  // namespace
}  // namespace qp40::statusutility
