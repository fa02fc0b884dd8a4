#include "UsbScheme.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Backend.h"
#include "BuildConfig.h"

namespace qp40::app {

namespace {

constexpr const char* kScheme = "qelbackend";
platform::UsbHost* gHost = nullptr;

// The backend's reasons and PAPPL's bits for them.
constexpr std::pair<const char*, pappl_preason_t> kReasonBits[] = {
    {"cover-open", PAPPL_PREASON_COVER_OPEN},
    {"media-empty-error", PAPPL_PREASON_MEDIA_EMPTY},
    {"media-needed", PAPPL_PREASON_MEDIA_NEEDED},
    {"marker-supply-empty-error", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
    {"media-jam", PAPPL_PREASON_MEDIA_JAM},
    {"other-error", PAPPL_PREASON_OTHER},
    {"offline-report", PAPPL_PREASON_OFFLINE},
};

bool ListDevices(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
    if (gHost == nullptr) return false;
    // Every printer is released before PAPPL hears of it: the callback may open it.
    std::vector<FoundPrinter> found;
    for (const auto& ref : gHost->Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID)) {
        FoundPrinter printer;
        if (IdentifyPrinter(*gHost, ref, &printer)) found.push_back(printer);
    }
    for (const FoundPrinter& p : found)
        if (cb(p.info.c_str(), p.uri.c_str(), p.deviceId.c_str(), data)) return true;
    return false;
}

bool OpenDevice(pappl_device_t* device, const char* uri, const char*) {
    const auto serial = access::SerialFromUri(uri);
    if (!serial || gHost == nullptr) {
        papplDeviceError(device, "Bad device URI \"%s\".", uri != nullptr ? uri : "");
        return false;
    }
    for (const auto& ref : gHost->Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID)) {
        auto printer = std::make_unique<access::Printer>();
        if (!access::OpenQp40(*gHost, ref, printer.get(), [](const std::string&) {})) continue;
        if (!access::SameSerial(*serial, printer->serial)) continue;
        papplDeviceSetData(device, printer.release());
        return true;
    }
    papplDeviceError(device, "The QP-40 (%s) is not connected, or a CUPS queue is using it.",
                     access::Unescape20(*serial).c_str());
    return false;
}

void CloseDevice(pappl_device_t* device) {
    delete PrinterOf(device);
    papplDeviceSetData(device, nullptr);
}

ssize_t ReadDevice(pappl_device_t* device, void* buffer, size_t bytes) {
    access::Printer* printer = PrinterOf(device);
    if (printer == nullptr) return -1;
    int received = 0;
    const auto result = printer->intf->BulkRead(
        static_cast<unsigned char*>(buffer), static_cast<int>(std::min<size_t>(bytes, 1 << 20)),
        &received, platform::usbTimeouts().readMs);
    if (result != platform::UsbResult::kOk && result != platform::UsbResult::kTimeout) return -1;
    return received;
}

// Print data goes out as the backend sends it; a printer that takes nothing
// for five minutes fails the write.
ssize_t WriteDevice(pappl_device_t* device, const void* buffer, size_t bytes) {
    access::Printer* printer = PrinterOf(device);
    if (printer == nullptr) return -1;
    access::SendHooks hooks;
    unsigned long long sent = 0;
    switch (access::SendBytes(*printer->intf, static_cast<const unsigned char*>(buffer), bytes,
                               hooks, &sent)) {
        case access::SendOutcome::kSent:
            return static_cast<ssize_t>(bytes);
        case access::SendOutcome::kGone:
            papplDeviceError(device, "The printer was disconnected.");
            return -1;
        case access::SendOutcome::kStalled:
            papplDeviceError(device, "The printer stopped taking data.");
            return -1;
        default:
            papplDeviceError(device, "Unable to send data to the printer.");
            return -1;
    }
}

char* DeviceId(pappl_device_t* device, char* buffer, size_t size) {
    access::Printer* printer = PrinterOf(device);
    if (printer == nullptr || size == 0) return nullptr;
    std::strncpy(buffer, printer->deviceId.c_str(), size - 1);
    buffer[size - 1] = '\0';
    return buffer;
}

}  // namespace

void RegisterUsbScheme(platform::UsbHost* host) {
    gHost = host;
    // No device status or supplies callbacks: the driver's status callback
    // asks the printer for all of it in one go (Driver.cpp).
    papplDeviceAddScheme(kScheme, PAPPL_DEVTYPE_USB, ListDevices, OpenDevice, CloseDevice,
                         ReadDevice, WriteDevice, nullptr, DeviceId);
}

access::Printer* PrinterOf(pappl_device_t* device) {
    return device != nullptr ? static_cast<access::Printer*>(papplDeviceGetData(device)) : nullptr;
}

bool IdentifyPrinter(platform::UsbHost& host, const platform::UsbDeviceRef& ref,
                     FoundPrinter* found) {
    access::Printer printer;
    if (!access::OpenQp40(host, ref, &printer, [](const std::string&) {})) return false;
    if (!access::FitsInUri(printer.serial)) return false;
    found->key = ref.Key();
    found->serial = printer.serial;
    found->uri = access::DeviceUriFor(printer.serial);
    found->info = "MORVANE SYSTEMS QP-40 (" + access::Unescape20(printer.serial) + ")";
    found->deviceId = printer.deviceId;
    return true;
}

pappl_preason_t ReasonsFor(int status) {
    pappl_preason_t bits = PAPPL_PREASON_NONE;
    for (const char* reason : backend::ReportFor(status).reasons)
        for (const auto& [name, bit] : kReasonBits)
            if (std::strcmp(reason, name) == 0) bits |= bit;
    return bits;
}

}  // namespace qp40::app
