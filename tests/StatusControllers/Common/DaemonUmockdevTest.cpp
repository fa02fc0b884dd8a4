// The whole daemon on real parts: libusb against an emulated QP-40 on a
// umockdev bus, libcups and the real lpadmin against a private cupsd.
// Plugging the printer in creates its queue and information file;
// unplugging it turns the file into the offline form.
#include <cups/cups.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CupsDestinations.h"
#include "DeviceMonitor.h"
#include "EmulatedQP40.h"
#include "PrivateCups.h"
#include "QueueCreation.h"
#include "TempRoot.h"
#include "UmockdevPrinter.h"

namespace qp40::status {
namespace {

using ::testing::HasSubstr;

constexpr char kEscaped[] = "QP4%200012%20345";

bool WaitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class DaemonUmockdevTest : public test::TempRoot {
  protected:
    static void SetUpTestSuite() {
        testing::CupsPrograms programs;
        programs.filter = QP40_SOURCE_DIR "/tests/support/standins/rastertoqp40";
        programs.backend = QP40_SOURCE_DIR "/tests/support/standins/qelbackend";
        programs.ppd = QP40_PPD_GZ;
        std::string error;
        cups_ = testing::PrivateCups::Start(programs, &error).release();
        ASSERT_NE(cups_, nullptr) << error;
        // libcups and lpadmin, in this process and its children, ask the private server.
        setenv("CUPS_SERVER", cups_->server().c_str(), 1);
        setenv("CUPS_ENCRYPTION", "Never", 1);
        cupsSetServer(nullptr);
    }
    static void TearDownTestSuite() {
        delete cups_;
        cups_ = nullptr;
    }

    std::vector<platform::CupsDestination> Queues() {
        std::vector<platform::CupsDestination> queues;
        EXPECT_TRUE(platform::CreateLibcupsDestinations()->List(&queues));
        return queues;
    }
    std::string InfoFile() { return Read(Cache(std::string("QP-40_") + kEscaped + ".log")); }

    static testing::PrivateCups* cups_;
};

testing::PrivateCups* DaemonUmockdevTest::cups_ = nullptr;

TEST_F(DaemonUmockdevTest, PluggedPrinterGetsQueueAndFileUnpluggedGoesOffline) {
    ASSERT_NE(cups_, nullptr);
    auto testbed = emu::PrinterTestbed::Create();
    ASSERT_NE(testbed, nullptr);
    emu::EmulatedQP40 printer;
    {
        auto host = platform::CreateLibusbHost();
        ASSERT_NE(host, nullptr);
        MonitorSettings settings;
        settings.turn = std::chrono::milliseconds(20);
        settings.serialRetry = std::chrono::milliseconds(20);
        settings.eventWaitMs = 20;
        std::atomic<bool> quit{false};
        int result = 1;
        std::thread daemon(
            [&] { result = RunDaemon(host.get(), SystemQueueServices(), settings, quit); });
        // The daemon ends whatever the checks below find.
        struct Stopper {
            std::atomic<bool>& quit;
            std::thread& daemon;
            ~Stopper() {
                quit = true;
                if (daemon.joinable()) daemon.join();
            }
        } stopper{quit, daemon};

        const int id = testbed->Add(&printer, emu::PrinterIdentity{});
        ASSERT_GT(id, 0);
        EXPECT_TRUE(WaitUntil([&] {
            return InfoFile().find("MODEL=\"QP-40\"") != std::string::npos;
        })) << InfoFile();
        EXPECT_THAT(InfoFile(), HasSubstr("PRINTER_SERIAL_NO=\"QP4%200012%20345\""));

        const auto queues = Queues();
        ASSERT_EQ(queues.size(), 1u);
        EXPECT_EQ(queues[0].identifier, "MORVANE_SYSTEMS_QP_40");
        EXPECT_EQ(queues[0].name, "MORVANE SYSTEMS QP-40");
        EXPECT_EQ(queues[0].deviceUri,
                  "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345");

        ASSERT_TRUE(testbed->Unplug(id));
        EXPECT_TRUE(WaitUntil([&] {
            return InfoFile().find("PRINTER_STATUS=\"99999\"") != std::string::npos;
        })) << InfoFile();
        quit = true;
        daemon.join();
        EXPECT_EQ(result, 0);
    }
    // The queue stays for the printer's return.
    EXPECT_EQ(Queues().size(), 1u);
}

// The program as systemd runs it: the journal gets the serial lines, and
// SIGTERM ends it with 0, leaving the live file as it was.
TEST_F(DaemonUmockdevTest, ProgramLogsAndEndsCleanlyOnSigterm) {
    ASSERT_NE(cups_, nullptr);
    auto testbed = emu::PrinterTestbed::Create();
    ASSERT_NE(testbed, nullptr);
    emu::EmulatedQP40 printer;
    ASSERT_GT(testbed->Add(&printer, emu::PrinterIdentity{}), 0);
    const std::string logPath = root_ + "/infoqp40.log";
    testing::Child daemon;
    ASSERT_TRUE(daemon.Start(
        {QP40_INFOQP40},
        {false, {"QP40_ROOT=" + root_, "CUPS_SERVER=" + cups_->server(), "CUPS_ENCRYPTION=Never"}},
        logPath));
    EXPECT_TRUE(WaitUntil([&] { return InfoFile().find("MODEL=\"QP-40\"") != std::string::npos; }))
        << Read(logPath);
    const int status = daemon.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_THAT(Read(logPath), ::testing::StartsWith("serial QP4%200012%20345\n"));
    EXPECT_THAT(InfoFile(), HasSubstr("MODEL=\"QP-40\""));
}

// libcups keeps the server per thread: this one asks a port nobody serves.
TEST_F(DaemonUmockdevTest, UnreachableServerIsNoList) {
    bool listed = true;
    std::thread asker([&] {
        cupsSetServer("127.0.0.1:1");
        std::vector<platform::CupsDestination> queues;
        listed = platform::CreateLibcupsDestinations()->List(&queues);
    });
    asker.join();
    EXPECT_FALSE(listed);
}

}  // namespace
}  // namespace qp40::status
