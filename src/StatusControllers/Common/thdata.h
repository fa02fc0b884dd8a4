// The status daemon's record of one attached printer. The printer's thread
// alone touches its fields, apart from `stop`, which the removal handler sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "Usb.h"

namespace qp40::status {

struct thdata {
    std::thread thread;
    // Model name from the IEEE-1284 device ID, UTF-8, at most 127 bytes.
    char model[128] = {};
    // Serial number with spaces written as "%20"; names the printer's files.
    char serial[64] = {};
    std::atomic<bool> stop{false};
    bool modelKnown = false;
    bool serialKnown = false;
    bool queueReady = false;
    // Marker flags of the last scan (see InfoFile.h); cleared after a contact.
    int32_t markerFlags = 0;
    // Where the device sits on the bus; its Key() matches a removal to its record.
    platform::UsbDeviceRef deviceRef;
    std::string device;
    // The opened device, owned by the record until its thread ends.
    std::unique_ptr<platform::UsbDevice> deviceInterface;
};

}  // namespace qp40::status
