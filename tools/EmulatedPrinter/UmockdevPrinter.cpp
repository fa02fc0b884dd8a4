#include "UmockdevPrinter.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "BuildConfig.h"

namespace qp40::emu {
namespace {

// GLib objects we hold a reference to.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// What the emulated printer looks like on the bus.
constexpr uint8_t kBusNumber = 1;
constexpr int kUsbDeviceMajor = 189;
constexpr uint8_t kBulkOutEndpoint = 0x01;
constexpr uint8_t kBulkInEndpoint = 0x82;
constexpr int kInterfaceNumber = 0;
constexpr int kConfigurationValue = 1;
constexpr const char* kKernelPrinterDriver = "usblp";
constexpr const char* kUserspaceDriver = "usbfs";
// How often a bulk IN that found nothing to read asks the function again.
constexpr guint kIdlePollMs = 5;

// What usbfs tells libusb it supports: whole transfers in one URB, and URBs
// that can still be reaped after a disconnect.
constexpr uint32_t kCapabilities =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
    USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_BULK_SCATTER_GATHER;

// The descriptors sysfs shows: the device descriptor, then the one
// configuration with its printer-class interface (7/1/2, bidirectional) and
// the bulk OUT and bulk IN endpoints of 512-byte packets (high speed).
std::vector<uint8_t> Descriptors(uint16_t vendorId, uint16_t productId) {
    const uint8_t vendorLow = vendorId & 0xFF, vendorHigh = vendorId >> 8;
    const uint8_t productLow = productId & 0xFF, productHigh = productId >> 8;
    // clang-format off
    const uint8_t table[] = {
        // DEVICE: USB 2.00, class per interface, 64-byte EP0, ids, bcdDevice 1.00,
        // strings 1-3, one configuration
        18, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 64,
        vendorLow, vendorHigh, productLow, productHigh, 0x00, 0x01, 1, 2, 3, 1,
        // CONFIGURATION: 32 bytes in all, one interface, self-powered
        9, 0x02, 32, 0, 1, kConfigurationValue, 0, 0xC0, 1,
        // INTERFACE 0, alternate 0, two endpoints, printer / printer / bidirectional
        9, 0x04, kInterfaceNumber, 0, 2, 0x07, 0x01, 0x02, 0,
        // ENDPOINT bulk OUT, 512 bytes
        7, 0x05, kBulkOutEndpoint, 0x02, 0x00, 0x02, 0,
        // ENDPOINT bulk IN, 512 bytes
        7, 0x05, kBulkInEndpoint, 0x02, 0x00, 0x02, 0,
    };
    // clang-format on
    return std::vector<uint8_t>(table, table + sizeof table);
}

// Submitted URBs of one open file of the device node. Completions go back to
// the file they were submitted on: another file's memory is not theirs.
struct ClientUrbs {
    std::deque<UMockdevIoctlData*> waiting;  // bulk IN with nothing to read yet
    std::deque<UMockdevIoctlData*> done;     // completed, to be reaped
};

usbdevfs_urb* UrbOf(UMockdevIoctlData* data) {
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

class Testbed;
struct Printer;
constexpr int kNotStandard = -2;
int StandardRequest(const Printer& printer, const ControlSetup& setup, unsigned char* data,
                    size_t capacity);

struct Printer {
    Testbed* bed = nullptr;
    int id = 0;
    UsbFunction* function = nullptr;
    uint8_t bus = 0;
    uint8_t address = 0;
    std::string sysPath;
    std::string devNode;   // /dev/bus/usb/BBB/DDD as clients see it
    std::string fifoPath;  // the node inside the testbed
    int fifo = -1;         // our end: kept full while no completion is ready
    GObjectPtr<UMockdevIoctlBase> handler;
    bool plugged = true;
    std::string driver = kKernelPrinterDriver;  // owner of interface 0
    UMockdevIoctlClient* claimant = nullptr;
    std::map<UMockdevIoctlClient*, ClientUrbs> clients;
    std::vector<uint8_t> descriptors;  // device descriptor, then the configuration
    std::vector<std::string> strings;  // string descriptors 1, 2, 3
    GMainContext* worker = nullptr;    // umockdev's worker, where requests are served
    GSource* idlePoll = nullptr;
};

class Testbed final : public PrinterTestbed {
  public:
    explicit Testbed(UMockdevTestbed* bed) : bed_(bed) {}
    ~Testbed() override;

    bool Init();
    int Add(UsbFunction* function, const PrinterIdentity& identity) override;
    bool Unplug(int id) override;
    bool IsPlugged(int id) const override;
    std::string Directory() const override { return root_; }
    uint8_t BusNumber(int id) const override {
        std::lock_guard lock(mutex_);
        const Printer* printer = Find(id);
        return printer != nullptr ? printer->bus : 0;
    }
    uint8_t DeviceAddress(int id) const override;
    std::string DeviceNode(int id) const override;
    std::string InterfaceDriver(int id, int interfaceNumber) const override;

    // Signal handlers, on umockdev's worker thread.
    gboolean HandleIoctl(Printer& printer, UMockdevIoctlClient* client);
    void ClientVanished(Printer& printer, UMockdevIoctlClient* client);
    gboolean IdlePoll(Printer& printer);

  private:
    Printer* Find(int id) const;
    void Serve(Printer& printer, UMockdevIoctlClient* client, unsigned long request,
               UMockdevIoctlData* arg);
    void Submit(Printer& printer, UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void Reap(Printer& printer, UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void Discard(Printer& printer, UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    bool FillIn(Printer& printer, UMockdevIoctlData* urb);
    int Claim(Printer& printer, UMockdevIoctlClient* client, bool disconnectKernelDriver);
    void FailPending(Printer& printer);
    void OnWorker(Printer& printer, const std::function<void(Printer&)>& job);
    void UpdateReady(Printer& printer);
    void Remove(Printer& printer);
    void RemoveLater(int id);

    UMockdevTestbed* bed_;
    std::string root_;
    mutable std::mutex mutex_;  // guards the printers' state
    std::condition_variable workerDone_;
    std::vector<std::unique_ptr<Printer>> printers_;
    // Never a node twice: once a bus's addresses are used up (a long run of
    // unplugs), the next printer comes on the next bus.
    int nextBus_ = kBusNumber;
    int nextAddress_ = 2;
    std::mutex testbedMutex_;            // serialises changes of the emulated tree
    std::vector<std::thread> removers_;  // guarded by mutex_
};

// The device's part of the standard requests, which the USB core of a real
// printer answers whatever its function does: descriptors (strings in
// UTF-16LE, English) and the configuration. Returns the bytes answered, -1
// to stall, or kNotStandard for requests that go to the function.
int StandardRequest(const Printer& printer, const ControlSetup& setup, unsigned char* data,
                    size_t capacity) {
    constexpr uint8_t kGetDescriptor = 6, kGetConfiguration = 8;
    if (setup.requestType != 0x80) return kNotStandard;
    std::vector<uint8_t> answer;
    if (setup.request == kGetConfiguration) {
        answer = {uint8_t(kConfigurationValue)};
    } else if (setup.request == kGetDescriptor) {
        const int type = setup.value >> 8, index = setup.value & 0xFF;
        if (type == 1 && index == 0) {
            answer.assign(printer.descriptors.begin(), printer.descriptors.begin() + 18);
        } else if (type == 2 && index == 0) {
            answer.assign(printer.descriptors.begin() + 18, printer.descriptors.end());
        } else if (type == 3 && index == 0) {
            answer = {4, 0x03, 0x09, 0x04};  // language: English (US)
        } else if (type == 3 && index <= static_cast<int>(printer.strings.size())) {
            const std::string& text = printer.strings[index - 1];
            const size_t units = std::min<size_t>(text.size(), 126);
            answer = {uint8_t(2 + 2 * units), 0x03};
            for (size_t i = 0; i < units; ++i) {
                answer.push_back(static_cast<uint8_t>(text[i]));  // ASCII texts
                answer.push_back(0);
            }
        } else {
            return -1;
        }
    } else {
        return kNotStandard;
    }
    const size_t n = std::min(answer.size(), capacity);
    std::copy_n(answer.begin(), n, data);
    return static_cast<int>(n);
}

// Signal trampolines.
gboolean OnHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* printer = static_cast<Printer*>(data);
    return printer->bed->HandleIoctl(*printer, client);
}
void OnClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* printer = static_cast<Printer*>(data);
    printer->bed->ClientVanished(*printer, client);
}
gboolean OnIdlePoll(gpointer data) {
    auto* printer = static_cast<Printer*>(data);
    return printer->bed->IdlePoll(*printer);
}

// Sets the FIFO's state: writable (POLLOUT, which is how usbfs says "a URB
// can be reaped") or full.
void SetWritable(int fifo, bool writable) {
    static char scratch[4096];
    if (writable) {
        while (read(fifo, scratch, sizeof scratch) > 0) {
        }
    } else {
        while (write(fifo, scratch, sizeof scratch) > 0) {
        }
    }
}

// The context umockdev serves requests in: the one dispatching us now.
GMainContext* WorkerContext() {
    GSource* current = g_main_current_source();
    GMainContext* context = current != nullptr ? g_source_get_context(current) : nullptr;
    return context != nullptr ? g_main_context_ref(context) : g_main_context_ref_thread_default();
}

// Creates the testbed tree's USB folder before any printer comes: libusb
// refuses to start when /dev/bus/usb holds nothing.
bool Testbed::Init() {
    GCharPtr root(umockdev_testbed_get_root_dir(bed_));
    if (!root) return false;
    root_ = root.get();
    char bus[8];
    std::snprintf(bus, sizeof bus, "%03u", kBusNumber);
    const std::string busDir = root_ + "/dev/bus/usb/" + bus;
    return g_mkdir_with_parents(busDir.c_str(), 0755) == 0;
}

Testbed::~Testbed() {
    std::vector<Printer*> printers;
    {
        std::lock_guard lock(mutex_);
        for (auto& printer : printers_) printers.push_back(printer.get());
    }
    for (Printer* printer : printers) Unplug(printer->id);
    std::vector<std::thread> removers;
    {
        std::lock_guard lock(mutex_);
        removers.swap(removers_);
    }
    for (auto& remover : removers) remover.join();
    for (Printer* printer : printers) {
        // Silence the printer on the worker, so no handler runs after this.
        OnWorker(*printer, [](Printer& p) {
            g_signal_handlers_disconnect_by_data(p.handler.get(), &p);
            if (p.idlePoll != nullptr) {
                g_source_destroy(p.idlePoll);
                g_source_unref(p.idlePoll);
                p.idlePoll = nullptr;
            }
            for (auto& [client, urbs] : p.clients) {
                for (auto* urb : urbs.waiting) g_object_unref(urb);
                for (auto* urb : urbs.done) g_object_unref(urb);
            }
            p.clients.clear();
        });
        umockdev_testbed_detach_ioctl(bed_, printer->devNode.c_str(), nullptr);
        if (printer->fifo >= 0) close(printer->fifo);
        if (printer->worker != nullptr) g_main_context_unref(printer->worker);
    }
    g_object_unref(bed_);
}

Printer* Testbed::Find(int id) const {
    for (auto& printer : printers_)
        if (printer->id == id) return printer.get();
    return nullptr;
}

uint8_t Testbed::DeviceAddress(int id) const {
    std::lock_guard lock(mutex_);
    Printer* printer = Find(id);
    return printer ? printer->address : 0;
}

std::string Testbed::DeviceNode(int id) const {
    std::lock_guard lock(mutex_);
    Printer* printer = Find(id);
    return printer ? printer->devNode : std::string();
}

bool Testbed::IsPlugged(int id) const {
    std::lock_guard lock(mutex_);
    Printer* printer = Find(id);
    return printer != nullptr && printer->plugged;
}

std::string Testbed::InterfaceDriver(int id, int interfaceNumber) const {
    std::lock_guard lock(mutex_);
    Printer* printer = Find(id);
    if (printer == nullptr || interfaceNumber != kInterfaceNumber) return {};
    return printer->driver;
}

// Plugs in one printer: sysfs device with its attributes, a FIFO as device
// node (a plain file would always poll ready and make libusb spin), the
// request handler, then the "add" event.
int Testbed::Add(UsbFunction* function, const PrinterIdentity& identity) {
    if (function == nullptr) return 0;
    std::lock_guard tree(testbedMutex_);
    auto printer = std::make_unique<Printer>();
    printer->bed = this;
    printer->function = function;
    {
        std::lock_guard lock(mutex_);
        printer->id = static_cast<int>(printers_.size()) + 1;
        if (nextAddress_ > 127) {
            ++nextBus_;
            nextAddress_ = 2;
        }
        if (nextBus_ > 127) return 0;
        printer->bus = static_cast<uint8_t>(nextBus_);
        printer->address = static_cast<uint8_t>(nextAddress_++);
    }
    const uint16_t vendorId = identity.vendorId != 0 ? identity.vendorId : QP40_USB_VENDOR_ID;
    const uint16_t productId = identity.productId;

    char text[64];
    const unsigned bus = printer->bus;
    std::snprintf(text, sizeof text, "/dev/bus/usb/%03u/%03u", bus, printer->address);
    printer->devNode = text;
    const std::string sysName = std::to_string(bus) + "-" + std::to_string(printer->id);
    const int minor = static_cast<int>(bus - 1) * 128 + (printer->address - 1);

    // sysfs values end with a newline, as the kernel writes them.
    auto line = [](const std::string& value) { return value + "\n"; };
    auto hex4 = [](unsigned value) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04x\n", value);
        return std::string(buffer);
    };
    const std::string idVendor = hex4(vendorId), idProduct = hex4(productId);
    const std::string busnum = line(std::to_string(bus));
    const std::string devnum = line(std::to_string(printer->address));
    const std::string dev = line(std::to_string(kUsbDeviceMajor) + ":" + std::to_string(minor));
    const std::string manufacturer = line(identity.manufacturer);
    const std::string product = line(identity.product);
    const std::string serial = line(identity.serial);
    const std::string configuration = line(std::to_string(kConfigurationValue));
    char busText[4], devText[4], productProperty[32];
    std::snprintf(busText, sizeof busText, "%03u", bus);
    std::snprintf(devText, sizeof devText, "%03u", printer->address);
    std::snprintf(productProperty, sizeof productProperty, "%x/%x/100", vendorId, productId);
    const std::string majorText = std::to_string(kUsbDeviceMajor);
    const std::string minorText = std::to_string(minor);

    GCharPtr sysPath(umockdev_testbed_add_device(
        bed_, "usb", sysName.c_str(), nullptr,
        // attributes
        "idVendor", idVendor.c_str(), "idProduct", idProduct.c_str(), "busnum", busnum.c_str(),
        "devnum", devnum.c_str(), "dev", dev.c_str(), "manufacturer", manufacturer.c_str(),
        "product", product.c_str(), "serial", serial.c_str(), "speed", "480\n",
        "bConfigurationValue", configuration.c_str(), "bNumInterfaces", " 1\n", "bDeviceClass",
        "00\n", "maxchild", "0\n", nullptr,
        // properties
        "DEVNAME", printer->devNode.c_str(), "DEVTYPE", "usb_device", "DRIVER", "usb", "PRODUCT",
        productProperty, "TYPE", "0/0/0", "BUSNUM", busText, "DEVNUM", devText, "MAJOR",
        majorText.c_str(), "MINOR", minorText.c_str(), nullptr));
    if (!sysPath) return 0;
    printer->sysPath = sysPath.get();
    printer->descriptors = Descriptors(vendorId, productId);
    printer->strings = {identity.manufacturer, identity.product, identity.serial};
    umockdev_testbed_set_attribute_binary(bed_, printer->sysPath.c_str(), "descriptors",
                                          printer->descriptors.data(),
                                          static_cast<gint>(printer->descriptors.size()));

    // A printer that cannot be served does not stay on the bus.
    auto fail = [&] {
        if (printer->fifo >= 0) close(printer->fifo);
        umockdev_testbed_remove_device(bed_, printer->sysPath.c_str());
        return 0;
    };
    printer->fifoPath = root_ + printer->devNode;
    unlink(printer->fifoPath.c_str());
    GCharPtr folder(g_path_get_dirname(printer->fifoPath.c_str()));
    g_mkdir_with_parents(folder.get(), 0755);
    if (mkfifo(printer->fifoPath.c_str(), 0666) != 0) return fail();
    printer->fifo = open(printer->fifoPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (printer->fifo < 0) return fail();
    fcntl(printer->fifo, F_SETPIPE_SZ, 4096);
    SetWritable(printer->fifo, false);

    printer->handler.reset(umockdev_ioctl_base_new());
    g_signal_connect(printer->handler.get(), "handle-ioctl", G_CALLBACK(OnHandleIoctl),
                     printer.get());
    g_signal_connect(printer->handler.get(), "client-vanished", G_CALLBACK(OnClientVanished),
                     printer.get());
    if (!umockdev_testbed_attach_ioctl(bed_, printer->devNode.c_str(), printer->handler.get(),
                                       nullptr))
        return fail();

    const int id = printer->id;
    const std::string path = printer->sysPath;
    {
        std::lock_guard lock(mutex_);
        printers_.push_back(std::move(printer));
    }
    umockdev_testbed_uevent(bed_, path.c_str(), "add");
    return id;
}

// Unplug as seen from the bus: what is pending fails, the device announces
// its removal (while sysfs still describes it, so listeners can tell which
// device went) and leaves sysfs.
bool Testbed::Unplug(int id) {
    Printer* printer = nullptr;
    {
        std::lock_guard lock(mutex_);
        printer = Find(id);
        if (printer == nullptr || !printer->plugged) return false;
        printer->plugged = false;
    }
    OnWorker(*printer, [this](Printer& p) { FailPending(p); });
    Remove(*printer);
    return true;
}

// Runs `job` under mutex_ on the thread that serves the printer's requests,
// which alone touches URB memory and emits our signal handlers, and waits for
// it. Must not be called from that thread.
void Testbed::OnWorker(Printer& printer, const std::function<void(Printer&)>& job) {
    GMainContext* worker = nullptr;
    {
        std::lock_guard lock(mutex_);
        worker = printer.worker;
        // No request ever came: there is nothing the worker could be using.
        if (worker == nullptr) return job(printer);
    }
    struct Call {
        Testbed* bed;
        Printer* printer;
        const std::function<void(Printer&)>* job;
        bool done = false;
    } call{this, &printer, &job};
    g_main_context_invoke(
        worker,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            std::lock_guard lock(call->bed->mutex_);
            (*call->job)(*call->printer);
            call->done = true;
            call->bed->workerDone_.notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock lock(mutex_);
    workerDone_.wait(lock, [&] { return call.done; });
}

void Testbed::Remove(Printer& printer) {
    std::lock_guard tree(testbedMutex_);
    umockdev_testbed_uevent(bed_, printer.sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(bed_, printer.sysPath.c_str());
}

// A function that asked to be unplugged is removed from another thread: the
// worker must not wait for itself.
void Testbed::RemoveLater(int id) {
    std::lock_guard lock(mutex_);
    removers_.emplace_back([this, id] {
        Printer* printer = nullptr;
        {
            std::lock_guard lock(mutex_);
            printer = Find(id);
        }
        if (printer != nullptr) Remove(*printer);
    });
}

// Ends every pending transfer as a disconnect does (ESHUTDOWN); the URBs stay
// reapable. Caller holds mutex_.
void Testbed::FailPending(Printer& printer) {
    for (auto& [client, urbs] : printer.clients) {
        while (!urbs.waiting.empty()) {
            UMockdevIoctlData* urb = urbs.waiting.front();
            urbs.waiting.pop_front();
            UrbOf(urb)->status = -ESHUTDOWN;
            UrbOf(urb)->actual_length = 0;
            urbs.done.push_back(urb);
        }
    }
    if (printer.claimant != nullptr) printer.claimant = nullptr;
    printer.driver.clear();
    UpdateReady(printer);
}

// The device node polls writable exactly while some URB can be reaped.
void Testbed::UpdateReady(Printer& printer) {
    bool ready = false;
    for (auto& [client, urbs] : printer.clients) ready = ready || !urbs.done.empty();
    if (printer.fifo >= 0) SetWritable(printer.fifo, ready);
}

gboolean Testbed::HandleIoctl(Printer& printer, UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    bool unplugNow = false;
    {
        std::lock_guard lock(mutex_);
        if (printer.worker == nullptr) printer.worker = WorkerContext();
        Serve(printer, client, request, arg);
        if (printer.plugged && printer.function->WantsUnplug()) {
            printer.plugged = false;
            FailPending(printer);
            unplugNow = true;
        }
        UpdateReady(printer);
    }
    if (unplugNow) RemoveLater(printer.id);
    return TRUE;
}

void Testbed::ClientVanished(Printer& printer, UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex_);
    auto it = printer.clients.find(client);
    if (it != printer.clients.end()) {
        for (auto* urb : it->second.waiting) g_object_unref(urb);
        for (auto* urb : it->second.done) g_object_unref(urb);
        printer.clients.erase(it);
    }
    // A program that dies holding the interface gives it back, as usbfs does.
    if (printer.claimant == client) {
        printer.claimant = nullptr;
        if (printer.driver == kUserspaceDriver) printer.driver.clear();
    }
    UpdateReady(printer);
}

// Copies one fixed-size argument in or out of the client.
template <typename T>
GObjectPtr<UMockdevIoctlData> ResolveArg(UMockdevIoctlData* arg) {
    return GObjectPtr<UMockdevIoctlData>(umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr));
}

// One usbfs request. Caller holds mutex_.
void Testbed::Serve(Printer& printer, UMockdevIoctlClient* client, unsigned long request,
                    UMockdevIoctlData* arg) {
    auto complete = [client](long result, int error) {
        umockdev_ioctl_client_complete(client, result, error);
    };
    // After a disconnect only reaping still works, as with usbfs.
    if (!printer.plugged && request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY)
        return complete(-1, ENODEV);

    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            auto caps = ResolveArg<uint32_t>(arg);
            if (!caps) return complete(-1, EFAULT);
            *reinterpret_cast<uint32_t*>(caps->data) = kCapabilities;
            return complete(0, 0);
        }
        case USBDEVFS_GETDRIVER: {
            auto query = ResolveArg<usbdevfs_getdriver>(arg);
            if (!query) return complete(-1, EFAULT);
            auto* getDriver = reinterpret_cast<usbdevfs_getdriver*>(query->data);
            if (getDriver->interface != kInterfaceNumber) return complete(-1, EINVAL);
            if (printer.driver.empty()) return complete(-1, ENODATA);
            std::snprintf(getDriver->driver, sizeof getDriver->driver, "%s",
                          printer.driver.c_str());
            return complete(0, 0);
        }
        case USBDEVFS_IOCTL: {
            auto command = ResolveArg<usbdevfs_ioctl>(arg);
            if (!command) return complete(-1, EFAULT);
            auto* driverCall = reinterpret_cast<usbdevfs_ioctl*>(command->data);
            if (driverCall->ifno != kInterfaceNumber) return complete(-1, EINVAL);
            if (driverCall->ioctl_code == USBDEVFS_DISCONNECT) {
                if (printer.driver.empty() || printer.driver == kUserspaceDriver)
                    return complete(-1, ENODATA);
                printer.driver.clear();
                return complete(0, 0);
            }
            if (driverCall->ioctl_code == USBDEVFS_CONNECT) {
                if (!printer.driver.empty()) return complete(-1, EBUSY);
                printer.driver = kKernelPrinterDriver;
                return complete(0, 0);
            }
            return complete(-1, ENOTTY);
        }
        case USBDEVFS_DISCONNECT_CLAIM: {
            auto claim = ResolveArg<usbdevfs_disconnect_claim>(arg);
            if (!claim) return complete(-1, EFAULT);
            auto* request = reinterpret_cast<usbdevfs_disconnect_claim*>(claim->data);
            if (request->interface != kInterfaceNumber) return complete(-1, EINVAL);
            const bool except = (request->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) != 0;
            const bool only = (request->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) != 0;
            const bool named = printer.driver == request->driver;
            const bool disconnect = (except && !named) || (only && named) || (!except && !only);
            const int error = Claim(printer, client, disconnect);
            return complete(error == 0 ? 0 : -1, error);
        }
        case USBDEVFS_CLAIMINTERFACE: {
            auto number = ResolveArg<unsigned int>(arg);
            if (!number) return complete(-1, EFAULT);
            if (*reinterpret_cast<unsigned int*>(number->data) != kInterfaceNumber)
                return complete(-1, EINVAL);
            const int error = Claim(printer, client, false);
            return complete(error == 0 ? 0 : -1, error);
        }
        case USBDEVFS_RELEASEINTERFACE: {
            auto number = ResolveArg<unsigned int>(arg);
            if (!number) return complete(-1, EFAULT);
            if (*reinterpret_cast<unsigned int*>(number->data) != kInterfaceNumber ||
                printer.claimant != client)
                return complete(-1, EINVAL);
            printer.claimant = nullptr;
            printer.driver.clear();
            return complete(0, 0);
        }
        case USBDEVFS_SUBMITURB:
            return Submit(printer, client, arg);
        case USBDEVFS_REAPURB:  // served without waiting, like REAPURBNDELAY
        case USBDEVFS_REAPURBNDELAY:
            return Reap(printer, client, arg);
        case USBDEVFS_DISCARDURB:
            return Discard(printer, client, arg);
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
            return complete(0, 0);
        default:
            return complete(-1, ENOTTY);
    }
}

// Claims interface 0 for a client; the kernel driver must be detached first
// unless `disconnectKernelDriver`. Returns 0 or an errno value.
int Testbed::Claim(Printer& printer, UMockdevIoctlClient* client, bool disconnectKernelDriver) {
    if (printer.claimant == client) return 0;
    if (printer.claimant != nullptr) return EBUSY;
    if (!printer.driver.empty() && printer.driver != kUserspaceDriver) {
        if (!disconnectKernelDriver) return EBUSY;
    }
    printer.driver = kUserspaceDriver;
    printer.claimant = client;
    return 0;
}

// A new URB: control and bulk OUT complete at once, bulk IN when the function
// has something to send.
void Testbed::Submit(Printer& printer, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto complete = [client](long result, int error) {
        umockdev_ioctl_client_complete(client, result, error);
    };
    UMockdevIoctlData* urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (urb == nullptr) return complete(-1, EFAULT);
    GObjectPtr<UMockdevIoctlData> owner(urb);
    usbdevfs_urb* fields = UrbOf(urb);
    if (fields->buffer_length < 0) return complete(-1, EINVAL);
    unsigned char* buffer = nullptr;
    const size_t length = static_cast<size_t>(fields->buffer_length);
    if (length > 0) {
        // The resolved buffer is a child of the URB; the URB keeps it.
        GObjectPtr<UMockdevIoctlData> child(
            umockdev_ioctl_data_resolve(urb, offsetof(usbdevfs_urb, buffer), length, nullptr));
        if (!child) return complete(-1, EFAULT);
        buffer = child->data;
    }
    fields->status = 0;
    fields->actual_length = 0;

    if (fields->type == USBDEVFS_URB_TYPE_CONTROL && fields->endpoint == 0) {
        if (length < 8) return complete(-1, EINVAL);
        ControlSetup setup{buffer[0], buffer[1], uint16_t(buffer[2] | buffer[3] << 8),
                           uint16_t(buffer[4] | buffer[5] << 8),
                           uint16_t(buffer[6] | buffer[7] << 8)};
        const size_t capacity = std::min<size_t>(setup.length, length - 8);
        int answered = StandardRequest(printer, setup, buffer + 8, capacity);
        if (answered == kNotStandard)
            answered = printer.function->OnControl(setup, buffer + 8, capacity);
        if (answered < 0) {
            fields->status = -EPIPE;  // stall
        } else {
            fields->actual_length = std::min(answered, static_cast<int>(capacity));
        }
        printer.clients[client].done.push_back(owner.release());
        return complete(0, 0);
    }
    if (fields->type != USBDEVFS_URB_TYPE_BULK ||
        (fields->endpoint != kBulkOutEndpoint && fields->endpoint != kBulkInEndpoint))
        return complete(-1, ENOENT);
    // usbfs claims the interface on first use when nobody else holds it.
    if (const int error = Claim(printer, client, false); error != 0) return complete(-1, error);

    if (fields->endpoint == kBulkOutEndpoint) {
        printer.function->OnBulkOut(buffer, length);
        fields->actual_length = fields->buffer_length;
        printer.clients[client].done.push_back(owner.release());
        return complete(0, 0);
    }
    ClientUrbs& urbs = printer.clients[client];
    if (FillIn(printer, urb)) {
        urbs.done.push_back(owner.release());
    } else {
        urbs.waiting.push_back(owner.release());
        if (printer.idlePoll == nullptr) {
            printer.idlePoll = g_timeout_source_new(kIdlePollMs);
            g_source_set_callback(printer.idlePoll, OnIdlePoll, &printer, nullptr);
            g_source_attach(printer.idlePoll, printer.worker);
        }
    }
    complete(0, 0);
}

// Asks the function for bytes for one bulk IN URB; true when it completed.
bool Testbed::FillIn(Printer& printer, UMockdevIoctlData* urb) {
    usbdevfs_urb* fields = UrbOf(urb);
    if (fields->buffer_length <= 0) return true;
    auto* buffer = static_cast<unsigned char*>(fields->buffer);
    const size_t capacity = static_cast<size_t>(fields->buffer_length);
    const size_t answered = printer.function->OnBulkIn(buffer, capacity);
    if (answered == 0) return false;
    fields->actual_length = static_cast<int>(std::min(answered, capacity));
    return true;
}

// Waiting bulk INs ask the function again until they complete.
gboolean Testbed::IdlePoll(Printer& printer) {
    bool unplugNow = false;
    gboolean again = G_SOURCE_CONTINUE;
    {
        std::lock_guard lock(mutex_);
        bool waiting = false, asked = false;
        for (auto& [client, urbs] : printer.clients) {
            while (printer.plugged && !urbs.waiting.empty()) {
                asked = true;
                if (!FillIn(printer, urbs.waiting.front())) break;
                urbs.done.push_back(urbs.waiting.front());
                urbs.waiting.pop_front();
            }
            waiting = waiting || !urbs.waiting.empty();
        }
        // The function is only consulted while it has a request to serve.
        if (asked && printer.plugged && printer.function->WantsUnplug()) {
            printer.plugged = false;
            FailPending(printer);
            unplugNow = true;
            waiting = false;
        }
        UpdateReady(printer);
        if (!waiting) {
            g_source_unref(printer.idlePoll);
            printer.idlePoll = nullptr;
            again = G_SOURCE_REMOVE;
        }
    }
    if (unplugNow) RemoveLater(printer.id);
    return again;
}

// Hands one completed URB back to the client that submitted it.
void Testbed::Reap(Printer& printer, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto it = printer.clients.find(client);
    if (it == printer.clients.end() || it->second.done.empty())
        return umockdev_ioctl_client_complete(client, -1, printer.plugged ? EAGAIN : ENODEV);
    GObjectPtr<UMockdevIoctlData> slot(umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr));
    if (!slot) return umockdev_ioctl_client_complete(client, -1, EFAULT);
    GObjectPtr<UMockdevIoctlData> urb(it->second.done.front());
    it->second.done.pop_front();
    umockdev_ioctl_data_set_ptr(slot.get(), 0, urb.get());
    umockdev_ioctl_client_complete(client, 0, 0);
}

// Cancels a URB still waiting (the host's time-out); it is reaped with ENOENT.
void Testbed::Discard(Printer& printer, UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    auto it = printer.clients.find(client);
    const unsigned long address = *reinterpret_cast<unsigned long*>(arg->data);
    if (it != printer.clients.end()) {
        auto& waiting = it->second.waiting;
        for (auto urb = waiting.begin(); urb != waiting.end(); ++urb) {
            if ((*urb)->client_addr != address) continue;
            UrbOf(*urb)->status = -ENOENT;
            it->second.done.push_back(*urb);
            waiting.erase(urb);
            return umockdev_ioctl_client_complete(client, 0, 0);
        }
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}

}  // namespace

std::unique_ptr<PrinterTestbed> PrinterTestbed::Create() {
    UMockdevTestbed* bed = umockdev_testbed_new();
    if (bed == nullptr) return nullptr;
    auto testbed = std::make_unique<Testbed>(bed);
    if (!testbed->Init()) return nullptr;
    return testbed;
}

}  // namespace qp40::emu
