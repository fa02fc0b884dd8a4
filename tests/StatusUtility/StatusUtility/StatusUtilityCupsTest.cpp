// The printer utility and the status window as programs, against a private
// cupsd: the utility finds the queue and starts the window, the window marks
// itself open, and it ends in order when its queue is deleted.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Paths.h"
#include "PrivateCups.h"
#include "Subprocess.h"

namespace qp40::statusutility {
namespace {

using namespace std::chrono_literals;
using testing::PrivateCups;

constexpr char kQueue[] = "MORVANE_SYSTEMS_QP_40";
constexpr char kSerial[] = "QP4%200012%20345";

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// Processes running this exact program file (our private copy).
std::vector<pid_t> ProcessesOf(const std::string& program) {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* e = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::error_code ec;
        const auto exe =
            std::filesystem::read_symlink("/proc/" + std::string(e->d_name) + "/exe", ec);
        if (!ec && exe == program) pids.push_back(pid);
    }
    ::closedir(proc);
    return pids;
}

TEST(StatusUtilityCupsTest, UtilityOpensTheWindowWhichEndsWithItsQueue) {
    testing::CupsPrograms programs;
    programs.filter = QP40_SOURCE_DIR "/tests/support/standins/rastertoqp40";
    programs.backend = QP40_SOURCE_DIR "/tests/support/standins/qelbackend";
    programs.ppd = QP40_PPD_GZ;
    std::string error;
    auto cups = PrivateCups::Start(programs, &error);
    ASSERT_NE(cups, nullptr) << error;
    const std::string uri = std::string("qelbackend://MORVANE%20SYSTEMS/QP-40?serial=") + kSerial;
    ASSERT_TRUE(cups->AddQueue(kQueue, "MORVANE SYSTEMS QP-40", uri, &error)) << error;

    // The window program where the utility looks for it, under our root.
    const std::string root = cups->tree() + "/utility-root";
    const std::string window = root + std::string(paths::kStatusInfo);
    std::filesystem::create_directories(std::filesystem::path(window).parent_path());
    std::filesystem::copy_file(QP40_STATUS_INFO, window);
    const std::string cache = root + std::string(paths::kCacheFolder);
    const std::string util = cache + "/QP-40_" + kSerial + "_UTIL";
    const std::string start = cache + "/QP-40_" + kSerial + "_START_UTIL";

    testing::ChildEnv env = cups->ClientEnv();
    env.set.push_back("QP40_ROOT=" + root);
    env.set.push_back("QT_QPA_PLATFORM=offscreen");
    std::string out;
    EXPECT_EQ(testing::RunProgram({QP40_STATUS_UTILITY, kQueue}, env, &out, 30s), 0) << out;

    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(util); }, 20s));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(start); }, 20s));
    EXPECT_EQ(ProcessesOf(window).size(), 1u);

    // Opened again while the window is there: no second window.
    EXPECT_EQ(testing::RunProgram({QP40_STATUS_UTILITY, kQueue}, env, &out, 30s), 0) << out;
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(ProcessesOf(window).size(), 1u);

    // A window killed without its handlers leaves its marker, but nothing
    // holds it any more: the next start opens a window again.
    for (pid_t pid : ProcessesOf(window)) ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return ProcessesOf(window).empty(); }, 20s));
    EXPECT_TRUE(std::filesystem::exists(util));
    EXPECT_EQ(testing::RunProgram({QP40_STATUS_UTILITY, kQueue}, env, &out, 30s), 0) << out;
    EXPECT_TRUE(WaitFor([&] { return ProcessesOf(window).size() == 1; }, 20s));
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(util); }, 20s));

    // The queue goes: the window ends at its next poll and removes its marker.
    EXPECT_EQ(
        testing::RunProgram({std::string(paths::kLpadmin), "-x", kQueue}, cups->ClientEnv(), &out),
        0)
        << out;
    EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(util); }, 20s));
    EXPECT_TRUE(WaitFor([&] { return ProcessesOf(window).empty(); }, 20s));

    // Never leave a window of ours behind.
    for (pid_t pid : ProcessesOf(window)) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace qp40::statusutility
