// Emulated QP-40s on an emulated USB bus, for tests and the demo.
//
// A PrinterTestbed owns a umockdev testbed: a private sysfs and /dev tree that
// processes preloaded with libumockdev-preload.so.0 see instead of the real
// ones. Every printer added to it appears there as a USB device with the
// QP-40's descriptors, and the usbfs requests libusb sends to its device node
// are served by a UsbFunction (the printer model). The real libusb code of
// the daemon and the backend thus runs unchanged against the emulation, in
// this process or in child processes started with
//     LD_PRELOAD=libumockdev-preload.so.0 UMOCKDEV_DIR=<Directory()>
// Hotplug events only reach processes that are preloaded, this one included:
// run programs that use a PrinterTestbed under umockdev-wrapper.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UsbFunction.h"

namespace qp40::emu {

// What the bus shows of one printer before it is opened.
struct PrinterIdentity {
    std::string serial = "QP40-000001";
    std::string manufacturer = "MORVANE SYSTEMS";
    std::string product = "QP-40";
    uint16_t vendorId = 0;        // 0: the maker's vendor identifier (BuildConfig.h)
    uint16_t productId = 0x000A;  // the QP-40
};

class PrinterTestbed {
  public:
    // Null when umockdev cannot make a testbed. Sets UMOCKDEV_DIR in this
    // process's environment, as umockdev does.
    static std::unique_ptr<PrinterTestbed> Create();
    // Fails whatever is still pending and removes the tree. libusb contexts
    // that saw the testbed must be gone (libusb_exit) before this runs.
    virtual ~PrinterTestbed() = default;

    // Plugs in a printer served by `function`, which must outlive the printer
    // (until Unplug or the testbed's end) and must not call the testbed from
    // its callbacks (they run on umockdev's worker thread, under the
    // testbed's lock). Announced with an "add" event. Standard requests
    // (descriptors, configuration) are answered by the bus, not the function.
    // Returns the printer's id (> 0), or 0 on failure.
    virtual int Add(UsbFunction* function, const PrinterIdentity& identity) = 0;
    // Unplugs a printer: transfers still pending end with ESHUTDOWN, later
    // requests fail with ENODEV, a "remove" event is sent and the device
    // leaves sysfs. Returns once all of that is done. False for an unknown id
    // or a printer already unplugged. A function asking for it through
    // UsbFunction::WantsUnplug is unplugged the same way.
    virtual bool Unplug(int id) = 0;
    virtual bool IsPlugged(int id) const = 0;

    // The testbed's root: the value of UMOCKDEV_DIR for child processes.
    virtual std::string Directory() const = 0;
    // The printer's bus number, device address and device node.
    virtual uint8_t BusNumber(int id) const = 0;
    virtual uint8_t DeviceAddress(int id) const = 0;
    virtual std::string DeviceNode(int id) const = 0;
    // Who owns an interface of the printer: "usblp" (the kernel's printer
    // driver, bound at plug-in), "usbfs" (claimed by a program) or "" (none).
    virtual std::string InterfaceDriver(int id, int interfaceNumber) const = 0;
};

}  // namespace qp40::emu
