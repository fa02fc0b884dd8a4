/*
 * Checks DirectUsbHost against emulated QP40 printers: which attached devices Find matches,
 * opening a device and claiming interface 0, a bulk query and its answer, and the device ID
 * request. It also covers hotplug reports and how open handles behave after removal, after the
 * printer unplugs itself and after the host is gone. Fault switches on the host (RefuseOpen,
 * RefuseClaim, FailControl) and on the printer (SetAnswerFault, UnplugAfterBulkOutBytes) trigger
 * each failure path on demand.
 */
#include "DirectUsb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EmulatedQP40.h"
#include "JobStreamBuilder.h"

namespace qp40::emu {
namespace {

using platform::UsbDeviceRef;
using platform::UsbResult;
using qp40::testing::Bytes;
using qp40::testing::MakeFrame;

// Every test uses this vendor and product pair for Find and WatchHotplug.
constexpr uint16_t kVendor = QP40_USB_VENDOR_ID;
constexpr uint16_t kProduct = QP40_USB_PRODUCT_ID;

struct Hotplug {
    UsbDeviceRef ref;
    bool attached;
};

class DirectUsbTest : public ::testing::Test {
  protected:
    // Shared, so the test can still reach the printer's fault switches after handing it to the
    // host.
    std::shared_ptr<EmulatedQP40> printer_ = std::make_shared<EmulatedQP40>();
    DirectUsbHost host_;

    // Opens the first matching device into device_ and claims interface 0. Returns nullptr when no
    // device is found or either step is refused.
    std::unique_ptr<platform::UsbInterface> OpenFirst() {
        const std::vector<UsbDeviceRef> found = host_.Find(kVendor, kProduct);
        if (found.empty()) return nullptr;
        device_ = host_.Open(found[0]);
        return device_ ? device_->OpenInterface(0) : nullptr;
    }
    // Kept as a member so the device stays open while its interface is in use. It is declared
    // after host_, so it is destroyed before the host.
    std::unique_ptr<platform::UsbDevice> device_;
};

TEST_F(DirectUsbTest, FindsOnlyMatchingDevices) {
    const UsbDeviceRef a = host_.Attach(printer_);
    // Same vendor, other product: attached but never found. The result keeps attach order, a then
    // c.
    host_.Attach(std::make_shared<EmulatedQP40>(), kVendor, 0x000B);
    const UsbDeviceRef c = host_.Attach(std::make_shared<EmulatedQP40>());
    const std::vector<UsbDeviceRef> found = host_.Find(kVendor, kProduct);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].address, a.address);
    EXPECT_EQ(found[1].address, c.address);
    EXPECT_NE(a.address, c.address);
    EXPECT_EQ(found[0].vendorId, kVendor);
    EXPECT_EQ(found[0].productId, kProduct);
    // A vendor ID one higher matches nothing, which shows both IDs are compared.
    EXPECT_TRUE(host_.Find(kVendor + 1, kProduct).empty());
}

TEST_F(DirectUsbTest, QueryExchangeAndDeviceId) {
    host_.Attach(printer_);
    auto interface = OpenFirst();
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(device_->InterfaceCount(), 1);
    EXPECT_EQ(interface->ConfigurationValue(), 1);
    EXPECT_EQ(interface->InterfaceNumber(), 0);

    unsigned char id[256];
    int length = 0;
    ASSERT_EQ(interface->GetDeviceId(id, sizeof id, &length), UsbResult::kOk);
    const std::string text = PrinterState{}.deviceId;
    // The reply starts with a two-byte big-endian length that counts its own two bytes. A
    // 100-character ID gives 102, with id[0] 0 and id[1] 102.
    ASSERT_EQ(length, int(text.size() + 2));
    EXPECT_EQ(id[0] * 256 + id[1], length);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 2), text.size()), text);

    const Bytes query = MakeFrame("INFO", "SERIAL_NUMBER");
    int written = 0;
    ASSERT_EQ(interface->BulkWrite(query.data(), int(query.size()), &written, 1000),
              UsbResult::kOk);
    // MakeFrame builds 32-byte frames, and all 32 bytes go out in one write.
    EXPECT_EQ(written, 32);
    unsigned char answer[4096];
    int got = 0;
    // The answer is read as an 8-byte length header and then the rest: "00000013" announces the 13
    // bytes of "QP4 0012 345\r".
    ASSERT_EQ(interface->BulkRead(answer, 8, &got, 10000), UsbResult::kOk);
    ASSERT_EQ(got, 8);
    ASSERT_EQ(interface->BulkRead(answer + 8, 4088, &got, 10000), UsbResult::kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 8 + size_t(got)),
              "00000013QP4 0012 345\r");
    // Nothing more: a time-out at once, with nothing transferred.
    got = -1;
    EXPECT_EQ(interface->BulkRead(answer, 8, &got, 10000), UsbResult::kTimeout);
    EXPECT_EQ(got, 0);
}

TEST_F(DirectUsbTest, SilentPrinterTimesOut) {
    host_.Attach(printer_);
    // With kNoAnswer the printer accepts the query but never replies, so the read ends in kTimeout
    // with nothing transferred.
    printer_->SetAnswerFault(AnswerFault::kNoAnswer);
    auto interface = OpenFirst();
    ASSERT_NE(interface, nullptr);
    const Bytes query = MakeFrame("STATUS", nullptr);
    int n = 0;
    ASSERT_EQ(interface->BulkWrite(query.data(), 32, &n, 1000), UsbResult::kOk);
    unsigned char buffer[8];
    EXPECT_EQ(interface->BulkRead(buffer, 8, &n, 10000), UsbResult::kTimeout);
    EXPECT_EQ(n, 0);
}

TEST_F(DirectUsbTest, OneClaimAtATimeAndRefusals) {
    host_.Attach(printer_);
    auto first = OpenFirst();
    ASSERT_NE(first, nullptr);
    // Interface 0 is still claimed through first, so a second claim fails until first is reset.
    EXPECT_EQ(device_->OpenInterface(0), nullptr);  // held
    EXPECT_EQ(device_->OpenInterface(1), nullptr);  // no such interface
    first.reset();
    EXPECT_NE(device_->OpenInterface(0), nullptr);  // released

    host_.RefuseClaim(true);
    EXPECT_EQ(device_->OpenInterface(0), nullptr);
    host_.RefuseClaim(false);
    host_.RefuseOpen(true);
    EXPECT_EQ(host_.Open(host_.Find(kVendor, kProduct)[0]), nullptr);
    host_.RefuseOpen(false);

    auto interface = device_->OpenInterface(0);
    ASSERT_NE(interface, nullptr);
    // With FailControl set, the device ID request fails and length is set to 0 rather than left at
    // -1.
    host_.FailControl(true);
    unsigned char id[64];
    int length = -1;
    EXPECT_EQ(interface->GetDeviceId(id, sizeof id, &length), UsbResult::kError);
    EXPECT_EQ(length, 0);
}

TEST_F(DirectUsbTest, HotplugReportsPresentThenChanges) {
    const UsbDeviceRef a = host_.Attach(printer_);
    std::vector<Hotplug> seen;
    ASSERT_TRUE(host_.WatchHotplug(kVendor, kProduct, [&](const UsbDeviceRef& ref, bool attached) {
        seen.push_back({ref, attached});
    }));
    // A new watch reports devices that are already present as attached on the first HandleEvents.
    host_.HandleEvents(0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].attached);
    EXPECT_EQ(seen[0].ref.address, a.address);

    const UsbDeviceRef b = host_.Attach(std::make_shared<EmulatedQP40>());
    host_.Attach(std::make_shared<EmulatedQP40>(), kVendor, 0x0099);  // not watched
    host_.Remove(a);
    // Events arrive in order, b attached and then a detached; the device with product 0x0099 is
    // filtered out.
    host_.HandleEvents(1000);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].ref.address, b.address);
    EXPECT_TRUE(seen[1].attached);
    EXPECT_EQ(seen[2].ref.address, a.address);
    EXPECT_FALSE(seen[2].attached);
    // Each event is reported once, so HandleEvents adds nothing when nothing has changed.
    host_.HandleEvents(0);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(DirectUsbTest, RemovedDeviceFailsWithNoDevice) {
    const UsbDeviceRef a = host_.Attach(printer_);
    auto interface = OpenFirst();
    ASSERT_NE(interface, nullptr);
    // After removal, every call on the open handles fails with kNoDevice and writes report 0
    // bytes. The device can then be neither reopened nor found.
    host_.Remove(a);
    unsigned char buffer[64];
    int n = -1;
    EXPECT_EQ(interface->BulkWrite(buffer, 8, &n, 1000), UsbResult::kNoDevice);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(interface->BulkRead(buffer, 8, &n, 1000), UsbResult::kNoDevice);
    EXPECT_EQ(interface->GetDeviceId(buffer, sizeof buffer, &n), UsbResult::kNoDevice);
    EXPECT_EQ(device_->OpenInterface(0), nullptr);
    EXPECT_EQ(host_.Open(a), nullptr);
    EXPECT_TRUE(host_.Find(kVendor, kProduct).empty());
}

TEST_F(DirectUsbTest, PrinterThatAsksToGoIsUnplugged) {
    host_.Attach(printer_);
    std::vector<Hotplug> seen;
    host_.WatchHotplug(kVendor, kProduct, [&](const UsbDeviceRef& ref, bool attached) {
        seen.push_back({ref, attached});
    });
    auto interface = OpenFirst();
    ASSERT_NE(interface, nullptr);
    // The first 32-byte write stays under 40 bytes and succeeds. The second would pass 40, so the
    // printer drops off and that write fails with kNoDevice.
    printer_->UnplugAfterBulkOutBytes(40);
    const Bytes frame = MakeFrame("INFO", "MQTY");
    int n = 0;
    EXPECT_EQ(interface->BulkWrite(frame.data(), 32, &n, 1000), UsbResult::kOk);
    EXPECT_EQ(interface->BulkWrite(frame.data(), 32, &n, 1000), UsbResult::kNoDevice);
    EXPECT_TRUE(host_.Find(kVendor, kProduct).empty());
    // seen[0] is the report for the device present when the watch began, and seen[1] is its
    // detach.
    host_.HandleEvents(0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].attached);
}

TEST_F(DirectUsbTest, DevicesOutliveTheHost) {
    auto host = std::make_unique<DirectUsbHost>();
    host->Attach(printer_);
    auto device = host->Open(host->Find(kVendor, kProduct)[0]);
    auto interface = device->OpenInterface(0);
    // The device and its interface keep working after the host that opened them is destroyed.
    host.reset();
    const Bytes frame = MakeFrame("STATUS", nullptr);
    int n = 0;
    EXPECT_EQ(interface->BulkWrite(frame.data(), 32, &n, 1000), UsbResult::kOk);
    unsigned char buffer[16];
    EXPECT_EQ(interface->BulkRead(buffer, sizeof buffer, &n, 1000), UsbResult::kOk);
    // The STATUS answer is the length header "00000002" followed by its two bytes, "0\r".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(n)), "000000020\r");
}

}  // namespace
}  // namespace qp40::emu
