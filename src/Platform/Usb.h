// USB access for the status daemon and the backend.
//
// A thin interface shaped by what its callers need: find the QP-40s on the
// bus, open one, walk its interfaces, take an interface over from the
// kernel's printer driver, ask the printer for its IEEE-1284 device ID and
// move bytes over its bulk pipes. Hotplug notifications feed the daemon's
// device monitor. The real implementation sits on libusb-1.0; tests run the
// same code against the emulated printer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qp40::platform {

// Outcome of one transfer.
enum class UsbResult {
    kOk,         // completed (possibly short)
    kTimeout,    // the time-out expired; *transferred says what got through
    kNoDevice,   // the device is gone
    kError,      // the platform refused or the transfer failed
};

// Time-outs in milliseconds. Tests shorten them; nothing else changes them.
struct UsbTimeouts {
    unsigned writeMs = 1000;
    unsigned readMs = 10000;
    unsigned controlMs = 5000;
};
UsbTimeouts& usbTimeouts();

// A USB device as seen on the bus, before it is opened.
struct UsbDeviceRef {
    uint8_t bus = 0;
    uint8_t address = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    // Stable while the device stays plugged in: the key the monitor uses to
    // match a removal with its attach.
    std::string Key() const;
};

// One interface of an opened device, taken over from the kernel driver and
// claimed. Released (and handed back to the kernel) when destroyed.
class UsbInterface {
public:
    virtual ~UsbInterface() = default;
    virtual int ConfigurationValue() const = 0;
    virtual int InterfaceNumber() const = 0;
    // The printer class GET_DEVICE_ID request on the default pipe. On success
    // *length is the number of bytes received (the two-byte big-endian length
    // prefix included).
    virtual UsbResult GetDeviceId(unsigned char* buffer, int capacity, int* length) = 0;
    // The printer class SOFT_RESET request: the printer drops what it has
    // half received and starts its bulk pipes afresh.
    virtual UsbResult SoftReset() = 0;
    // Bulk OUT on the interface's first endpoint, bulk IN on its second.
    virtual UsbResult BulkWrite(const unsigned char* data, int length, int* transferred,
                                unsigned timeoutMs) = 0;
    virtual UsbResult BulkRead(unsigned char* data, int capacity, int* transferred,
                               unsigned timeoutMs) = 0;
};

// An opened device. Closed when destroyed.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    virtual int InterfaceCount() const = 0;
    // Detaches the kernel driver from interface `index` (of the active
    // configuration) and claims it; null when that is refused.
    virtual std::unique_ptr<UsbInterface> OpenInterface(int index) = 0;
};

// The bus.
class UsbHost {
public:
    using HotplugCallback = std::function<void(const UsbDeviceRef& device, bool attached)>;

    virtual ~UsbHost() = default;
    // Every attached device with the given vendor and product identifiers.
    virtual std::vector<UsbDeviceRef> Find(uint16_t vendorId, uint16_t productId) = 0;
    virtual std::unique_ptr<UsbDevice> Open(const UsbDeviceRef& device) = 0;
    // Registers for attach and removal of matching devices; devices already
    // attached are reported as attached first. Callbacks run inside
    // HandleEvents on the calling thread. False when hotplug is unavailable.
    virtual bool WatchHotplug(uint16_t vendorId, uint16_t productId, HotplugCallback callback) = 0;
    // Waits up to timeoutMs for USB events and dispatches them.
    virtual void HandleEvents(int timeoutMs) = 0;
};

// The libusb-1.0 implementation; null when libusb cannot be initialised.
// Devices and interfaces keep the libusb context alive, so they may outlive
// the host (libusb_exit runs when the last of them goes); hotplug callbacks
// end with the host.
std::unique_ptr<UsbHost> CreateLibusbHost();

}  // namespace qp40::platform
