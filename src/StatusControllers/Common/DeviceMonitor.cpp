#include "DeviceMonitor.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "BuildConfig.h"
#include "DeviceId.h"
#include "InfoFile.h"
#include "PhotoPrinterDevice.h"

namespace qp40::status {

namespace {

// The code logged when the platform refused to open the device: the
// transport's "refused" result (libusb gives no more through Usb.h).
constexpr unsigned kOpenRefused = 1;

void WriteToStdout(const char* line) {
    std::fputs(line, stdout);
}

}  // namespace

DeviceMonitor::DeviceMonitor(platform::UsbHost* host, QueueServices queues,
                             MonitorSettings settings)
    : host_(host), queues_(std::move(queues)), settings_(std::move(settings)) {
    if (!settings_.log) settings_.log = WriteToStdout;
    // Queue creation logs through the monitor, one line at a time.
    queues_.log = &DeviceMonitor::LogThunk;
    queues_.logContext = this;
}

DeviceMonitor::~DeviceMonitor() {
    Shutdown();
}

bool DeviceMonitor::Start() {
    if (host_ == nullptr) return false;
    return host_->WatchHotplug(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID,
                               [this](const platform::UsbDeviceRef& device, bool attached) {
                                   if (attached)
                                       DeviceAdded(device);
                                   else
                                       DeviceRemoved(device);
                               });
}

void DeviceMonitor::HandleEvents(int timeoutMs) {
    if (host_ != nullptr) host_->HandleEvents(timeoutMs);
}

void DeviceMonitor::Run(const std::atomic<bool>& quit) {
    while (!quit) HandleEvents(settings_.eventWaitMs);
    Shutdown();
}

// Records are taken out of the list first, so no lock is held while joining.
void DeviceMonitor::Shutdown() {
    {
        std::lock_guard lock(wakeMutex_);
        shuttingDown_ = true;
    }
    wake_.notify_all();
    std::vector<std::unique_ptr<thdata>> records;
    {
        std::lock_guard lock(m_);
        records.swap(thDevData_);
    }
    for (auto& record : records)
        if (record->thread.joinable()) record->thread.join();
}

// The record joins the list before its thread starts, so a removal that
// follows at once always finds it.
void DeviceMonitor::DeviceAdded(const platform::UsbDeviceRef& device) {
    if (shuttingDown_) return;
    auto record = std::make_unique<thdata>();
    record->deviceRef = device;
    record->device = device.Key();
    thdata* raw = record.get();
    {
        std::lock_guard lock(m_);
        // A device reported twice (enumeration racing an arrival) keeps one record.
        for (const auto& existing : thDevData_)
            if (existing->device == raw->device) return;
        thDevData_.push_back(std::move(record));
    }
    try {
        raw->thread = std::thread(&DeviceMonitor::thread_function, this, raw);
    } catch (const std::system_error&) {
        std::lock_guard lock(m_);
        std::erase_if(thDevData_, [raw](const auto& r) { return r.get() == raw; });
    }
}

void DeviceMonitor::DeviceRemoved(const platform::UsbDeviceRef& device) {
    const std::string key = device.Key();
    thdata* found = nullptr;
    {
        std::lock_guard lock(m_);
        for (const auto& record : thDevData_)
            if (record->device == key) found = record.get();
        if (found == nullptr) return;
    }
    {
        std::lock_guard lock(wakeMutex_);
        found->stop = true;
    }
    wake_.notify_all();
    // Only this thread removes records, so `found` stays valid while joining.
    if (found->thread.joinable()) found->thread.join();
    std::lock_guard lock(m_);
    std::erase_if(thDevData_, [&key](const auto& r) { return r->device == key; });
}

std::vector<std::string> DeviceMonitor::Devices() const {
    std::lock_guard lock(m_);
    std::vector<std::string> keys;
    for (const auto& record : thDevData_) keys.push_back(record->device);
    return keys;
}

// One turn a period: markers, then a contact while anything is unsettled or
// asked for. A printer that was unplugged gets the offline file; one whose
// daemon is shutting down keeps its last file.
void DeviceMonitor::thread_function(thdata* record) {
    while (!Stopping(*record)) {
        if (record->serialKnown) record->markerFlags = pdeFileCheck(record->serial);
        if (record->markerFlags != 0 || !record->queueReady) {
            Contact(*record);
            record->markerFlags = 0;
        }
        Pause(*record, settings_.turn);
    }
    if (record->stop) WriteFile(record->serial);
    record->deviceInterface.reset();
}

void DeviceMonitor::Contact(thdata& record) {
    record.deviceInterface = host_->Open(record.deviceRef);
    if (!record.deviceInterface) {
        Logf("thread_function: unable to open device. ret = %08x\n", kOpenRefused);
        return;
    }
    const int count = record.deviceInterface->InterfaceCount();
    if (count <= 0) {
        Logf("thread_function: unable to create interface iterator\n");
    } else {
        for (int i = 0; i < count && !Stopping(record); ++i) dealWithInterface(i, record);
    }
    // Closing the device cannot fail on this platform.
    record.deviceInterface.reset();
}

void DeviceMonitor::dealWithInterface(int index, thdata& record) {
    std::unique_ptr<platform::UsbInterface> intf = record.deviceInterface->OpenInterface(index);
    if (!intf) return;

    if (record.serialKnown) {
        Logf("serial %s\n", record.serial);
    } else if (LearnSerial(intf.get(), record)) {
        Logf("serial %s\n", record.serial);
        record.serialKnown = true;
    }

    if (!record.modelKnown && intf->ConfigurationValue() >= 0 && intf->InterfaceNumber() >= 0) {
        std::string deviceId;
        std::string model;
        if (GetDeviceIdString(intf.get(), &deviceId) && ModelFromDeviceId(deviceId, &model)) {
            const std::string cut = CutUtf8(PlainDeviceText(model), sizeof record.model - 1);
            std::memcpy(record.model, cut.c_str(), cut.size() + 1);
            record.modelKnown = true;
        }
    }

    if (record.serialKnown && record.modelKnown) {
        if (!record.queueReady) CreateQueue(record, queues_);
        // Unplugged while waiting for the queue step: the offline file follows.
        if (record.stop) return;
        WriteFile(intf.get(), record);
    }
}

// Asked twice at most, a pause apart. The serial names files in the shared
// folder: one that could not be part of a file name is no serial.
bool DeviceMonitor::LearnSerial(platform::UsbInterface* intf, thdata& record) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            Pause(record, settings_.serialRetry);
            if (Stopping(record)) break;
        }
        if (GetSerialNo(intf, record.serial, sizeof record.serial) != -1 &&
            IsSafeSerial(record.serial))
            return true;
    }
    record.serial[0] = '\0';
    return false;
}

void DeviceMonitor::Pause(const thdata& record, std::chrono::milliseconds duration) {
    std::unique_lock lock(wakeMutex_);
    wake_.wait_for(lock, duration, [&] { return Stopping(record); });
}

bool DeviceMonitor::Stopping(const thdata& record) const {
    return record.stop || shuttingDown_;
}

void DeviceMonitor::Logf(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard lock(logMutex_);
    settings_.log(line);
}

void DeviceMonitor::LogThunk(void* context, const char* line) {
    auto* monitor = static_cast<DeviceMonitor*>(context);
    std::lock_guard lock(monitor->logMutex_);
    monitor->settings_.log(line);
}

int RunDaemon(platform::UsbHost* host, const QueueServices& queues, const MonitorSettings& settings,
              const std::atomic<bool>& quit) {
    CheckAndMake_CacheFolder();
    if (host == nullptr) {
        std::fputs("main: unable to use USB\n", stdout);
        return -1;
    }
    DeviceMonitor monitor(host, queues, settings);
    if (!monitor.Start()) {
        std::fputs("main: unable to watch USB devices\n", stdout);
        return -1;
    }
    monitor.Run(quit);
    return 0;
}

}  // namespace qp40::status
