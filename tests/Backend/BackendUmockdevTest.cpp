// The backend through the real libusb layer, against the emulated QP-40 on a
// umockdev bus: in this process, and as the installed program would run
// under cupsd (a child process with umockdev preloaded).
#include <cups/backend.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Backend.h"
#include "EmulatedQP40.h"
#include "JobStreamBuilder.h"
#include "Subprocess.h"
#include "TempRoot.h"
#include "UmockdevPrinter.h"

namespace qp40::backend {
namespace {

// The device URI the listing reports for the emulated printer; the job runs receive it as argv[0]
// and as DEVICE_URI, so they open that same device.
constexpr const char* kUri = "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345";
// The exact stdout of a run with no job arguments, in the CUPS listing form: device class, URI,
// make and model, description, device ID and an empty location. It is compared byte for byte, so
// any change to the emulated identity or to the URI encoding must be made here too.
const char* const kListing =
    "direct qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345 "
    "\"MORVANE SYSTEMS QP-40\" \"MORVANE SYSTEMS QP-40 (QP4 0012 345)\" "
    "\"MFG:MORVANE SYSTEMS;MDL:QP-40;CMD:QPL;CLS:PRINTER;DES:MORVANE SYSTEMS QP-40;\" \"\"\n";

// Builds one print's job stream as a string, so the tests can write it into the job file they pass
// to the backend.
std::string OnePrint() {
    testing::PrintRecipe layout;
    layout.mediaCode = 402;  // 6x4in, on the loaded 310 medium
    layout.lines = 1240;
    const auto bytes = testing::MakePrint(layout);
    return std::string(bytes.begin(), bytes.end());
}

// The fixture gives each test a temporary root and an umockdev testbed with one emulated QP-40
// attached.
class OnUmockdev : public test::TempRoot {
  protected:
    void SetUp() override {
        TempRoot::SetUp();
        testbed = emu::PrinterTestbed::Create();
        ASSERT_NE(testbed, nullptr);
        // The printer must be on the bus before any test opens it; a result that is not positive
        // fails setup.
        ASSERT_GT(testbed->Add(&printer, emu::PrinterIdentity{}), 0);
        // Sets the libusb read timeout to 2000 ms before any host is created in this process.
        platform::usbTimeouts().readMs = 2000;
    }
    void TearDown() override {
        // The testbed is reset before the base class removes the temporary root.
        testbed.reset();
        TempRoot::TearDown();
    }
    emu::EmulatedQP40 printer;
    std::unique_ptr<emu::PrinterTestbed> testbed;
};

TEST_F(OnUmockdev, ListingAndJobThroughLibusb) {
    std::ostringstream out, err;
    std::atomic<bool> cancel{false};
    {
        // The host lives in an inner scope, so it is destroyed before the printer's state is
        // checked below.
        auto host = platform::CreateLibusbHost();
        ASSERT_NE(host, nullptr);
        Context ctx;
        ctx.host = host.get();
        ctx.out = &out;
        ctx.err = &err;
        ctx.cancel = &cancel;
        ctx.findAttempts = 1;
        char name[] = "qelbackend";
        char* list[] = {name, nullptr};
        // With argc 1 and no device URI, BackendMain lists the devices it finds and writes them to
        // out.
        EXPECT_EQ(BackendMain(1, list, nullptr, ctx), CUPS_BACKEND_OK) << err.str();
        EXPECT_EQ(out.str(), kListing);

        const std::string path = root_ + "/job.data";
        const std::string job = OnePrint();
        std::ofstream(path, std::ios::binary) << job;
        // The arguments follow the CUPS backend order: URI, job id, user, title, copies, options,
        // file; argc 7 prints from the file.
        std::vector<std::string> args = {kUri, "7", "alice", "photo", "1", "", path};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(BackendMain(7, argv.data(), kUri, ctx), CUPS_BACKEND_OK) << err.str();
    }
    // The emulated printer must have received exactly one print, with no problems recorded, and
    // that print must be marked printed.
    EXPECT_EQ(printer.PrintCount(), 1u);
    EXPECT_TRUE(printer.Problems().empty());
    EXPECT_TRUE(printer.GetPrint(0).printed);
}

TEST_F(OnUmockdev, TheProgramAsCupsRunsIt) {
    // LD_PRELOAD and UMOCKDEV_DIR make the child see the testbed's bus, and QP40_ROOT points it at
    // the temporary root. ASan's link-order check is turned off because the preloaded library
    // precedes the sanitizer runtime.
    const qp40::testing::ChildEnv env{
        false,
        {"LD_PRELOAD=libumockdev-preload.so.0", "UMOCKDEV_DIR=" + testbed->Directory(),
         "QP40_ROOT=" + root_, "ASAN_OPTIONS=verify_asan_link_order=0",
         std::string("DEVICE_URI=") + kUri}};
    std::string output;
    // The child's output may hold more than the listing, so only containment is checked.
    EXPECT_EQ(qp40::testing::RunProgram({QP40_BACKEND_PROGRAM}, env, &output), 0) << output;
    EXPECT_NE(output.find(kListing), std::string::npos) << output;

    const std::string path = root_ + "/job.data";
    std::ofstream(path, std::ios::binary) << OnePrint();
    EXPECT_EQ(qp40::testing::RunProgram(
                  {QP40_BACKEND_PROGRAM, "8", "alice", "photo", "1", "", path}, env, &output),
              CUPS_BACKEND_OK)
        << output;
    EXPECT_EQ(printer.PrintCount(), 1u);
    EXPECT_FALSE(Exists(Cache("Print_8.log")));
}

TEST_F(OnUmockdev, EmptyRibbonIsReportedAndCancellingEndsTheProgramOk) {
    printer.SetMedia(310, 200, 0, 0);
    printer.SetStatus(1200);
    const std::string path = root_ + "/job.data";
    std::ofstream(path, std::ios::binary) << OnePrint();
    const std::string log = root_ + "/backend.log";
    qp40::testing::Child child;
    ASSERT_TRUE(
        child.Start({QP40_BACKEND_PROGRAM, "9", "alice", "photo", "1", "", path},
                    {false,
                     {"LD_PRELOAD=libumockdev-preload.so.0", "UMOCKDEV_DIR=" + testbed->Directory(),
                      "QP40_ROOT=" + root_, "ASAN_OPTIONS=verify_asan_link_order=0",
                      std::string("DEVICE_URI=") + kUri}},
                    log));
    // The job waits for new media; the reasons are out before that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls the log every 50 ms for up to 30 s; on timeout, the assertions below fail and show the
    // log.
    while (Read(log).find("INFO: The ribbon has run out.") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // SIGTERM is how CUPS cancels a job, and the program must still exit normally with
    // CUPS_BACKEND_OK.
    const int status = child.Stop(SIGTERM);
    const std::string output = Read(log);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), CUPS_BACKEND_OK) << output;
    EXPECT_NE(output.find("STATE: +media-empty-error\n"), std::string::npos) << output;
    EXPECT_NE(output.find("STATE: +media-needed\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ATTR: marker-colors=#00FFFF#FF00FF#FFFF00 marker-levels=0 "),
              std::string::npos)
        << output;
    // No print was made, because the job was cancelled while it waited for media.
    EXPECT_EQ(printer.PrintCount(), 0u);
    EXPECT_EQ(printer.BulkOutBytes() % 32, 0u);  // queries only: no job byte went out
}

}  // namespace
}  // namespace qp40::backend
