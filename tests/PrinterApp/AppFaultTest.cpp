// Faults at chosen points of a three-print job of the printer application,
// against the emulated QP-40 with a print time of its own: every print is
// made once and in order (the emulator's summary), IPP clients are told the
// condition while it lasts (printer-state-reasons, job-state-message and
// job-state-reasons), and the job completes once it is cleared.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppRig.h"
#include "TestPhotos.h"

namespace qp40::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kSixByFour = "om_qp40-153x102_156.13x104.99mm";
constexpr int kPrintMs = 1000;
// The greys of the job's five pages: each print's yellow sample tells its
// first page. With an odd count of half sheets left, the filter makes the
// first page a half-sheet print and pairs the others two-up: three prints.
constexpr int kGreys[] = {40, 80, 120, 160, 200};
const std::vector<int> kPrints = {40, 80, 160};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PWG raster document of one solid grey page per entry of greys.
bool WriteGreyPages(const std::string& path, const std::vector<int>& greys) {
    cups_page_header2_t header;
    if (!cupsRasterInitPWGHeader(&header, pwgMediaForPWG(kSixByFour), "srgb_8", 300, 300,
                                 "one-sided", nullptr))
        return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(greys.size());
    bool ok = ras != nullptr;
    for (int grey : greys) {
        const std::vector<unsigned char> line(header.cupsBytesPerLine, static_cast<unsigned char>(grey));
        ok = ok && cupsRasterWriteHeader2(ras, &header) != 0;
        for (unsigned y = 0; ok && y < header.cupsHeight; ++y)
            ok = cupsRasterWritePixels(ras, const_cast<unsigned char*>(line.data()),
                                       header.cupsBytesPerLine) == header.cupsBytesPerLine;
    }
    if (ras != nullptr) cupsRasterClose(ras);
    close(fd);
    return ok;
}

// The yellow samples of the prints the printer finished, in order.
std::vector<int> ReadPrinted(const std::string& summary) {
    std::vector<int> printed;
    std::istringstream in(summary);
    for (std::string line; std::getline(in, line);) {
        const size_t y = line.find(" Y@quarter=");
        if (y != std::string::npos && line.find(" printed") != std::string::npos)
            printed.push_back(std::atoi(line.c_str() + y + 11));
    }
    return printed;
}

struct JobView {
    int state = 0;
    std::string message;
    std::vector<std::string> reasons;
};

struct FaultCase {
    const char* name;
    // When the fault strikes, after the first print's data reached the
    // printer (negative: before the job is sent), and how long it lasts.
    int atMs;
    int forMs;
    const char* raise;
    const char* clear;
    // While it lasts (not looked at when null): in printer-state-reasons
    // (PAPPL's keyword), and the job-state-message.
    const char* reason;
    const char* message;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class AppFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        AppRigConfig config;
        config.app = QP40_PRINTER_APP;
        config.emulator = QP40_EMULATOR;
        config.iccProfile = QP40_ICC_PROFILE;
        config.emulatorArgs = {"--print-ms", std::to_string(kPrintMs), "--remain", "9999",
                               "--remain-half", "9999"};
        std::string error;
        rig_ = AppRig::Start(config, &error);
        ASSERT_TRUE(rig_) << error;
        ASSERT_TRUE(rig_->WaitForPrinter(30s)) << ReadFile(rig_->appLog());
        pages_ = rig_->work() + "/pages.pwg";
        ASSERT_TRUE(WriteGreyPages(pages_, std::vector<int>(std::begin(kGreys), std::end(kGreys))));
    }
    void TearDown() override {
        if (HasFailure() && rig_) std::printf("--- app log ---\n%s\n", ReadFile(rig_->appLog()).c_str());
    }

    JobView ViewJob(int job) {
        JobView view;
        http_t* http = httpConnect2("127.0.0.1", rig_->port(), nullptr, AF_INET,
                                    HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (http == nullptr) return view;
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     rig_->PrinterUri().c_str());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "test");
        ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
        httpClose(http);
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
            view.state = ippGetInteger(a, 0);
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT))
            view.message = ippGetString(a, 0, nullptr);
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
            for (int i = 0; i < ippGetCount(a); ++i) view.reasons.push_back(ippGetString(a, i, nullptr));
        ippDelete(response);
        return view;
    }
    std::vector<std::string> PrinterReasons() { return rig_->PrinterStateReasons(); }
    // Waits until the first print's data has reached the printer: the
    // capture holds the first print's planes.
    bool WaitForFirstPrint() {
        const auto deadline = Clock::now() + 60s;
        std::error_code ec;
        while (Clock::now() < deadline) {
            if (fs::file_size(rig_->capturePath(), ec) > 3 * 1920 * 1240 && !ec) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::unique_ptr<AppRig> rig_;
    std::string pages_;
};

class AppFaultTable : public AppFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AppFaultTable, EveryPrintIsMadeOnceAndClientsAreToldWhileItLasts) {
    const FaultCase& c = GetParam();
    std::string error;
    if (c.atMs < 0) {
        ASSERT_TRUE(rig_->ControlPrinter(std::string(c.raise) + "\n"));
    }
    // PAPPL reads a raster document while it prints it: the request is
    // answered once the job has taken all of it. The rig's first job is 1.
    auto submitted = std::async(std::launch::async, [&] {
        return rig_->Print(pages_, "image/pwg-raster", {{"media", kSixByFour}}, &error);
    });
    const int job = 1;
    if (c.atMs >= 0) {
        ASSERT_TRUE(WaitForFirstPrint());
        std::this_thread::sleep_for(std::chrono::milliseconds(c.atMs));
        ASSERT_TRUE(rig_->ControlPrinter(std::string(c.raise) + "\n"));
    }
    // Told while it lasts: the job's first poll after the print it may be
    // sending (the emulator refuses a print that arrives meanwhile).
    const auto clearAt = Clock::now() + std::chrono::milliseconds(c.forMs);
    JobView during;
    std::vector<std::string> reasons;
    do {
        std::this_thread::sleep_for(200ms);
        during = ViewJob(job);
        reasons = PrinterReasons();
    } while (c.message != nullptr && !during.message.starts_with(c.message) && Clock::now() < clearAt);
    std::this_thread::sleep_until(clearAt);
    ASSERT_TRUE(rig_->ControlPrinter(std::string(c.clear) + "\n"));
    EXPECT_EQ(submitted.get(), job) << error;
    EXPECT_EQ(rig_->WaitForJob(job, 60s), IPP_JSTATE_COMPLETED);
    if (c.message != nullptr) {
        EXPECT_EQ(during.state, IPP_JSTATE_PROCESSING);
        // The condition in words, then that the job goes on by itself.
        EXPECT_TRUE(during.message.starts_with(c.message)) << during.message;
        EXPECT_NE(std::find(during.reasons.begin(), during.reasons.end(), "printer-stopped"),
                  during.reasons.end());
        EXPECT_NE(std::find(reasons.begin(), reasons.end(), std::string(c.reason)), reasons.end())
            << ::testing::PrintToString(reasons);
    }
    const JobView after = ViewJob(job);
    EXPECT_EQ(after.message, "Printed.");
    EXPECT_EQ(std::find(after.reasons.begin(), after.reasons.end(), "printer-stopped"),
              after.reasons.end());

    // The last print finishes after the job has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kPrintMs + 500));
    rig_->Stop();
    const std::string summary = ReadFile(rig_->work() + "/out/summary.txt");
    EXPECT_EQ(ReadPrinted(summary), kPrints) << "each once, in order\n" << summary;
    EXPECT_EQ(summary.find("problems=0"), summary.find("problems=")) << summary;
}

INSTANTIATE_TEST_SUITE_P(
    Points, AppFaultTable,
    ::testing::Values(
        FaultCase{"RibbonEndBeforeTheFirstPrint", -1, 3000, "ribbon-end",
                  "load-media 310 200 9999 9999", "marker-supply-empty",
                  "The ribbon has run out."},
        // PAPPL itself waits for a device it cannot open when the job
        // starts (trying every 5 s) and tells clients only "Job printing.".
        FaultCase{"UnplugBeforeTheFirstPrint", -1, 3000, "unplug", "plug", nullptr, nullptr},
        FaultCase{"CoverOpenBetweenPrints", kPrintMs, 3000, "cover-open", "cover-close",
                  "cover-open", "The printer cover is open."},
        FaultCase{"UnplugDuringAPrint", kPrintMs / 2, 3000, "unplug", "plug", "offline",
                  "The printer does not respond."},
        FaultCase{"PowerCycleDuringAPrint", kPrintMs / 2, 3000, "power-off", "power-on",
                  "offline", "The printer does not respond."},
        FaultCase{"RibbonEndDuringTheLastPrint", 2 * kPrintMs + kPrintMs / 2, 3000, "ribbon-end",
                  "load-media 310 200 9999 9999", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A job with another behind it ends when its last prints are in the
// printer; a power cut during them, after the job completed, loses them
// there. The application kept their bytes: the job behind makes them, once
// each, before its own print.
TEST_F(AppFaults, PowerCutDuringTheLastPrintsOfAnEndedJobIsMadeByTheJobBehind) {
    std::string error, behindError;
    auto submitted = std::async(std::launch::async, [&] {
        return rig_->Print(pages_, "image/pwg-raster", {{"media", kSixByFour}}, &error);
    });
    ASSERT_TRUE(WaitForFirstPrint());
    // A photo: a raster stream would be answered busy while a job prints.
    RgbImage photo;
    photo.width = 600;
    photo.height = 400;
    photo.pixels.assign(size_t(photo.width) * photo.height * 3, 230);
    const std::string behindPhoto = rig_->work() + "/behind.png";
    ASSERT_TRUE(WritePng(photo, behindPhoto));
    auto behind = std::async(std::launch::async, [&] {
        return rig_->Print(behindPhoto, "image/png", {{"media", kSixByFour}}, &behindError);
    });
    ASSERT_EQ(submitted.get(), 1) << error;
    ASSERT_EQ(rig_->WaitForJob(1, 60s), IPP_JSTATE_COMPLETED);
    // The job ended as its first print finished: the last two are in the
    // printer now, the second printing, and the job behind waits for room.
    ASSERT_TRUE(rig_->ControlPrinter("power-off\n"));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(rig_->ControlPrinter("power-on\n"));

    EXPECT_EQ(behind.get(), 2) << behindError;
    EXPECT_EQ(rig_->WaitForJob(2, 60s), IPP_JSTATE_COMPLETED);
    // It ends with its prints in the printer, the last of them the photo's.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kPrintMs + 500));
    rig_->Stop();
    const std::string summary = ReadFile(rig_->work() + "/out/summary.txt");
    const std::vector<int> printed = ReadPrinted(summary);
    ASSERT_EQ(printed.size(), 4u) << summary;
    EXPECT_EQ(std::vector<int>(printed.begin(), printed.begin() + 3), (std::vector<int>{40, 80, 160}))
        << summary;
    size_t lost = 0;
    for (size_t at = summary.find(" lost ("); at != std::string::npos; at = summary.find(" lost (", at + 1))
        ++lost;
    // Two when the cut comes before the first of them is finished (not
    // always so under sanitizers), else one.
    EXPECT_GE(lost, 1u) << "none lost: no test\n" << summary;
}

}  // namespace
}  // namespace qp40::testing
