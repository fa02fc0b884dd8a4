// The status daemon's device monitor: one record and one thread per QP-40 on
// USB.
//
// Hotplug events (delivered by UsbHost::HandleEvents on the monitor's
// thread) attach and remove printers. Each printer's thread wakes once a
// turn: it scans the printer's marker files and, while its serial, model or
// queue are not settled or a marker is present, contacts the printer - opens
// it, and for every interface learns the serial and the model, creates the
// queue and rewrites the information file. On removal the thread writes the
// offline file and ends; the removal handler joins it and drops the record.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QueueCreation.h"
#include "Usb.h"
#include "thdata.h"

namespace qp40::status {

struct MonitorSettings {
    // A printer thread's pause between turns.
    std::chrono::milliseconds turn{1000};
    // Pause before the serial number is asked for a second time in a contact.
    std::chrono::milliseconds serialRetry{1000};
    // Longest wait for USB events before the stop request is looked at again.
    int eventWaitMs = 250;
    // One log line (with its newline); default: standard output.
    std::function<void(const char* line)> log;
};

class DeviceMonitor {
  public:
    DeviceMonitor(platform::UsbHost* host, QueueServices queues, MonitorSettings settings);
    // Stops every printer thread (as Shutdown).
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // Registers for attach and removal of QP-40s; printers already attached
    // arrive with the next HandleEvents. False when hotplug is unavailable.
    // The registration cannot be withdrawn: the host must deliver no more
    // events once the monitor is gone.
    bool Start();
    // Waits up to timeoutMs for USB events and handles them on this thread.
    void HandleEvents(int timeoutMs);
    // Handles events until *quit is set, then shuts down.
    void Run(const std::atomic<bool>& quit);
    // Stops and joins every printer thread. The information files keep
    // their last form: the printers are still there, only the daemon goes.
    void Shutdown();

    // The hotplug handlers.
    void DeviceAdded(const platform::UsbDeviceRef& device);
    void DeviceRemoved(const platform::UsbDeviceRef& device);

    // Observation for tests: the keys of the records, in order of attach.
    std::vector<std::string> Devices() const;

  private:
    void thread_function(thdata* record);
    void Contact(thdata& record);
    void dealWithInterface(int index, thdata& record);
    bool LearnSerial(platform::UsbInterface* intf, thdata& record);
    // Sleeps, waking early when the record is stopped or the monitor shuts down.
    void Pause(const thdata& record, std::chrono::milliseconds duration);
    bool Stopping(const thdata& record) const;
    void Logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void LogThunk(void* context, const char* line);

    platform::UsbHost* host_;
    QueueServices queues_;
    MonitorSettings settings_;

    mutable std::mutex m_;  // guards thDevData_
    std::vector<std::unique_ptr<thdata>> thDevData_;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> shuttingDown_{false};
    std::mutex logMutex_;
};

// The daemon's process body on an opened USB host: makes the cache folder,
// watches USB, handles events until *quit is set. Returns 0, or -1 when
// the host is missing or hotplug cannot be watched.
int RunDaemon(platform::UsbHost* host, const QueueServices& queues, const MonitorSettings& settings,
              const std::atomic<bool>& quit);

}  // namespace qp40::status
