// An in-process USB bus for unit tests: the platform USB interface of
// src/Platform/Usb.h implemented by calling UsbFunction objects (such as the
// emulated QP-40) directly, without libusb or the kernel.
//
// Transfers never wait: a bulk read the function has nothing for returns
// UsbResult::kTimeout at once with 0 bytes, which is what the host sees on
// real hardware after its time-out. A function that asks to be unplugged
// (WantsUnplug) is removed from the bus after the request that made it ask;
// that request and every later one on its handles give kNoDevice. Attach and
// Remove queue hotplug events that HandleEvents delivers on the caller's
// thread.
//
//   auto printer = std::make_shared<qp40::emu::EmulatedQP40>();
//   qp40::emu::DirectUsbHost host;
//   host.Attach(printer);
//   auto refs = host.Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID);
//   auto device = host.Open(refs[0]);
//   auto interface = device->OpenInterface(0);
#pragma once

#include <cstdint>
#include <memory>

#include "BuildConfig.h"
#include "Usb.h"
#include "UsbFunction.h"

namespace qp40::emu {

struct DirectBus;

class DirectUsbHost : public platform::UsbHost {
  public:
    DirectUsbHost();
    ~DirectUsbHost() override;

    // Plugs a device in (bus 1, the next free address) and returns its reference.
    platform::UsbDeviceRef Attach(std::shared_ptr<UsbFunction> function,
                                  uint16_t vendorId = QP40_USB_VENDOR_ID,
                                  uint16_t productId = QP40_USB_PRODUCT_ID);
    // Unplugs a device; open handles to it fail with kNoDevice from now on.
    void Remove(const platform::UsbDeviceRef& device);
    // Makes Open (the device) or OpenInterface (claiming) refuse, as when
    // another program holds the printer.
    void RefuseOpen(bool refuse);
    void RefuseClaim(bool refuse);
    // Makes every control request (GET_DEVICE_ID) fail with kError.
    void FailControl(bool fail);

    std::vector<platform::UsbDeviceRef> Find(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<platform::UsbDevice> Open(const platform::UsbDeviceRef& device) override;
    bool WatchHotplug(uint16_t vendorId, uint16_t productId, HotplugCallback callback) override;
    // Delivers queued hotplug events; waits up to timeoutMs for one when none
    // is queued.
    void HandleEvents(int timeoutMs) override;

  private:
    std::shared_ptr<DirectBus> bus_;
};

}  // namespace qp40::emu
