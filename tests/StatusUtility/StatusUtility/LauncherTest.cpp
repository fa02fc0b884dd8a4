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

#include "AppDelegate.h"
#include "Markers.h"
#include "Paths.h"

namespace qp40::statusutility {
namespace {

constexpr char kUri[] = "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345";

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
        std::string pattern = (std::filesystem::temp_directory_path() / "qp40-launcher-XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("QP40_ROOT", root_.c_str(), 1);
        cache_ = paths::CacheFolder();
        std::filesystem::create_directories(cache_);
        std::filesystem::permissions(cache_, std::filesystem::perms(01777));
    }
    void TearDown() override {
        ::unsetenv("QP40_ROOT");
        std::filesystem::remove_all(root_);
    }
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
    EXPECT_EQ(Serve("MORVANE_SYSTEMS_QP_40"), LaunchResult::kStarted);
    ASSERT_EQ(starter_.calls.size(), 1u);
    EXPECT_EQ(starter_.calls[0].program, root_ + std::string(paths::kStatusInfo));
    EXPECT_EQ(starter_.calls[0].args,
              (std::vector<std::string>{"QP4%200012%20345", "MORVANE SYSTEMS QP-40"}));
}

TEST_F(LauncherTest, LastPrinterWithTheDeviceUriNamesTheWindow) {
    destinations_.Set(
        {{"Q1", "First", kUri, true}, {"Q2", "", kUri, true}, {"Q3", "Second", kUri, true}});
    EXPECT_EQ(Serve("Q1"), LaunchResult::kStarted);
    ASSERT_EQ(starter_.calls.size(), 1u);
    EXPECT_EQ(starter_.calls[0].args, (std::vector<std::string>{"QP4%200012%20345", "Second"}));
}

TEST_F(LauncherTest, WithoutDisplayNameTheSerialGoesAlone) {
    destinations_.Set({{"Q1", "", kUri, true}});
    EXPECT_EQ(Serve("Q1"), LaunchResult::kStarted);
    ASSERT_EQ(starter_.calls.size(), 1u);
    EXPECT_EQ(starter_.calls[0].args, (std::vector<std::string>{"QP4%200012%20345"}));
}

TEST_F(LauncherTest, QueuesThatAreNotQp40QueuesStartNothing) {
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
    destinations_.Fail(true);
    EXPECT_EQ(Serve("qp"), LaunchResult::kNoQueue);
    EXPECT_TRUE(starter_.calls.empty());
}

TEST_F(LauncherTest, AnOpenWindowIsNotStartedTwice) {
    // Two queues for one printer share its window.
    destinations_.Set({{"Q1", "First", kUri, true}, {"Q2", "Second", kUri, true}});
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
    std::ofstream(cache_ + "/QP-40_QP4%200012%20345_UTIL").flush();
    EXPECT_EQ(Serve("Q1"), LaunchResult::kStarted);
    EXPECT_FALSE(std::filesystem::exists(cache_ + "/QP-40_QP4%200012%20345_UTIL"));
}

TEST_F(LauncherTest, AWindowThatCannotBeStartedIsReported) {
    destinations_.Set({{"Q1", "First", kUri, true}});
    starter_.result = false;
    EXPECT_EQ(Serve("Q1"), LaunchResult::kStartFailed);
}

// The real starter runs the program with its arguments as they are, no shell.
TEST_F(LauncherTest, DetachedStarterPassesArgumentsWithoutAShell) {
    auto starter = CreateDetachedStarter();
    const std::string out = root_ + "/args.txt";
    ASSERT_TRUE(starter->StartDetached(
        "/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out,
                    "QP4%200012%20345", "Name; $(touch " + root_ + "/pwned)"}));
    std::string text;
    for (int i = 0; i < 100 && text.empty(); ++i) {
        ::usleep(50 * 1000);
        std::ifstream in(out);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(text, "QP4%200012%20345|Name; $(touch " + root_ + "/pwned)|");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/pwned"));
    EXPECT_FALSE(starter->StartDetached(root_ + "/no-such-program", {"x"}));
}

}  // namespace
}  // namespace qp40::statusutility
