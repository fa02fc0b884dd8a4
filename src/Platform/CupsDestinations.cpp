#include "CupsDestinations.h"

#include <cups/cups.h>

namespace qp40::platform {

namespace {

// Collects every destination; the enumeration always goes on.
int CollectDestination(void* data, unsigned flags, cups_dest_t* dest) {
    auto* out = static_cast<std::vector<CupsDestination>*>(data);
    if ((flags & CUPS_DEST_FLAGS_REMOVED) || dest == nullptr || dest->name == nullptr) return 1;
    // Instances (lpoptions) share their queue's device; the queue itself is enough.
    if (dest->instance != nullptr) return 1;
    CupsDestination d;
    d.identifier = dest->name;
    if (const char* info = cupsGetOption("printer-info", dest->num_options, dest->options))
        d.name = info;
    if (const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options)) {
        d.deviceUri = uri;
        d.hasDeviceUri = true;
    }
    out->push_back(std::move(d));
    return 1;
}

class LibcupsDestinations final : public CupsDestinations {
  public:
    // No time for network discovery: only the server's own queues matter.
    bool List(std::vector<CupsDestination>* destinations) override {
        std::vector<CupsDestination> found;
        const int ok = cupsEnumDests(0, 0, nullptr, 0, 0, CollectDestination, &found);
        // libcups reports an unreachable server through the last error only;
        // an empty list must not be mistaken for a server without queues,
        // which answers "not found".
        const ipp_status_t status = cupsLastError();
        if (!ok || (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND))
            return false;
        *destinations = std::move(found);
        return true;
    }
};

}  // namespace

std::unique_ptr<CupsDestinations> CreateLibcupsDestinations() {
    return std::make_unique<LibcupsDestinations>();
}

bool MemoryDestinations::List(std::vector<CupsDestination>* destinations) {
    std::lock_guard lock(mutex_);
    if (fail_) return false;
    *destinations = destinations_;
    return true;
}

void MemoryDestinations::Add(const CupsDestination& destination) {
    std::lock_guard lock(mutex_);
    destinations_.push_back(destination);
}

void MemoryDestinations::Set(std::vector<CupsDestination> destinations) {
    std::lock_guard lock(mutex_);
    destinations_ = std::move(destinations);
}

void MemoryDestinations::Fail(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
}

std::vector<CupsDestination> MemoryDestinations::Get() const {
    std::lock_guard lock(mutex_);
    return destinations_;
}

}  // namespace qp40::platform
