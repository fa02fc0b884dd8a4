// The libusb USB layer against emulated printers on a umockdev bus.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libusb.h>

#include "BuildConfig.h"
#include "UmockdevPrinter.h"
#include "Usb.h"
#include "UsbFunction.h"

namespace {

using qp40::emu::ControlSetup;
using qp40::emu::PrinterIdentity;
using qp40::emu::PrinterTestbed;
using qp40::platform::UsbDeviceRef;
using qp40::platform::UsbHost;
using qp40::platform::UsbResult;
using qp40::platform::usbTimeouts;

// The vendor comes from the build configuration; kQp40 is the product the host is asked to find
// and open.
constexpr uint16_t kVendor = QP40_USB_VENDOR_ID;
constexpr uint16_t kQp40 = 0x000A;

// A printer that answers GET_DEVICE_ID with a fixed text and echoes every
// byte written to it back on bulk IN (unless silent).
class LoopbackPrinter : public qp40::emu::UsbFunction {
  public:
    explicit LoopbackPrinter(std::string deviceId = "MFG:MORVANE;MDL:QP-40;")
        : deviceId_(std::move(deviceId)) {}

    // Every setup is recorded, but only requestType 0xA1 with request 0 (the printer class
    // GET_DEVICE_ID) is answered; anything else returns -1. The answer is a two-byte big-endian
    // length counting itself, then the text, cut to capacity: the default 22-character ID gives
    // total 24, bytes 0x00 0x18.
    int OnControl(const ControlSetup& setup, unsigned char* data, size_t capacity) override {
        std::lock_guard lock(mutex_);
        setups_.push_back(setup);
        if (setup.requestType != 0xA1 || setup.request != 0) return -1;
        const size_t total = deviceId_.size() + 2;
        std::string answer;
        answer.push_back(static_cast<char>(total >> 8));
        answer.push_back(static_cast<char>(total & 0xFF));
        answer += deviceId_;
        const size_t n = std::min(answer.size(), capacity);
        std::copy_n(answer.begin(), n, data);
        return static_cast<int>(n);
    }
    // All written bytes are kept in received_; unless silent they are also queued for echo, and an
    // armed unplug-on-write turns into a pending unplug.
    void OnBulkOut(const unsigned char* data, size_t length) override {
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), data, data + length);
        if (!silent_) pending_.insert(pending_.end(), data, data + length);
        if (unplugOnWrite_) wantsUnplug_ = true;
    }
    // Hands out at most capacity queued bytes, oldest first, and drops them; with nothing queued
    // it returns 0.
    size_t OnBulkIn(unsigned char* data, size_t capacity) override {
        std::lock_guard lock(mutex_);
        const size_t n = std::min(pending_.size(), capacity);
        std::copy_n(pending_.begin(), n, data);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
        return n;
    }
    // Set only by OnBulkOut after UnplugOnNextWrite; read without the mutex, hence the atomic.
    bool WantsUnplug() override { return wantsUnplug_; }

    void SetSilent(bool silent) {
        std::lock_guard lock(mutex_);
        silent_ = silent;
    }
    void UnplugOnNextWrite() { unplugOnWrite_ = true; }
    // Queues bytes even while silent, so a test can script exactly what the next read returns.
    void Answer(const std::string& bytes) {
        std::lock_guard lock(mutex_);
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    // Returns a copy taken under the lock, so a test can inspect it while transfers run on other
    // threads.
    std::vector<ControlSetup> Setups() {
        std::lock_guard lock(mutex_);
        return setups_;
    }
    std::vector<unsigned char> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    std::mutex mutex_;
    std::string deviceId_;
    std::vector<ControlSetup> setups_;
    std::vector<unsigned char> received_;
    std::deque<unsigned char> pending_;
    bool silent_ = false;
    // These two flags are touched without the mutex, so they are atomic.
    std::atomic<bool> unplugOnWrite_{false};
    std::atomic<bool> wantsUnplug_{false};
};

PrinterIdentity Identity(const std::string& serial, uint16_t productId = kQp40) {
    PrinterIdentity identity;
    identity.serial = serial;
    identity.productId = productId;
    return identity;
}

// Byte i is (7*i + seed) mod 256; with seed 9 the bytes run 9, 16, 23, which is what the probe
// test expects.
std::vector<unsigned char> Pattern(size_t length, unsigned seed) {
    std::vector<unsigned char> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + seed) & 0xFF);
    return bytes;
}

class UsbLibusbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // usbTimeouts() is shared state that tests change, so it is saved here and restored in
        // TearDown.
        saved_ = usbTimeouts();
        testbed_ = PrinterTestbed::Create();
        ASSERT_NE(testbed_, nullptr);
    }
    void TearDown() override {
        host_.reset();  // libusb_exit before the testbed goes
        testbed_.reset();
        usbTimeouts() = saved_;
    }
    // Add returns an id above zero on success; every other testbed call below takes that id.
    int Plug(LoopbackPrinter& printer, const std::string& serial, uint16_t productId = kQp40) {
        const int id = testbed_->Add(&printer, Identity(serial, productId));
        EXPECT_GT(id, 0);
        return id;
    }
    // The host is made on first use, after the testbed exists, and only in tests that need it.
    UsbHost& Host() {
        if (!host_) host_ = qp40::platform::CreateLibusbHost();
        EXPECT_NE(host_, nullptr);
        return *host_;
    }
    // The product id is always kQp40, whatever product was plugged at that id.
    UsbDeviceRef RefOf(int id) {
        UsbDeviceRef ref;
        ref.bus = testbed_->BusNumber(id);
        ref.address = testbed_->DeviceAddress(id);
        ref.vendorId = kVendor;
        ref.productId = kQp40;
        return ref;
    }
    // Handles events until `done` holds or two seconds pass.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // Each HandleEvents waits up to 20 ms, so the deadline is checked roughly that often.
            Host().HandleEvents(20);
        }
        return true;
    }

    // A new printer model, alive until after the testbed is gone.
    LoopbackPrinter& NewPrinter(const std::string& deviceId = "MFG:MORVANE;MDL:QP-40;") {
        // unique_ptr keeps each printer at a fixed address while the vector grows, since the
        // testbed holds a pointer to it.
        printers_.push_back(std::make_unique<LoopbackPrinter>(deviceId));
        return *printers_.back();
    }

    qp40::platform::UsbTimeouts saved_;
    // Members are destroyed in reverse order, so host_ goes first, then testbed_, then the
    // printers it points at.
    std::vector<std::unique_ptr<LoopbackPrinter>> printers_;
    std::unique_ptr<PrinterTestbed> testbed_;
    std::unique_ptr<UsbHost> host_;
};

TEST_F(UsbLibusbTest, FindsQp40ByVendorAndProductOnly) {
    LoopbackPrinter& qp40 = NewPrinter();
    LoopbackPrinter& other = NewPrinter();
    const int id = Plug(qp40, "A1");
    Plug(other, "B2", 0x000B);
    const std::vector<UsbDeviceRef> found = Host().Find(kVendor, kQp40);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bus, testbed_->BusNumber(id));
    EXPECT_EQ(found[0].address, testbed_->DeviceAddress(id));
    EXPECT_EQ(found[0].vendorId, kVendor);
    EXPECT_EQ(found[0].productId, kQp40);
    // Flipping one bit of the vendor finds nothing, so the vendor id is matched as well as the
    // product.
    EXPECT_TRUE(Host().Find(kVendor ^ 0x0100, kQp40).empty());
}

TEST_F(UsbLibusbTest, OpenInterfaceTakesItOverFromTheKernelDriverAndGivesItBack) {
    LoopbackPrinter& printer = NewPrinter();
    const int id = Plug(printer, "A1");
    // A reference whose identifiers do not match what sits at that address
    // (a stale one) opens nothing; nor does an address nobody has.
    UsbDeviceRef stale = RefOf(id);
    // A product id that does not match the device at that address makes Open refuse it.
    stale.productId = 0x000B;
    EXPECT_EQ(Host().Open(stale), nullptr);
    UsbDeviceRef nobody = RefOf(id);
    nobody.address = 99;
    EXPECT_EQ(Host().Open(nobody), nullptr);

    auto device = Host().Open(RefOf(id));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->InterfaceCount(), 1);
    // Interface numbers outside the single interface, above or below, open nothing.
    EXPECT_EQ(device->OpenInterface(1), nullptr);
    EXPECT_EQ(device->OpenInterface(-1), nullptr);
    // Before the claim the kernel's usblp driver has the interface; while claimed it shows usbfs,
    // and after the interface object is destroyed usblp is back.
    EXPECT_EQ(testbed_->InterfaceDriver(id, 0), "usblp");
    {
        auto interface = device->OpenInterface(0);
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(testbed_->InterfaceDriver(id, 0), "usbfs");
        EXPECT_EQ(interface->ConfigurationValue(), 1);
        EXPECT_EQ(interface->InterfaceNumber(), 0);

        // Claimed: a second program cannot take it.
        auto otherHost = qp40::platform::CreateLibusbHost();
        ASSERT_NE(otherHost, nullptr);
        auto otherDevice = otherHost->Open(RefOf(id));
        ASSERT_NE(otherDevice, nullptr);
        EXPECT_EQ(otherDevice->OpenInterface(0), nullptr);
    }
    EXPECT_EQ(testbed_->InterfaceDriver(id, 0), "usblp");
}

TEST_F(UsbLibusbTest, GetDeviceIdSendsThePrinterClassRequest) {
    const std::string deviceId = "MFG:MORVANE SYSTEMS;CMD:QPL;MDL:QP-40;CLS:PRINTER;";
    LoopbackPrinter& printer = NewPrinter(deviceId);
    const int id = Plug(printer, "A1");
    auto device = Host().Open(RefOf(id));
    ASSERT_NE(device, nullptr);
    auto interface = device->OpenInterface(0);
    ASSERT_NE(interface, nullptr);

    unsigned char buffer[256] = {};
    int length = -1;
    ASSERT_EQ(interface->GetDeviceId(buffer, sizeof buffer, &length), UsbResult::kOk);
    // The length reported counts the two header bytes as well as the text.
    ASSERT_EQ(length, static_cast<int>(deviceId.size() + 2));
    EXPECT_EQ(buffer[0] << 8 | buffer[1], length);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 2, deviceId.size()), deviceId);

    const std::vector<ControlSetup> setups = printer.Setups();
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].requestType, 0xA1);
    EXPECT_EQ(setups[0].request, 0);
    EXPECT_EQ(setups[0].value, 0);  // configuration value 1, minus one
    EXPECT_EQ(setups[0].index, 0);  // interface 0 in the high byte
    // The request asks for exactly the size of the caller's buffer.
    EXPECT_EQ(setups[0].length, 256);

    // A buffer too small for the whole ID gets its start.
    ASSERT_EQ(interface->GetDeviceId(buffer, 10, &length), UsbResult::kOk);
    EXPECT_EQ(length, 10);
    // The request shrinks to the buffer, so length is 10 while the header inside still gives the
    // full ID length.
    EXPECT_EQ(printer.Setups().back().length, 10);
}

// The bus itself answers the standard requests with the printer's identity.
TEST_F(UsbLibusbTest, StringDescriptorsCarryTheIdentity) {
    LoopbackPrinter& printer = NewPrinter();
    const int id = Plug(printer, "QP40 SERIAL 7");
    libusb_context* context = nullptr;
    // Raw libusb with its own context, bypassing UsbHost, so only the bus's answers are seen.
    ASSERT_EQ(libusb_init(&context), 0);
    libusb_device_handle* handle = nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_device_address(list[i]) == testbed_->DeviceAddress(id)) {
            EXPECT_EQ(libusb_open(list[i], &handle), 0);
        }
    }
    // Passing 1 drops the list's device references; the opened handle keeps its own.
    libusb_free_device_list(list, 1);
    ASSERT_NE(handle, nullptr);
    libusb_device_descriptor descriptor{};
    ASSERT_EQ(libusb_get_device_descriptor(libusb_get_device(handle), &descriptor), 0);
    auto text = [&](uint8_t index) {
        unsigned char buffer[128] = {};
        // Reads the descriptor as ASCII into at most 128 bytes; a negative result becomes "error"
        // so a failure shows in the comparison.
        const int n = libusb_get_string_descriptor_ascii(handle, index, buffer, sizeof buffer);
        return n < 0 ? std::string("error") : std::string(reinterpret_cast<char*>(buffer), n);
    };
    EXPECT_EQ(text(descriptor.iManufacturer), "MORVANE SYSTEMS");
    EXPECT_EQ(text(descriptor.iProduct), "QP-40");
    EXPECT_EQ(text(descriptor.iSerialNumber), "QP40 SERIAL 7");
    EXPECT_TRUE(printer.Setups().empty());  // none of it reached the printer function
    libusb_close(handle);
    libusb_exit(context);
}

TEST_F(UsbLibusbTest, BulkWriteThenReadRoundTrip) {
    LoopbackPrinter& printer = NewPrinter();
    const int id = Plug(printer, "A1");
    auto device = Host().Open(RefOf(id));
    ASSERT_NE(device, nullptr);
    auto interface = device->OpenInterface(0);
    ASSERT_NE(interface, nullptr);

    size_t total = 0;
    // Sizes run from one byte to 70000, with several around 512, and each must come back whole in
    // one read.
    for (size_t size : {size_t(1), size_t(32), size_t(511), size_t(512), size_t(600), size_t(5000),
                        size_t(70000)}) {
        SCOPED_TRACE(size);
        // Seeding with the size makes each round's bytes differ, so a stale echo from an earlier
        // round would not match.
        const std::vector<unsigned char> sent = Pattern(size, static_cast<unsigned>(size));
        int written = -1;
        ASSERT_EQ(interface->BulkWrite(sent.data(), static_cast<int>(size), &written, 1000),
                  UsbResult::kOk);
        EXPECT_EQ(written, static_cast<int>(size));
        // The read buffer is 16 bytes larger, so the check shows the read returns only what was
        // echoed.
        std::vector<unsigned char> back(size + 16);
        int read = -1;
        ASSERT_EQ(interface->BulkRead(back.data(), static_cast<int>(back.size()), &read, 1000),
                  UsbResult::kOk);
        ASSERT_EQ(read, static_cast<int>(size));
        back.resize(size);
        EXPECT_EQ(back, sent);
        total += size;
    }
    // The printer saw every byte exactly once: 1 + 32 + 511 + 512 + 600 + 5000 + 70000 = 76656.
    EXPECT_EQ(printer.Received().size(), total);
}

TEST_F(UsbLibusbTest, ReadFromSilentPrinterTimesOutAndThePipeStillWorks) {
    LoopbackPrinter& printer = NewPrinter();
    printer.SetSilent(true);
    const int id = Plug(printer, "A1");
    auto device = Host().Open(RefOf(id));
    ASSERT_NE(device, nullptr);
    auto interface = device->OpenInterface(0);
    ASSERT_NE(interface, nullptr);

    // The shared read timeout is shortened here; TearDown restores it.
    usbTimeouts().readMs = 200;
    unsigned char buffer[64];
    int read = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(interface->BulkRead(buffer, sizeof buffer, &read, usbTimeouts().readMs),
              UsbResult::kTimeout);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(read, 0);
    // At least 190 ms allows for clock granularity; under 2000 ms shows the read ended at its own
    // timeout.
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));

    // The cancelled read is not answered late: the next one gets the new bytes.
    printer.Answer("12345678");
    ASSERT_EQ(interface->BulkRead(buffer, sizeof buffer, &read, 1000), UsbResult::kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "12345678");
}

TEST_F(UsbLibusbTest, AnswerArrivingDuringAPendingReadCompletesIt) {
    LoopbackPrinter& printer = NewPrinter();
    // Silent, so the only bytes on bulk IN are the ones Answer queues 100 ms into a 5 s read.
    printer.SetSilent(true);
    const int id = Plug(printer, "A1");
    auto device = Host().Open(RefOf(id));
    ASSERT_NE(device, nullptr);
    auto interface = device->OpenInterface(0);
    ASSERT_NE(interface, nullptr);

    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        printer.Answer("00000002OK");
    });
    unsigned char buffer[64];
    int read = -1;
    EXPECT_EQ(interface->BulkRead(buffer, sizeof buffer, &read, 5000), UsbResult::kOk);
    late.join();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "00000002OK");
}

// The unplug comes 150 ms into a 5 s read; the read must end with kNoDevice well before its
// timeout, and every later call must report kNoDevice with zero counts.
TEST_F(UsbLibusbTest, UnplugEndsPendingReadAndLaterCallsWithNoDevice) {
    LoopbackPrinter& printer = NewPrinter();
    printer.SetSilent(true);
    const int id = Plug(printer, "A1");
    auto device = Host().Open(RefOf(id));
    ASSERT_NE(device, nullptr);
    auto interface = device->OpenInterface(0);
    ASSERT_NE(interface, nullptr);

    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_TRUE(testbed_->Unplug(id));
    });
    unsigned char buffer[64];
    int read = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(interface->BulkRead(buffer, sizeof buffer, &read, 5000), UsbResult::kNoDevice);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    unplug.join();
    EXPECT_EQ(read, 0);
    EXPECT_FALSE(testbed_->IsPlugged(id));

    int written = -1;
    // Only the first two bytes are set; the rest of the 32 are zero.
    const unsigned char frame[32] = {0x1B, 'P'};
    EXPECT_EQ(interface->BulkWrite(frame, sizeof frame, &written, 1000), UsbResult::kNoDevice);
    EXPECT_EQ(written, 0);
    int length = -1;
    EXPECT_EQ(interface->GetDeviceId(buffer, sizeof buffer, &length), UsbResult::kNoDevice);
    EXPECT_EQ(length, 0);
    // After the unplug the device is gone both from Find and from Open.
    EXPECT_TRUE(Host().Find(kVendor, kQp40).empty());
    EXPECT_EQ(Host().Open(RefOf(id)), nullptr);
}

TEST_F(UsbLibusbTest, PrinterAskingToBeUnpluggedGoesAway) {
    LoopbackPrinter& printer = NewPrinter();
    printer.SetSilent(true);
    const int id = Plug(printer, "A1");
    auto device = Host().Open(RefOf(id));
    ASSERT_NE(device, nullptr);
    auto interface = device->OpenInterface(0);
    ASSERT_NE(interface, nullptr);

    // Silent, so nothing is echoed: the write still succeeds, and the following read finds the
    // device gone.
    printer.UnplugOnNextWrite();
    const unsigned char frame[32] = {0x1B, 'P'};
    int written = -1;
    EXPECT_EQ(interface->BulkWrite(frame, sizeof frame, &written, 1000), UsbResult::kOk);
    EXPECT_EQ(written, 32);
    unsigned char buffer[8];
    int read = -1;
    EXPECT_EQ(interface->BulkRead(buffer, sizeof buffer, &read, 1000), UsbResult::kNoDevice);
    EXPECT_FALSE(testbed_->IsPlugged(id));
    // The host may learn of the removal only after events are handled, hence the pump.
    EXPECT_TRUE(PumpUntil([&] { return Host().Find(kVendor, kQp40).empty(); }));
}

TEST_F(UsbLibusbTest, HotplugReportsPresentThenAddedThenRemovedPrinters) {
    LoopbackPrinter& first = NewPrinter();
    LoopbackPrinter& second = NewPrinter();
    LoopbackPrinter& other = NewPrinter();
    const int firstId = Plug(first, "A1");
    Plug(other, "C3", 0x000B);

    struct Event {
        std::string key;
        bool attached;
    };
    std::vector<Event> events;
    std::vector<UsbDeviceRef> refs;
    // A printer already present is reported as attached first; afterwards only attach and removal
    // of the watched product arrive, and the callback may open the device it is given.
    ASSERT_TRUE(Host().WatchHotplug(kVendor, kQp40, [&](const UsbDeviceRef& ref, bool attached) {
        events.push_back({ref.Key(), attached});
        refs.push_back(ref);
        // The callback may use the device at once.
        if (attached) {
            EXPECT_NE(Host().Open(ref), nullptr);
        }
    }));
    ASSERT_TRUE(PumpUntil([&] { return events.size() >= 1; }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, RefOf(firstId).Key());
    EXPECT_TRUE(events[0].attached);
    EXPECT_EQ(refs[0].vendorId, kVendor);
    EXPECT_EQ(refs[0].productId, kQp40);

    const int secondId = Plug(second, "B2");
    ASSERT_TRUE(PumpUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events[1].key, RefOf(secondId).Key());
    EXPECT_TRUE(events[1].attached);

    ASSERT_TRUE(testbed_->Unplug(firstId));
    ASSERT_TRUE(PumpUntil([&] { return events.size() >= 3; }));
    EXPECT_EQ(events[2].key, RefOf(firstId).Key());
    EXPECT_FALSE(events[2].attached);
    // A further 100 ms of event handling gives any event about the other product time to arrive.
    Host().HandleEvents(100);
    EXPECT_EQ(events.size(), 3u);  // nothing about the other product
}

TEST_F(UsbLibusbTest, TwoPrintersAtOnceEachAnswerForThemselves) {
    LoopbackPrinter& first = NewPrinter("MDL:QP-40;SN:FIRST;");
    LoopbackPrinter& second = NewPrinter("MDL:QP-40;SN:SECOND;");
    const int firstId = Plug(first, "FIRST");
    const int secondId = Plug(second, "SECOND");
    ASSERT_EQ(Host().Find(kVendor, kQp40).size(), 2u);
    EXPECT_NE(RefOf(firstId).Key(), RefOf(secondId).Key());

    auto deviceA = Host().Open(RefOf(firstId));
    auto deviceB = Host().Open(RefOf(secondId));
    ASSERT_NE(deviceA, nullptr);
    ASSERT_NE(deviceB, nullptr);
    auto a = deviceA->OpenInterface(0);
    auto b = deviceB->OpenInterface(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    unsigned char id[256];
    int length = 0;
    // The second printer is asked first, so answers that went to the wrong interface would show.
    ASSERT_EQ(b->GetDeviceId(id, sizeof id, &length), UsbResult::kOk);
    // length - 2 strips the two-byte length header.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id) + 2, length - 2), "MDL:QP-40;SN:SECOND;");
    ASSERT_EQ(a->GetDeviceId(id, sizeof id, &length), UsbResult::kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id) + 2, length - 2), "MDL:QP-40;SN:FIRST;");

    // Both printers in flight at once, from two threads.
    auto exchange = [](qp40::platform::UsbInterface& interface, unsigned seed) {
        const std::vector<unsigned char> sent = Pattern(3000, seed);
        int n = 0;
        EXPECT_EQ(interface.BulkWrite(sent.data(), 3000, &n, 1000), UsbResult::kOk);
        std::vector<unsigned char> back(3000);
        EXPECT_EQ(interface.BulkRead(back.data(), 3000, &n, 1000), UsbResult::kOk);
        EXPECT_EQ(back, sent);
    };
    std::thread threadA([&] { exchange(*a, 1); });
    std::thread threadB([&] { exchange(*b, 2); });
    threadA.join();
    threadB.join();
    // Each printer received only its own thread's bytes.
    EXPECT_EQ(first.Received(), Pattern(3000, 1));
    EXPECT_EQ(second.Received(), Pattern(3000, 2));
}

// The daemon's shape: one thread waits for hotplug events while another
// talks to the printer; neither holds the other up, and the unplug reaches
// both.
TEST_F(UsbLibusbTest, TransfersRunWhileAnotherThreadWaitsForEvents) {
    LoopbackPrinter& printer = NewPrinter();
    const int id = Plug(printer, "A1");
    std::atomic<int> removals{0};
    // The callback can run on the monitor thread, which handles events, so the count is atomic.
    ASSERT_TRUE(Host().WatchHotplug(kVendor, kQp40, [&](const UsbDeviceRef&, bool attached) {
        if (!attached) ++removals;
    }));
    std::atomic<bool> stop{false};
    // stop is checked only between HandleEvents calls, so joining can take up to about one second.
    std::thread monitor([&] {
        while (!stop) host_->HandleEvents(1000);
    });

    // host_ is used directly because Host() has already created it.
    auto device = host_->Open(RefOf(id));
    ASSERT_NE(device, nullptr);
    auto interface = device->OpenInterface(0);
    ASSERT_NE(interface, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        const std::vector<unsigned char> sent = Pattern(40, static_cast<unsigned>(i));
        std::vector<unsigned char> back(40);
        int n = 0;
        ASSERT_EQ(interface->BulkWrite(sent.data(), 40, &n, 1000), UsbResult::kOk);
        ASSERT_EQ(interface->BulkRead(back.data(), 40, &n, 1000), UsbResult::kOk);
        ASSERT_EQ(back, sent);
    }
    // Twenty round trips in under a second show the monitor's waiting does not hold transfers up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

    ASSERT_TRUE(testbed_->Unplug(id));
    unsigned char buffer[8];
    int n = 0;
    EXPECT_EQ(interface->BulkRead(buffer, sizeof buffer, &n, 1000), UsbResult::kNoDevice);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Waits up to three seconds for the monitor thread to report the removal.
    while (removals == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    monitor.join();
    // Exactly one removal: the unplug reaches the callback once.
    EXPECT_EQ(removals, 1);
}

// Starts usb_probe (in this environment: preloaded, same UMOCKDEV_DIR) with
// its standard output on a pipe.
class Probe {
  public:
    // On a failed pipe both pid_ and output_ stay unset and Started is false; on a failed spawn
    // pid_ is -1.
    explicit Probe(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the pipe's write end becomes standard output and the read end is closed.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all{QP40_USB_PROBE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // Each string in all outlives the spawn, so pointers into it stay valid as argv.
        for (auto& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // environ passes this process's environment on, so the child gets the same preload and
        // UMOCKDEV_DIR.
        if (posix_spawn(&pid_, QP40_USB_PROBE, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, otherwise reading would never see end of file after the
        // child exits.
        close(out[1]);
        output_ = fdopen(out[0], "r");
    }
    ~Probe() {
        // Reaps the child first if nobody waited, then closes the pipe.
        if (pid_ > 0) Wait();
        if (output_ != nullptr) fclose(output_);
    }
    bool Started() const { return pid_ > 0 && output_ != nullptr; }
    // The next line of output, without its newline; empty at the end.
    std::string Line() {
        // Lines longer than the 128-byte buffer come back in pieces over several calls.
        char line[128];
        if (output_ == nullptr || fgets(line, sizeof line, output_) == nullptr) return {};
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    // The exit status, or -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        const pid_t pid = pid_;
        // pid_ is cleared before waiting, so the destructor never waits a second time.
        pid_ = -1;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

  private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

TEST_F(UsbLibusbTest, AnotherProcessReachesTheSamePrinter) {
    LoopbackPrinter& printer = NewPrinter();
    const int id = Plug(printer, "A1");
    // The probe is told to echo 700 bytes to the device at this bus and address.
    Probe probe({"echo", std::to_string(testbed_->BusNumber(id)),
                 std::to_string(testbed_->DeviceAddress(id)), "700"});
    ASSERT_TRUE(probe.Started());
    EXPECT_EQ(probe.Wait(), 0);
    std::vector<unsigned char> expected(700);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<unsigned char>(i * 7 + 9);
    EXPECT_EQ(printer.Received(), expected);
    EXPECT_EQ(testbed_->InterfaceDriver(id, 0), "usblp");  // given back when the probe ended
}

// Attach and removal events reach a watching process other than the one
// that plugs the printer in and out.
TEST_F(UsbLibusbTest, HotplugReachesAnotherProcess) {
    Probe probe({"watch"});
    ASSERT_TRUE(probe.Started());
    // The probe signals "ready" before anything is plugged, so the attach event cannot be missed.
    ASSERT_EQ(probe.Line(), "ready");
    LoopbackPrinter& printer = NewPrinter();
    const int id = Plug(printer, "A1");
    const std::string key = RefOf(id).Key();
    EXPECT_EQ(probe.Line(), "attached " + key);
    ASSERT_TRUE(testbed_->Unplug(id));
    EXPECT_EQ(probe.Line(), "removed " + key);
    // The probe must end by itself after reporting the removal, with status 0.
    EXPECT_EQ(probe.Wait(), 0);
}

}  // namespace
