// The printer application's way to the printer: a PAPPL device scheme over
// our USB layer (src/Platform/Usb.h), with the backend's URIs, discovery and
// claiming. The CUPS backend, the status daemon and this scheme all claim the
// printer's interface through the same code, and the kernel gives a claimed
// interface to one of them at a time.
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <string>

#include "PrinterAccess.h"
#include "Usb.h"

namespace qp40::app {

// Registers the scheme ("qelbackend", the URIs of the package's CUPS queues)
// with PAPPL. host must outlive every device; the scheme cannot be taken back.
void RegisterUsbScheme(platform::UsbHost* host);

// The opened printer behind a device of the scheme; null for other devices.
access::Printer* PrinterOf(pappl_device_t* device);

// PAPPL 1.3.1 keeps a printer's device open between jobs while it holds any
// job (a held one too), and its papplPrinterOpenDevice then opens a second
// handle over the first, losing the one that holds the USB claim. Status
// polls go through the open handle instead:
//   kNotOpen: no device of this URI is open (the poll may open one);
//   kBusy: a job is using it (the job reports the state itself);
//   kDone: fn ran with the printer, no job in between.
enum class OpenUse { kNotOpen, kBusy, kDone };
OpenUse UseOpenPrinter(const char* uri, const std::function<void(access::Printer&)>& fn);
// A status poll: through the open device as UseOpenPrinter, else with a
// claim of its own, let go before a job can open the device. Not through
// papplPrinterOpenDevice: PAPPL 1.3.1's papplPrinterCloseDevice frees the
// device after a job that started in between has taken it. fn only talks to
// the printer (a job's start waits for it while it holds PAPPL's printer
// lock); kNotOpen: not on the bus, or another program holds it.
OpenUse QueryPrinter(const char* uri, const std::function<void(access::Printer&)>& fn);
// A job starts or ends on the device: status polls leave it alone meanwhile
// (waiting for a poll that is asking the printer right now).
void MarkInJob(pappl_device_t* device, bool inJob);
// A job's printer went away (unplugged, powered off): looks for it on the
// bus by its serial, every second until stop() says so, and puts it in the
// device's handle; false when stopped first.
bool ReopenPrinter(pappl_device_t* device, const std::function<bool()>& stop);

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
