// The USB interface on libusb-1.0.
//
// Lifetimes: devices and interfaces share the libusb context with the host
// (a shared_ptr), so libusb_exit runs when the last of them is gone; an
// interface likewise keeps its device handle open. Hotplug callbacks are
// deregistered when the host is destroyed, so no callback outlives it.
#include <libusb.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <set>

#include "Usb.h"

namespace qp40::platform {

UsbTimeouts& usbTimeouts() {
    static UsbTimeouts timeouts;
    return timeouts;
}

std::string UsbDeviceRef::Key() const {
    char key[16];
    std::snprintf(key, sizeof key, "%03u-%03u", bus, address);
    return key;
}

namespace {

// libusb handles.
struct ContextDeleter {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
struct HandleDeleter {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
struct DeviceListDeleter {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
struct ConfigDeleter {
    void operator()(libusb_config_descriptor* config) const {
        libusb_free_config_descriptor(config);
    }
};
using ContextPtr = std::shared_ptr<libusb_context>;
// An open device, shared by the device object and its open interfaces, with
// the interfaces it has claimed: one object per claim, so a release never
// pulls an interface from under another user.
struct OpenHandle {
    std::unique_ptr<libusb_device_handle, HandleDeleter> handle;
    std::mutex mutex;
    std::set<int> claimed;
};
using HandlePtr = std::shared_ptr<OpenHandle>;
using DeviceListPtr = std::unique_ptr<libusb_device*, DeviceListDeleter>;
using ConfigPtr = std::unique_ptr<libusb_config_descriptor, ConfigDeleter>;

// GET_DEVICE_ID of the USB printer class.
constexpr uint8_t kGetDeviceIdRequestType = 0xA1;  // IN, class, interface
constexpr uint8_t kGetDeviceIdRequest = 0;
// SOFT_RESET: the class document names "other" as the recipient, which the
// kernel's printer driver sends; some printers take it only addressed to
// the interface.
constexpr uint8_t kSoftResetRequestTypes[] = {0x23, 0x21};  // OUT, class, other / interface
constexpr uint8_t kSoftResetRequest = 2;

UsbResult ResultOf(int error) {
    switch (error) {
        case LIBUSB_SUCCESS:
            return UsbResult::kOk;
        case LIBUSB_ERROR_TIMEOUT:
            return UsbResult::kTimeout;
        case LIBUSB_ERROR_NO_DEVICE:
            return UsbResult::kNoDevice;
        default:
            return UsbResult::kError;
    }
}

UsbDeviceRef RefOf(libusb_device* device) {
    UsbDeviceRef ref;
    ref.bus = libusb_get_bus_number(device);
    ref.address = libusb_get_device_address(device);
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS) {
        ref.vendorId = descriptor.idVendor;
        ref.productId = descriptor.idProduct;
    }
    return ref;
}

// Bulk transfers report what got through even when they fail.
UsbResult Bulk(libusb_device_handle* handle, uint8_t endpoint, unsigned char* data, int length,
               int* transferred, unsigned timeoutMs) {
    int done = 0;
    UsbResult result = UsbResult::kError;
    if (endpoint != 0 && length >= 0 && (data != nullptr || length == 0))
        result = ResultOf(libusb_bulk_transfer(handle, endpoint, data, length, &done, timeoutMs));
    if (transferred != nullptr) *transferred = done;
    return result;
}

class LibusbInterface final : public UsbInterface {
  public:
    LibusbInterface(ContextPtr context, HandlePtr handle, const libusb_interface_descriptor& alt)
        : context_(std::move(context)), handle_(std::move(handle)), number_(alt.bInterfaceNumber) {
        // The printer lists its bulk OUT endpoint first and its bulk IN second.
        // An endpoint of the wrong direction is not used: a write must never
        // turn into a read into the caller's constant bytes.
        if (alt.bNumEndpoints >= 1 && !(alt.endpoint[0].bEndpointAddress & LIBUSB_ENDPOINT_IN))
            outEndpoint_ = alt.endpoint[0].bEndpointAddress;
        if (alt.bNumEndpoints >= 2 && (alt.endpoint[1].bEndpointAddress & LIBUSB_ENDPOINT_IN))
            inEndpoint_ = alt.endpoint[1].bEndpointAddress;
    }
    // Releasing hands the interface back to the kernel driver (auto-detach).
    ~LibusbInterface() override {
        libusb_release_interface(Handle(), number_);
        std::lock_guard lock(handle_->mutex);
        handle_->claimed.erase(number_);
    }

    int ConfigurationValue() const override {
        int value = 0;
        if (libusb_get_configuration(Handle(), &value) != LIBUSB_SUCCESS) return -1;
        return value;
    }
    int InterfaceNumber() const override { return number_; }

    UsbResult GetDeviceId(unsigned char* buffer, int capacity, int* length) override {
        if (length != nullptr) *length = 0;
        if (buffer == nullptr || capacity <= 0 || length == nullptr) return UsbResult::kError;
        int configuration = 0;
        if (const int error = libusb_get_configuration(Handle(), &configuration); error != 0)
            return ResultOf(error);
        // value: configuration index; index: interface in the high byte,
        // alternate setting 0 in the low byte.
        const auto value = static_cast<uint16_t>(configuration - 1);
        const auto index = static_cast<uint16_t>(number_ << 8);
        const auto wanted = static_cast<uint16_t>(capacity > 0xFFFF ? 0xFFFF : capacity);
        const int received =
            libusb_control_transfer(Handle(), kGetDeviceIdRequestType, kGetDeviceIdRequest, value,
                                    index, buffer, wanted, usbTimeouts().controlMs);
        if (received < 0) return ResultOf(received);
        *length = received;
        return UsbResult::kOk;
    }

    UsbResult SoftReset() override {
        int error = LIBUSB_ERROR_PIPE;
        for (const uint8_t requestType : kSoftResetRequestTypes) {
            error = libusb_control_transfer(Handle(), requestType, kSoftResetRequest, 0,
                                            static_cast<uint16_t>(number_), nullptr, 0,
                                            usbTimeouts().controlMs);
            if (error >= 0 || error == LIBUSB_ERROR_NO_DEVICE) break;
        }
        return error >= 0 ? UsbResult::kOk : ResultOf(error);
    }

    UsbResult BulkWrite(const unsigned char* data, int length, int* transferred,
                        unsigned timeoutMs) override {
        // libusb takes a non-const buffer for both directions; OUT only reads it.
        return Bulk(Handle(), outEndpoint_, const_cast<unsigned char*>(data), length, transferred,
                    timeoutMs);
    }
    UsbResult BulkRead(unsigned char* data, int capacity, int* transferred,
                       unsigned timeoutMs) override {
        return Bulk(Handle(), inEndpoint_, data, capacity, transferred, timeoutMs);
    }

  private:
    libusb_device_handle* Handle() const { return handle_->handle.get(); }

    ContextPtr context_;
    HandlePtr handle_;
    int number_;
    uint8_t outEndpoint_ = 0;
    uint8_t inEndpoint_ = 0;
};

class LibusbDevice final : public UsbDevice {
  public:
    LibusbDevice(ContextPtr context, HandlePtr handle, ConfigPtr config)
        : context_(std::move(context)), handle_(std::move(handle)), config_(std::move(config)) {}

    int InterfaceCount() const override { return config_ ? config_->bNumInterfaces : 0; }

    // Takes the interface over from the kernel's printer driver and claims
    // it: the Linux form of opening it with seizure.
    std::unique_ptr<UsbInterface> OpenInterface(int index) override {
        if (index < 0 || index >= InterfaceCount()) return nullptr;
        const libusb_interface& interface = config_->interface[index];
        if (interface.num_altsetting < 1) return nullptr;
        const libusb_interface_descriptor& alt = interface.altsetting[0];
        libusb_device_handle* handle = handle_->handle.get();
        std::lock_guard lock(handle_->mutex);
        if (handle_->claimed.count(alt.bInterfaceNumber) != 0) return nullptr;  // in use
        if (libusb_set_auto_detach_kernel_driver(handle, 1) != LIBUSB_SUCCESS &&
            libusb_kernel_driver_active(handle, alt.bInterfaceNumber) == 1 &&
            libusb_detach_kernel_driver(handle, alt.bInterfaceNumber) != LIBUSB_SUCCESS)
            return nullptr;
        if (libusb_claim_interface(handle, alt.bInterfaceNumber) != LIBUSB_SUCCESS) return nullptr;
        handle_->claimed.insert(alt.bInterfaceNumber);
        return std::make_unique<LibusbInterface>(context_, handle_, alt);
    }

  private:
    ContextPtr context_;
    HandlePtr handle_;
    ConfigPtr config_;
};

class LibusbHost final : public UsbHost {
  public:
    explicit LibusbHost(ContextPtr context) : context_(std::move(context)) {}
    ~LibusbHost() override {
        for (auto& watch : watches_)
            libusb_hotplug_deregister_callback(context_.get(), watch->handle);
    }

    std::vector<UsbDeviceRef> Find(uint16_t vendorId, uint16_t productId) override {
        std::vector<UsbDeviceRef> found;
        libusb_device** raw = nullptr;
        const ssize_t count = libusb_get_device_list(context_.get(), &raw);
        if (count < 0) return found;
        DeviceListPtr list(raw);
        for (ssize_t i = 0; i < count; ++i) {
            UsbDeviceRef ref = RefOf(list.get()[i]);
            if (ref.vendorId == vendorId && ref.productId == productId) found.push_back(ref);
        }
        return found;
    }

    std::unique_ptr<UsbDevice> Open(const UsbDeviceRef& ref) override {
        libusb_device** raw = nullptr;
        const ssize_t count = libusb_get_device_list(context_.get(), &raw);
        if (count < 0) return nullptr;
        DeviceListPtr list(raw);
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device* device = list.get()[i];
            const UsbDeviceRef candidate = RefOf(device);
            if (candidate.bus != ref.bus || candidate.address != ref.address) continue;
            // Identifiers given must match: another device may now have that address.
            if ((ref.vendorId != 0 && candidate.vendorId != ref.vendorId) ||
                (ref.productId != 0 && candidate.productId != ref.productId))
                return nullptr;
            libusb_device_handle* handle = nullptr;
            if (libusb_open(device, &handle) != LIBUSB_SUCCESS) return nullptr;
            auto owned = std::make_shared<OpenHandle>();
            owned->handle.reset(handle);
            libusb_config_descriptor* config = nullptr;
            if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS)
                config = nullptr;
            return std::make_unique<LibusbDevice>(context_, std::move(owned), ConfigPtr(config));
        }
        return nullptr;
    }

    bool WatchHotplug(uint16_t vendorId, uint16_t productId, HotplugCallback callback) override {
        if (!callback || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return false;
        auto watch = std::make_unique<Watch>();
        watch->host = this;
        watch->callback = std::move(callback);
        // Devices already attached are reported from inside the registration.
        const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        if (libusb_hotplug_register_callback(context_.get(), events, LIBUSB_HOTPLUG_ENUMERATE,
                                             vendorId, productId, LIBUSB_HOTPLUG_MATCH_ANY,
                                             &LibusbHost::OnHotplug, watch.get(),
                                             &watch->handle) != LIBUSB_SUCCESS)
            return false;
        watches_.push_back(std::move(watch));
        return true;
    }

    void HandleEvents(int timeoutMs) override {
        bool queued;
        {
            std::lock_guard lock(mutex_);
            queued = !events_.empty();
        }
        // Events already queued are delivered without waiting.
        const int waitMs = queued || timeoutMs < 0 ? 0 : timeoutMs;
        timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
        libusb_handle_events_timeout_completed(context_.get(), &tv, nullptr);
        Dispatch();
    }

  private:
    struct Watch {
        LibusbHost* host = nullptr;
        HotplugCallback callback;
        libusb_hotplug_callback_handle handle = 0;
    };
    struct Event {
        Watch* watch;
        UsbDeviceRef device;
        bool attached;
    };

    // Runs inside libusb, on whichever thread handles its events: only queue,
    // since libusb forbids opening devices from here.
    static int LIBUSB_CALL OnHotplug(libusb_context* context, libusb_device* device,
                                     libusb_hotplug_event event, void* data) {
        auto* watch = static_cast<Watch*>(data);
        {
            std::lock_guard lock(watch->host->mutex_);
            watch->host->events_.push_back(
                {watch, RefOf(device), event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
        }
        // Another thread may have handled this event while HandleEvents waits:
        // wake it so the callback does not wait for its time-out.
        libusb_interrupt_event_handler(context);
        return 0;
    }

    void Dispatch() {
        std::deque<Event> events;
        {
            std::lock_guard lock(mutex_);
            events.swap(events_);
        }
        for (const Event& event : events) event.watch->callback(event.device, event.attached);
    }

    ContextPtr context_;
    std::vector<std::unique_ptr<Watch>> watches_;
    std::mutex mutex_;  // guards events_ (filled on any thread handling libusb events)
    std::deque<Event> events_;
};

}  // namespace

std::unique_ptr<UsbHost> CreateLibusbHost() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) return nullptr;
    return std::make_unique<LibusbHost>(ContextPtr(context, ContextDeleter()));
}

}  // namespace qp40::platform
