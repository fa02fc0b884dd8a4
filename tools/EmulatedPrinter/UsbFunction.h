// The device side of an emulated USB printer: what the printer does with the
// requests the host sends. The USB attachment (umockdev) calls these on its
// worker thread; implementations guard their state and never block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp40::emu {

struct ControlSetup {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

class UsbFunction {
public:
    virtual ~UsbFunction() = default;
    // A control request on the default pipe. Returns the number of bytes put
    // into data (at most capacity) for an IN request, or -1 to stall.
    virtual int OnControl(const ControlSetup& setup, unsigned char* data, size_t capacity) = 0;
    // Bytes the host wrote to bulk OUT endpoint 0x01.
    virtual void OnBulkOut(const unsigned char* data, size_t length) = 0;
    // The host reads from bulk IN endpoint 0x82. Returns the number of bytes
    // handed back (at most capacity), or 0 when the printer has nothing to
    // send (the request stays pending and times out on the host side).
    virtual size_t OnBulkIn(unsigned char* data, size_t capacity) = 0;
    // Polled by the attachment after every request: true asks it to unplug
    // the device (fail what is pending with ESHUTDOWN, then ENODEV).
    virtual bool WantsUnplug() { return false; }
};

}  // namespace qp40::emu
