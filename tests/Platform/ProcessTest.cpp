// Starting programs: arguments arrive exactly as given (no shell reads
// them), exit statuses come back, and a program that hangs is killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"

namespace qp40::platform {
namespace {

using ::testing::ElementsAre;

class SpawnRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qp40-process-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::vector<std::string> Lines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string dir_;
};

TEST_F(SpawnRunnerTest, ArgumentsReachTheProgramUnchanged) {
    const std::string out = dir_ + "/args";
    // The program is a shell, but the arguments are data to it, never code.
    const int status =
        CreateSpawnRunner()->Run({"/bin/sh", "-c", "for a; do printf '%s\\n' \"$a\"; done > \"$0\"",
                                  out, "a b", "$(touch " + dir_ + "/pwned)", "x;y&z", "-o", ""});
    EXPECT_EQ(status, 0);
    EXPECT_THAT(Lines(out), ElementsAre("a b", "$(touch " + dir_ + "/pwned)", "x;y&z", "-o", ""));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/pwned"));
}

TEST_F(SpawnRunnerTest, ExitStatusAndFailures) {
    auto runner = CreateSpawnRunner();
    EXPECT_EQ(runner->Run({"/bin/sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(runner->Run({"/bin/true"}), 0);
    EXPECT_EQ(runner->Run({dir_ + "/missing"}), -1);
    EXPECT_EQ(runner->Run({"sh", "-c", "exit 0"}), -1);  // no PATH lookup
    EXPECT_EQ(runner->Run({}), -1);
    EXPECT_EQ(runner->Run({"/bin/sh", "-c", "kill -9 $$"}), -1);
}

// The daemon ignores SIGPIPE; the programs it starts must not inherit that
// (bit 12 of the ignored-signal mask, SIGPIPE = 13).
TEST_F(SpawnRunnerTest, ProgramGetsDefaultSignals) {
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    const int status = CreateSpawnRunner()->Run(
        {"/bin/sh", "-c", "grep -q '^SigIgn:.*[1357]000$' /proc/self/status"});
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_NE(status, 0);
}

TEST_F(SpawnRunnerTest, HangingProgramIsKilledAtTheLimit) {
    EXPECT_EQ(CreateSpawnRunner(50)->Run({"/bin/sleep", "30"}), -1);
}

TEST(RecordingRunnerTest, RecordsAndAnswers) {
    RecordingRunner runner;
    EXPECT_EQ(runner.Run({"/x", "a"}), 0);
    runner.OnRun([](const std::vector<std::string>& argv) { return int(argv.size()); });
    EXPECT_EQ(runner.Run({"/y", "b", "c"}), 3);
    EXPECT_THAT(runner.Calls(), ElementsAre(ElementsAre("/x", "a"), ElementsAre("/y", "b", "c")));
}

}  // namespace
}  // namespace qp40::platform
