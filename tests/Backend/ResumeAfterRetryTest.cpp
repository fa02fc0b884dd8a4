// The backend's jobs as cupsd runs them, through a private cupsd:
// - a job that goes back to CUPS after some of its prints were made: the
//   printer is unplugged for longer than the backend's search, the backend
//   keeps the job's account and ends with CUPS_BACKEND_RETRY, cupsd runs the
//   job again once the printer is back, and the second attempt makes only
//   the prints the first did not;
// - a job ends with its print in the printer only when the scheduler has
//   another job of the queue waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BuiltPrintPath.h"
#include "EmulatedRig.h"
#include "TestPhotos.h"

namespace qp40::testing {
namespace {

using namespace std::chrono_literals;

// A line for the emulator's control file, which it reads when it changes.
void Control(const std::string& path, const std::string& line) {
    const std::string temporary = path + ".tmp";
    std::ofstream(temporary) << line << "\n";
    std::rename(temporary.c_str(), path.c_str());
}

// Waits until cupsd's log holds text; false after the limit.
bool LogSays(PrivateCups& cups, const std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ReadTextFile(cups.errorLogPath()).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The summary's lines of the prints the printer finished.
int PrintsMade(const std::string& summary, int* pictures) {
    std::ifstream in(summary);
    int prints = 0;
    *pictures = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("print ", 0) != 0 || line.find(" printed") == std::string::npos) continue;
        ++prints;
        *pictures += line.find(" x2)") != std::string::npos ? 2 : 1;
    }
    return prints;
}

// A fresh folder holding photo.png, a grey 6x4 picture; empty on failure.
std::string FolderWithPhoto(const char* name) {
    std::string dir = std::filesystem::temp_directory_path() / name;
    if (mkdtemp(dir.data()) == nullptr) return {};
    RgbImage photo;
    photo.width = 600;
    photo.height = 400;
    photo.pixels.assign(size_t(photo.width) * photo.height * 3, 128);
    return WritePng(photo, dir + "/photo.png") ? dir : std::string();
}

TEST(ResumeAfterRetry, TheSecondAttemptMakesOnlyThePrintsTheFirstDidNot) {
    const std::string dir = FolderWithPhoto("qp40-retry-XXXXXX");
    ASSERT_FALSE(dir.empty());

    const std::string control = dir + "/control";
    RigConfig config = BuiltRigConfig();
    config.captureStreams = false;
    config.emulatorArgs = {"--print-ms", "2000", "--control", control};
    // A printer away for more than 2 s sends the job back; cupsd retries it.
    config.cupsFilesLines = {"SetEnv QP40_PRINTER_SEARCH_SECONDS 2"};
    config.cupsdLines = {"ErrorPolicy retry-job", "JobRetryInterval 1"};
    std::string error;
    auto rig = EmulatedRig::Start(config, &error);
    ASSERT_TRUE(rig) << error;
    PrivateCups& cups = rig->cups();

    // Six 6x4 pictures: three two-up prints.
    const int job = rig->Print(dir + "/photo.png", {{"copies", "6"}}, &error);
    ASSERT_GT(job, 0) << error;
    const std::string tag = "[Job " + std::to_string(job) + "] ";
    ASSERT_TRUE(LogSays(cups, tag + "print 1 finished", 90s)) << cups.ErrorLogTail();
    Control(control, "unplug");
    ASSERT_TRUE(LogSays(cups, tag + "The printer was disconnected", 60s)) << cups.ErrorLogTail();
    ASSERT_TRUE(LogSays(cups, "not confirmed", 10s)) << cups.ErrorLogTail();
    Control(control, "plug");

    EXPECT_EQ(rig->WaitForJob(job, 120s), JobState::kCompleted) << cups.ErrorLogTail();
    const std::string log = ReadTextFile(cups.errorLogPath());
    EXPECT_NE(log.find(tag + "Backend returned status 6 (retry job later)"), std::string::npos);
    const size_t second = log.find(tag + "Started backend", log.find(tag + "Started backend") + 1);
    EXPECT_NE(second, std::string::npos) << "no second attempt";
    EXPECT_NE(log.find("of this job were already made; they are skipped."), std::string::npos)
        << cups.ErrorLogTail();
    EXPECT_FALSE(std::filesystem::exists(cups.cacheFolder() + "/Account_" + EmulatedRig::kQueue +
                                         "_" + std::to_string(job)));
    // The prints it held when it went away are finished meanwhile.
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(rig->StopPrinter(&error)) << error;
    int pictures = 0;
    EXPECT_EQ(PrintsMade(rig->outDir() + "/summary.txt", &pictures), 3)
        << ReadTextFile(rig->outDir() + "/summary.txt");
    EXPECT_EQ(pictures, 6);
    rig->Stop();
    std::filesystem::remove_all(dir);
}

// The backend asks the scheduler that started it whether a job of its queue
// waits: the last job stays until its print is finished (a power cut then
// would be dealt with within it), one with a job behind it ends with its
// print in the printer and leaves it to that job.
TEST(QueueWatch, AJobEndsBeforeItsPrintIsFinishedOnlyWhenAnotherWaits) {
    const std::string dir = FolderWithPhoto("qp40-watch-XXXXXX");
    ASSERT_FALSE(dir.empty());
    RigConfig config = BuiltRigConfig();
    config.captureStreams = false;
    config.emulatorArgs = {"--print-ms", "3000"};
    std::string error;
    auto rig = EmulatedRig::Start(config, &error);
    ASSERT_TRUE(rig) << error;
    PrivateCups& cups = rig->cups();
    const auto finishedWithin = [&](int job) {
        const std::string log = ReadTextFile(cups.errorLogPath());
        return log.find("[Job " + std::to_string(job) + "] print 1 finished") != std::string::npos;
    };

    const int alone = rig->Print(dir + "/photo.png", {}, &error);
    ASSERT_GT(alone, 0) << error;
    ASSERT_EQ(rig->WaitForJob(alone, 90s), JobState::kCompleted) << cups.ErrorLogTail();
    EXPECT_TRUE(finishedWithin(alone)) << cups.ErrorLogTail();

    const int first = rig->Print(dir + "/photo.png", {}, &error);
    ASSERT_GT(first, 0) << error;
    const int behind = rig->Print(dir + "/photo.png", {}, &error);
    ASSERT_GT(behind, 0) << error;
    ASSERT_EQ(rig->WaitForJob(first, 90s), JobState::kCompleted) << cups.ErrorLogTail();
    ASSERT_EQ(rig->WaitForJob(behind, 90s), JobState::kCompleted) << cups.ErrorLogTail();
    EXPECT_FALSE(finishedWithin(first)) << cups.ErrorLogTail();
    EXPECT_TRUE(finishedWithin(behind)) << cups.ErrorLogTail();

    ASSERT_TRUE(rig->StopPrinter(&error)) << error;
    int pictures = 0;
    EXPECT_EQ(PrintsMade(rig->outDir() + "/summary.txt", &pictures), 3)
        << ReadTextFile(rig->outDir() + "/summary.txt");
    rig->Stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qp40::testing
