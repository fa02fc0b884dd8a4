// The emulated QP-40 behind the real libusb layer, attached through umockdev,
// in this process and as the qp40-emulator program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "BuildConfig.h"
#include "EmulatedQP40.h"
#include "JobStreamBuilder.h"
#include "UmockdevPrinter.h"
#include "Usb.h"

// Passed to posix_spawn below, so the emulator program starts with this process's environment.
extern char** environ;

namespace qp40::emu {
namespace {

using platform::UsbDeviceRef;
using platform::UsbResult;
using qp40::testing::Append;
using qp40::testing::Bytes;
using qp40::testing::MakeFrame;
using qp40::testing::MakePrint;
using qp40::testing::PrintRecipe;

// Vendor and product IDs come from the build configuration, and every Find call below searches for
// this pair.
constexpr uint16_t kVendor = QP40_USB_VENDOR_ID;
constexpr uint16_t kProduct = QP40_USB_PRODUCT_ID;

// Writes in pieces, as a backend does; false at the first failed piece.
UsbResult WriteAll(platform::UsbInterface& interface, const Bytes& bytes, size_t piece) {
    for (size_t pos = 0; pos < bytes.size(); pos += piece) {
        // The last piece is whatever remains: 1000 bytes written with piece 512 go as 512, then
        // 488.
        const int n = int(std::min(piece, bytes.size() - pos));
        int written = 0;
        const UsbResult result = interface.BulkWrite(bytes.data() + pos, n, &written, 5000);
        if (result != UsbResult::kOk) return result;
        // A short write counts as a failure, so the caller never goes on with a gap left in the
        // stream.
        if (written != n) return UsbResult::kError;
    }
    return UsbResult::kOk;
}

// One response frame: the 8-byte header, then the body it announces.
std::string ReadResponse(platform::UsbInterface& interface) {
    unsigned char buffer[4096];
    int got = 0;
    // The header is 8 ASCII decimal digits giving the body length. A failed or short header read
    // yields an empty string.
    if (interface.BulkRead(buffer, 8, &got, 2000) != UsbResult::kOk || got != 8) return {};
    // For a serial answer the header "00000013" gives 13: the 12-character serial plus the closing
    // carriage return.
    const int body = std::atoi(std::string(reinterpret_cast<char*>(buffer), 8).c_str());
    int more = 0;
    if (interface.BulkRead(buffer + 8, body, &more, 2000) != UsbResult::kOk) return {};
    // Returns the header and whatever body arrived, which may be fewer bytes than announced; the
    // tests' string comparisons then show the gap.
    return std::string(reinterpret_cast<char*>(buffer), 8 + size_t(more));
}

// Fixture with one emulated printer attached to a umockdev testbed and opened through a real
// libusb host, so each test reaches printer_ only through the USB stack.
class EmulatedPrinterUsbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testbed_ = PrinterTestbed::Create();
        ASSERT_NE(testbed_, nullptr);
        PrinterIdentity identity;
        // The SERIAL_NUMBER answers checked in the tests below expect this serial.
        identity.serial = "QP4 0012 345";
        // Add takes the printer's address and returns a positive id on success. The tests use that
        // id later to unplug the printer or ask whether it is plugged.
        id_ = testbed_->Add(&printer_, identity);
        ASSERT_GT(id_, 0);
        host_ = platform::CreateLibusbHost();
        ASSERT_NE(host_, nullptr);
        OpenThePrinter();
    }
    // The one printer on the bus, found and opened through libusb.
    void OpenThePrinter() {
        const auto found = host_->Find(kVendor, kProduct);
        // Exactly one match is required, so a second device with these IDs fails the setup.
        ASSERT_EQ(found.size(), 1u);
        device_ = host_->Open(found[0]);
        ASSERT_NE(device_, nullptr);
        interface_ = device_->OpenInterface(0);
        ASSERT_NE(interface_, nullptr);
    }
    void TearDown() override {
        // Handles are dropped in the reverse of the order they were opened: interface, device,
        // host, and only then the testbed.
        interface_.reset();
        device_.reset();
        host_.reset();  // libusb goes before the testbed
        testbed_.reset();
    }

    // Declared before testbed_, so it is destroyed after it; the testbed holds printer_'s address
    // for as long as it lives.
    EmulatedQP40 printer_;
    std::unique_ptr<PrinterTestbed> testbed_;
    int id_ = 0;
    std::unique_ptr<platform::UsbHost> host_;
    std::unique_ptr<platform::UsbDevice> device_;
    std::unique_ptr<platform::UsbInterface> interface_;
};

TEST_F(EmulatedPrinterUsbTest, AnswersQueriesAndDeviceIdThroughLibusb) {
    unsigned char id[256];
    int length = 0;
    ASSERT_EQ(interface_->GetDeviceId(id, sizeof id, &length), UsbResult::kOk);
    // A default-constructed PrinterState supplies the device ID the fixture's printer answers
    // with, since SetUp never changes it.
    const std::string text = PrinterState{}.deviceId;
    // The reply carries a 2-byte big-endian length prefix that counts itself, so the total is the
    // text plus 2.
    ASSERT_EQ(length, int(text.size() + 2));
    EXPECT_EQ(id[0] * 256 + id[1], length);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 2), text.size()), text);

    ASSERT_EQ(WriteAll(*interface_, MakeFrame("INFO", "SERIAL_NUMBER"), 512), UsbResult::kOk);
    EXPECT_EQ(ReadResponse(*interface_), "00000013QP4 0012 345\r");
    // The new status shows on the next STATUS query: the body is "1100" plus a carriage return, 5
    // bytes.
    printer_.SetStatus(1100);
    ASSERT_EQ(WriteAll(*interface_, MakeFrame("STATUS", nullptr), 512), UsbResult::kOk);
    EXPECT_EQ(ReadResponse(*interface_), "000000051100\r");
}

// A long run of unplugs (a fault campaign's) uses up a bus's 126 addresses,
// and no node is given twice: the printer then comes on the next bus, found
// and answering through libusb as before.
TEST_F(EmulatedPrinterUsbTest, ComesBackOnTheNextBusAfterABusWorthOfUnplugs) {
    // The old handles are released first, so nothing refers to a device that is about to be
    // unplugged.
    interface_.reset();
    device_.reset();
    PrinterIdentity identity;
    identity.serial = "QP4 0012 345";
    int id = id_;
    // 130 unplug-and-add cycles are more than 126, so at least one move to a new bus is forced.
    for (int plug = 0; plug < 130; ++plug) {
        ASSERT_TRUE(testbed_->Unplug(id));
        id = testbed_->Add(&printer_, identity);
        ASSERT_GT(id, 0) << "plug " << plug;
    }
    // Once the first bus's addresses are used up, the printer ends up on bus 2 and can still be
    // found under the same IDs.
    EXPECT_EQ(testbed_->BusNumber(id), 2);
    OpenThePrinter();
    // The ASSERTs in OpenThePrinter return only from that helper, so the test stops here if any of
    // them failed.
    if (HasFatalFailure()) return;
    ASSERT_EQ(WriteAll(*interface_, MakeFrame("INFO", "SERIAL_NUMBER"), 512), UsbResult::kOk);
    EXPECT_EQ(ReadResponse(*interface_), "00000013QP4 0012 345\r");
}

TEST_F(EmulatedPrinterUsbTest, ConsumesAJobWrittenInPieces) {
    PrintRecipe recipe;
    // The cyan sample at column x, row r is x + r cut to a byte. It is checked below at one point.
    recipe.c = [](uint32_t x, uint32_t r) { return uint8_t(x + r); };
    Bytes job = MakePrint(recipe);
    Append(job, MakeFrame("INFO", "MQTY"));
    // Pieces of 65280 bytes. The appended MQTY query frame travels in the same stream after the
    // print.
    ASSERT_EQ(WriteAll(*interface_, job, 65536 - 256), UsbResult::kOk);
    // The answer is 199: the print just written used one of the default 200 sheets.
    EXPECT_EQ(ReadResponse(*interface_), "00000009MQTY0199\r");
    ASSERT_EQ(printer_.PrintCount(), 1u);
    const ReceivedPrint print = printer_.GetPrint(0);
    EXPECT_TRUE(print.printed);
    // Sample(1000, 3) is uint8_t(1000 + 3), that is 1003 mod 256 = 235, as the recipe above gives.
    EXPECT_EQ(print.print.planes[decode::kPlaneC].Sample(1000, 3), uint8_t(1003));
    EXPECT_TRUE(printer_.Problems().empty());
    // BulkOutBytes counts every byte the printer took, the appended query frame included.
    EXPECT_EQ(printer_.BulkOutBytes(), job.size());
}

// The class request goes through libusb and usbfs as sent to a printer:
// the half-sent print is dropped and the next query answered.
TEST_F(EmulatedPrinterUsbTest, SoftResetDropsAHalfSentPrint) {
    const Bytes job = MakePrint(PrintRecipe{});
    // 100000 bytes in 16384-byte pieces makes six full pieces and a last one of 1696 bytes,
    // stopping in the middle of the print.
    ASSERT_EQ(WriteAll(*interface_, Bytes(job.begin(), job.begin() + 100000), 16384),
              UsbResult::kOk);
    // Sends the printer class soft-reset request through libusb. The printer must drop the partial
    // print before the next frame arrives.
    ASSERT_EQ(interface_->SoftReset(), UsbResult::kOk);
    ASSERT_EQ(WriteAll(*interface_, MakeFrame("INFO", "SERIAL_NUMBER"), 512), UsbResult::kOk);
    EXPECT_EQ(ReadResponse(*interface_), "00000013QP4 0012 345\r");
    // After the reset the whole job is sent again. Only this print is counted; the half-sent one
    // leaves no print behind.
    ASSERT_EQ(WriteAll(*interface_, job, 16384), UsbResult::kOk);
    ASSERT_EQ(printer_.PrintCount(), 1u);
    EXPECT_TRUE(printer_.Problems().empty());
}

TEST_F(EmulatedPrinterUsbTest, UnplugMidJobEndsTheTransfer) {
    const Bytes job = MakePrint(PrintRecipe{});
    // The emulator drops off the bus once it has taken a third of the job's bytes.
    printer_.UnplugAfterBulkOutBytes(job.size() / 3);
    EXPECT_EQ(WriteAll(*interface_, job, 16384), UsbResult::kNoDevice);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The testbed may report the unplug only after the failed write has returned, so its plug
    // state is polled every 10 ms for up to 5 seconds.
    while (testbed_->IsPlugged(id_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(testbed_->IsPlugged(id_));
    EXPECT_EQ(printer_.PrintCount(), 0u);
    // Exactly the bytes up to the unplug point were taken; the rest never reached the printer.
    EXPECT_EQ(printer_.BulkOutBytes(), job.size() / 3);
}

// A file that cannot be opened reads as an empty string. The polling checks below rely on this
// while the output is not yet written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls done every 20 ms until it holds or the deadline in seconds has passed. The condition is
// checked again after each sleep, before the deadline, so a success just before the deadline still
// counts.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The program as the demo runs it: a client started with its UMOCKDEV_DIR
// prints, SIGUSR1 and SIGTERM write what the printer received.
TEST(EmulatorProgramTest, ServesPrintersAndWritesWhatTheyReceived) {
    // One directory per process id, wiped first so that files from an earlier run cannot satisfy
    // the waits below.
    const std::string dir = ::testing::TempDir() + "qp40-emulator-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string envFile = dir + "/env";
    const std::string out = dir + "/out";
    // Two printers, the first with the given serial, and 5 sheets remaining. The emulator writes
    // its environment to envFile and its output under out.
    const char* argv[] = {QP40_EMULATOR,   "--printers", "2",         "--serial",
                          "QP4 0099 001",  "--remain",   "5",         "--env-file",
                          envFile.c_str(), "--out",      out.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QP40_EMULATOR, nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    // The env file appears once the emulator's devices are ready; the wait allows up to 20
    // seconds.
    const bool up = WaitFor([&] { return access(envFile.c_str(), F_OK) == 0; }, 20);
    std::string env = ReadFile(envFile);
    if (!up || env.rfind("UMOCKDEV_DIR=", 0) != 0) {
        // On failure the child is killed and reaped so it does not outlive the test.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "no env file: " << env;
    }
    // Keeps what lies between the 13-character prefix "UMOCKDEV_DIR=" and the file's last
    // character.
    const std::string umockdevDir = env.substr(13, env.size() - 14);
    // Set before the host is created, so libusb in this process sees the emulator's mock devices.
    // It is unset again once the host is gone.
    setenv("UMOCKDEV_DIR", umockdevDir.c_str(), 1);
    std::string serial;
    {
        auto host = platform::CreateLibusbHost();
        ASSERT_NE(host, nullptr);
        const auto found = host->Find(kVendor, kProduct);
        ASSERT_EQ(found.size(), 2u);
        auto device = host->Open(found[0]);
        ASSERT_NE(device, nullptr);
        auto interface = device->OpenInterface(0);
        ASSERT_NE(interface, nullptr);
        ASSERT_EQ(WriteAll(*interface, MakeFrame("INFO", "SERIAL_NUMBER"), 512), UsbResult::kOk);
        serial = ReadResponse(*interface);
        ASSERT_EQ(WriteAll(*interface, MakePrint(PrintRecipe{}), 65536 - 256), UsbResult::kOk);
    }
    unsetenv("UMOCKDEV_DIR");
    // The order in which Find returns the printers is not fixed, so the query may reach either
    // one. The serial tells which printer took the print.
    ASSERT_TRUE(serial == "00000013QP4 0099 001\r" || serial == "00000013QP4 0012 346\r") << serial;
    const bool toFirst = serial.find("0099") != std::string::npos;
    const std::string used = out + (toFirst ? "/printer-1" : "/printer-2");
    const std::string idle = out + (toFirst ? "/printer-2" : "/printer-1");

    // SIGUSR1 asks the emulator to write its output while it keeps running. The wait ends when the
    // used printer's summary shows the print.
    kill(pid, SIGUSR1);
    EXPECT_TRUE(WaitFor(
        [&] {
            return ReadFile(used + "/summary.txt").find("prints_printed=1") != std::string::npos;
        },
        20));
    // SIGTERM ends the program, which must exit with status 0.
    kill(pid, SIGTERM);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string other = ReadFile(idle + "/summary.txt");
    EXPECT_NE(other.find("prints_received=0\n"), std::string::npos) << other;
    const std::string summary = ReadFile(used + "/summary.txt");
    EXPECT_NE(summary.find(toFirst ? "serial=QP4 0099 001\n" : "serial=QP4 0012 346\n"),
              std::string::npos)
        << summary;
    // The print used one of the 5 sheets given by --remain.
    EXPECT_NE(summary.find("media_remain=4\n"), std::string::npos);
    EXPECT_NE(summary.find("lifetime_counter=1\n"), std::string::npos);
    EXPECT_NE(summary.find("print 1: media 401"), std::string::npos);
    EXPECT_GT(std::filesystem::file_size(used + "/print-1.png"), 1000u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qp40::emu
