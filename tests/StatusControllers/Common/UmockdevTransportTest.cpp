// The transport and the information file through the real libusb layer,
// against the emulated QP-40 attached with umockdev.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "EmulatedQP40.h"
#include "InfoFile.h"
#include "PhotoPrinterDevice.h"
#include "PhotoPrinterIF.h"
#include "TempRoot.h"
#include "UmockdevPrinter.h"

namespace qp40::status {
namespace {

// Records each bulk OUT transfer's size on its way to the printer.
class Sizes : public emu::UsbFunction {
  public:
    // Control requests are only forwarded; just bulk OUT sizes are recorded.
    int OnControl(const emu::ControlSetup& s, unsigned char* d, size_t c) override {
        return printer.OnControl(s, d, c);
    }
    // Sizes are kept under the lock because Get reads them from the test thread.
    void OnBulkOut(const unsigned char* d, size_t n) override {
        {
            std::lock_guard lock(mutex_);
            sizes_.push_back(n);
        }
        printer.OnBulkOut(d, n);
    }
    size_t OnBulkIn(unsigned char* d, size_t c) override { return printer.OnBulkIn(d, c); }
    bool WantsUnplug() override { return printer.WantsUnplug(); }
    // Returns a copy taken under the lock, not a view of the live vector.
    std::vector<size_t> Get() {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    // The emulated printer that answers every request forwarded by this class.
    emu::EmulatedQP40 printer;

  private:
    std::mutex mutex_;
    std::vector<size_t> sizes_;
};

// SetUp builds the stack bottom up, TempRoot first, and TearDown takes it down in reverse before
// restoring the saved timeouts and root.
class ThroughLibusb : public test::TempRoot {
  protected:
    void SetUp() override {
        TempRoot::SetUp();
        saved_ = platform::usbTimeouts();
        // A 300 ms read timeout keeps the silent-printer test short and sets the lower bound it
        // checks.
        platform::usbTimeouts().readMs = 300;
        testbed = emu::PrinterTestbed::Create();
        ASSERT_NE(testbed, nullptr);
        ASSERT_GT(testbed->Add(&function, emu::PrinterIdentity{}), 0);
        host = platform::CreateLibusbHost();
        ASSERT_NE(host, nullptr);
        // Exactly one device with the configured vendor and product IDs must be visible.
        const auto refs = host->Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID);
        ASSERT_EQ(refs.size(), 1u);
        device = host->Open(refs[0]);
        ASSERT_NE(device, nullptr);
        intf = device->OpenInterface(0);
        ASSERT_NE(intf, nullptr);
    }
    void TearDown() override {
        intf.reset();
        device.reset();
        host.reset();
        testbed.reset();
        platform::usbTimeouts() = saved_;
        TempRoot::TearDown();
    }
    Sizes function;
    std::unique_ptr<emu::PrinterTestbed> testbed;
    std::unique_ptr<platform::UsbHost> host;
    std::unique_ptr<platform::UsbDevice> device;
    std::unique_ptr<platform::UsbInterface> intf;
    platform::UsbTimeouts saved_;
};

// The 600-byte write splits into 344 and 256 as with the fake printer. The serial and status
// queries then each add one 32-byte write, and the serial comes back as its 16 characters.
TEST_F(ThroughLibusb, ChunksAndAnswers) {
    std::vector<unsigned char> bytes(600, 0);
    ASSERT_EQ(deviceWrite(intf.get(), bytes.data(), 600), 0);
    char text[kAnswerSize];
    EXPECT_EQ(GetSerialNo(intf.get(), text), 16);
    EXPECT_STREQ(text, "QP4%200012%20345");
    EXPECT_EQ(GetStatus(intf.get()), 0);
    EXPECT_EQ(function.Get(), (std::vector<size_t>{344, 256, 32, 32}));
}

// The failure must wait for the 300 ms read timeout (at least 250 ms), yet end well within 5 s.
TEST_F(ThroughLibusb, SilentPrinterFailsAfterTheReadTimeout) {
    function.printer.SetAnswerFault(emu::AnswerFault::kNoAnswer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetStatus(intf.get()), kStatusFailure);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(5));
}

// The live file is named from model and serial. After unplugging, the same file records the
// failure status. Written from the serial alone, its MODEL line comes right after the header line.
TEST_F(ThroughLibusb, LiveAndOfflineFiles) {
    thdata record;
    std::strcpy(record.model, "QP-40");
    ASSERT_GE(GetSerialNo(intf.get(), record.serial), 0);
    WriteFile(intf.get(), record);
    const std::string path = Cache("QP-40_QP4%200012%20345.log");
    EXPECT_NE(Read(path).find("PRINTER_STATUS=\"00000\"\nPRINTER_MESSAGE=\"00001\"\n"),
              std::string::npos);
    EXPECT_NE(Read(path).find("MEDIA_SIZE=\"00310\"\n"), std::string::npos);
    function.printer.Unplug();
    WriteFile(intf.get(), record);  // every query fails: status 99999
    EXPECT_NE(Read(path).find("PRINTER_STATUS=\"99999\"\nPRINTER_MESSAGE=\"00006\"\n"),
              std::string::npos);
    WriteFile(record.serial);
    EXPECT_EQ(Read(path).find("MODEL=\"\"\n"), std::string("#PRINTER_INFORMATION\n").size());
}

}  // namespace
}  // namespace qp40::status
