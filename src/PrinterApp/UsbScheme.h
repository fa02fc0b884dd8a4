// The printer application's way to the printer: a PAPPL device scheme over
// our USB layer (src/Platform/Usb.h), with the backend's URIs, discovery and
// claiming. The CUPS backend, the status daemon and this scheme all claim the
// printer's interface through the same code, and the kernel gives a claimed
// interface to one of them at a time.
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "PrinterAccess.h"
#include "Usb.h"

namespace qp40::app {

// Registers the scheme ("qelbackend", the URIs of the package's CUPS queues)
// with PAPPL. host must outlive every device; the scheme cannot be taken back.
void RegisterUsbScheme(platform::UsbHost* host);

// The opened printer behind a device of the scheme; null for other devices.
access::Printer* PrinterOf(pappl_device_t* device);

// One QP-40 seen on the bus.
struct FoundPrinter {
    std::string key;       // UsbDeviceRef::Key()
    std::string serial;    // escaped
    std::string uri;       // qelbackend://...
    std::string info;      // "MORVANE SYSTEMS QP-40 (QP4 0012 345)"
    std::string deviceId;  // IEEE 1284
};
// Opens the device to learn what it is; false when it is not a QP-40 that
// answers (or another program holds it now).
bool IdentifyPrinter(platform::UsbHost& host, const platform::UsbDeviceRef& ref, FoundPrinter* found);

// PAPPL printer-state-reasons for a printer status, as the backend reports
// it to CUPS.
pappl_preason_t ReasonsFor(int status);

}  // namespace qp40::app
