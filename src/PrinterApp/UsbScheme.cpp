#include "UsbScheme.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Backend.h"
#include "BuildConfig.h"

namespace qp40::app {

namespace {

constexpr const char* kScheme = "qelbackend";
platform::UsbHost* gHost = nullptr;

// An open device of the scheme: the claimed printer, and whether a job is
// using it. `use` is held while a status poll talks to the printer.
struct OpenHandle {
    std::unique_ptr<access::Printer> printer;
    std::string uri;
    std::mutex use;
    bool inJob = false;
};

// The open handles by URI (one each: the claim is exclusive), and the bus
// key where each serial was last found, so a device is opened only to serve
// its own printer and other QP-40s on the bus are not claimed in passing.
std::mutex gOpenMutex;
std::map<std::string, OpenHandle*> gOpen;

// Held by a status poll from its look for an open device to the end of its
// questions, and by OpenDevice: a job never claims the printer while a poll
// holds a claim of its own, and a poll never opens one while a job's opens.
std::mutex gPollMutex;
std::map<std::string, std::string> gKeyOfSerial;

OpenHandle* HandleOf(pappl_device_t* device) {
    return device != nullptr ? static_cast<OpenHandle*>(papplDeviceGetData(device)) : nullptr;
}

void RememberKey(const std::string& serial, const std::string& key) {
    std::lock_guard<std::mutex> lock(gOpenMutex);
    gKeyOfSerial[serial] = key;
}

// The devices on the bus in the order to try for a serial: where it was
// last seen first, then those whose serial is not known yet.
std::vector<platform::UsbDeviceRef> CandidatesFor(const std::string& serial) {
    std::vector<platform::UsbDeviceRef> first, unknown;
    std::lock_guard<std::mutex> lock(gOpenMutex);
    for (const auto& ref : gHost->Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID)) {
        const std::string key = ref.Key();
        bool otherPrinter = false, thisPrinter = false;
        for (const auto& [knownSerial, knownKey] : gKeyOfSerial) {
            if (knownKey != key) continue;
            (access::SameSerial(serial, knownSerial) ? thisPrinter : otherPrinter) = true;
        }
        if (thisPrinter) first.push_back(ref);
        else if (!otherPrinter) unknown.push_back(ref);
    }
    first.insert(first.end(), unknown.begin(), unknown.end());
    return first;
}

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

// Opens the printer with this serial; false when it is not on the bus (or
// another program holds it).
bool OpenBySerial(const std::string& serial, access::Printer* found) {
    for (const auto& ref : CandidatesFor(serial)) {
        access::Printer printer;
        if (!access::OpenQp40(*gHost, ref, &printer, [](const std::string&) {})) continue;
        RememberKey(printer.serial, ref.Key());
        if (!access::SameSerial(serial, printer.serial)) continue;
        *found = std::move(printer);
        return true;
    }
    return false;
}

bool OpenDevice(pappl_device_t* device, const char* uri, const char*) {
    const auto serial = access::SerialFromUri(uri);
    if (!serial || gHost == nullptr) {
        papplDeviceError(device, "Bad device URI \"%s\".", uri != nullptr ? uri : "");
        return false;
    }
    auto printer = std::make_unique<access::Printer>();
    std::lock_guard<std::mutex> poll(gPollMutex);
    if (OpenBySerial(*serial, printer.get())) {
        auto handle = std::make_unique<OpenHandle>();
        handle->printer = std::move(printer);
        handle->uri = uri;
        {
            std::lock_guard<std::mutex> lock(gOpenMutex);
            gOpen[handle->uri] = handle.get();
        }
        papplDeviceSetData(device, handle.release());
        return true;
    }
    papplDeviceError(device, "The QP-40 (%s) is not connected, or a CUPS queue is using it.",
                     access::Unescape20(*serial).c_str());
    return false;
}

// Forgets the handle first, then waits for a status poll still using it.
void CloseDevice(pappl_device_t* device) {
    std::unique_ptr<OpenHandle> handle(HandleOf(device));
    papplDeviceSetData(device, nullptr);
    if (!handle) return;
    {
        std::lock_guard<std::mutex> lock(gOpenMutex);
        if (auto it = gOpen.find(handle->uri); it != gOpen.end() && it->second == handle.get())
            gOpen.erase(it);
    }
    std::lock_guard<std::mutex> wait(handle->use);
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
    OpenHandle* handle = HandleOf(device);
    return handle != nullptr ? handle->printer.get() : nullptr;
}

OpenUse UseOpenPrinter(const char* uri, const std::function<void(access::Printer&)>& fn) {
    std::unique_lock<std::mutex> lock(gOpenMutex);
    auto it = gOpen.find(uri != nullptr ? uri : "");
    if (it == gOpen.end()) return OpenUse::kNotOpen;
    OpenHandle* handle = it->second;
    // Taken before the registry is let go: CloseDevice waits for it.
    std::lock_guard<std::mutex> use(handle->use);
    lock.unlock();
    if (handle->inJob) return OpenUse::kBusy;
    fn(*handle->printer);
    return OpenUse::kDone;
}

OpenUse QueryPrinter(const char* uri, const std::function<void(access::Printer&)>& fn) {
    std::lock_guard<std::mutex> poll(gPollMutex);
    if (const OpenUse use = UseOpenPrinter(uri, fn); use != OpenUse::kNotOpen) return use;
    const auto serial = access::SerialFromUri(uri != nullptr ? uri : "");
    if (!serial || gHost == nullptr) return OpenUse::kNotOpen;
    access::Printer printer;
    if (!OpenBySerial(*serial, &printer)) return OpenUse::kNotOpen;
    fn(printer);
    return OpenUse::kDone;
}

void MarkInJob(pappl_device_t* device, bool inJob) {
    if (OpenHandle* handle = HandleOf(device)) {
        std::lock_guard<std::mutex> use(handle->use);
        handle->inJob = inJob;
    }
}

bool ReopenPrinter(pappl_device_t* device, const std::function<bool()>& stop) {
    OpenHandle* handle = HandleOf(device);
    const auto serial = handle != nullptr ? access::SerialFromUri(handle->uri.c_str()) : std::nullopt;
    if (!serial || gHost == nullptr) return false;
    // Status polls leave a device in a job alone, so the printer is the job's to replace.
    *handle->printer = access::Printer{};
    while (!stop()) {
        if (OpenBySerial(*serial, handle->printer.get())) return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
}

bool IdentifyPrinter(platform::UsbHost& host, const platform::UsbDeviceRef& ref,
                     FoundPrinter* found) {
    access::Printer printer;
    if (!access::OpenQp40(host, ref, &printer, [](const std::string&) {})) return false;
    RememberKey(printer.serial, ref.Key());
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
