/*
 * Emulates a USB bus in memory. DirectUsbHost hands out DirectDevice and DirectInterface handles
 * that share one DirectBus through shared_ptr, so the bus lives as long as any handle does. Slots,
 * watches, queued events and refusal flags all sit under the bus mutex. A transfer looks its
 * function up by attachment id, drops the lock, calls the UsbFunction, then removes it if it asked
 * to be unplugged. Attach, Remove and WatchHotplug queue one event per matching watch, and
 * HandleEvents takes the whole queue and runs the callbacks outside the lock.
 */
#include "DirectUsb.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace qp40::emu {

using platform::UsbDeviceRef;
using platform::UsbResult;

namespace {

constexpr uint8_t kBusNumber = 1;
// Reported by every interface, and used as a zero-based index (value minus 1) in GET_DEVICE_ID's
// wValue.
constexpr int kConfigurationValue = 1;
constexpr int kInterfaceNumber = 0;

// One attached device: the reference that Find and Open match on, and the function that answers
// its requests.
struct Slot {
    UsbDeviceRef ref;
    std::shared_ptr<UsbFunction> function;
    bool claimed = false;  // one program at a time holds the interface
};

struct Watch {
    uint16_t vendorId;
    uint16_t productId;
    platform::UsbHost::HotplugCallback callback;
};

// watch is an index into DirectBus::watches, which the shown code only appends to, so the index
// stays valid; attached false means an unplug.
struct Event {
    size_t watch;
    UsbDeviceRef ref;
    bool attached;
};

bool Matches(const Watch& w, const UsbDeviceRef& ref) {
    return w.vendorId == ref.vendorId && w.productId == ref.productId;
}

}  // namespace

// The bus outlives the host while handles to its devices remain.
struct DirectBus {
    std::mutex mutex;
    std::condition_variable eventsChanged;
    std::map<uint64_t, Slot> slots;  // by attachment id, in attach order
    // Attachment ids start at 1 so that 0 can mean "none found" in DirectUsbHost::Remove.
    uint64_t nextId = 1;
    // Addresses run from 2 to 127 and then start again at 2.
    uint8_t nextAddress = 2;
    std::vector<Watch> watches;
    std::deque<Event> events;
    bool refuseOpen = false;
    bool refuseClaim = false;
    bool failControl = false;

    // The caller holds mutex. One event is queued per matching watch, so two watches on the same
    // ids each get their own; nothing is queued when no watch matches.
    void QueueLocked(const UsbDeviceRef& ref, bool attached) {
        for (size_t i = 0; i < watches.size(); ++i) {
            if (Matches(watches[i], ref)) events.push_back({i, ref, attached});
        }
        eventsChanged.notify_all();
    }

    // Takes the lock itself, so it must be called without it held. An id already gone is ignored,
    // so a second unplug queues no second detach event.
    void Remove(uint64_t id) {
        std::lock_guard lock(mutex);
        auto it = slots.find(id);
        if (it == slots.end()) return;
        QueueLocked(it->second.ref, false);
        slots.erase(it);
    }

    // Returns a counted reference, so the function stays alive after the lock is dropped even if a
    // concurrent Remove erases the slot.
    std::shared_ptr<UsbFunction> Present(uint64_t id) {
        std::lock_guard lock(mutex);
        auto it = slots.find(id);
        return it == slots.end() ? nullptr : it->second.function;
    }

    // Runs one request against a device still on the bus; a function that
    // wants to go is unplugged before and after it.
    template <typename Request>
    UsbResult Call(uint64_t id, Request request) {
        std::shared_ptr<UsbFunction> function = Present(id);
        if (!function) return UsbResult::kNoDevice;
        // Checked before the request, so a function that is already unplugged receives nothing.
        if (function->WantsUnplug()) {
            Remove(id);
            return UsbResult::kNoDevice;
        }
        // Runs without the bus lock, so a slow function does not block other handles or the
        // hotplug queue.
        const UsbResult result = request(*function);
        // The request itself may have set WantsUnplug (the emulated printer's byte-count unplug,
        // for one). Its result is then replaced by kNoDevice and the slot removed.
        if (function->WantsUnplug()) {
            Remove(id);
            return UsbResult::kNoDevice;
        }
        return result;
    }
};

namespace {

class DirectInterface : public platform::UsbInterface {
  public:
    DirectInterface(std::shared_ptr<DirectBus> bus, uint64_t id) : bus_(std::move(bus)), id_(id) {}
    // Releases the claim so the interface can be opened again; if the device was removed meanwhile
    // there is nothing to release.
    ~DirectInterface() override {
        std::lock_guard lock(bus_->mutex);
        auto it = bus_->slots.find(id_);
        if (it != bus_->slots.end()) it->second.claimed = false;
    }

    int ConfigurationValue() const override { return kConfigurationValue; }
    int InterfaceNumber() const override { return kInterfaceNumber; }

    UsbResult GetDeviceId(unsigned char* buffer, int capacity, int* length) override {
        *length = 0;
        // length is zeroed first, so every failure path reports 0 bytes.
        if (buffer == nullptr || capacity <= 0) return UsbResult::kError;
        {
            std::lock_guard lock(bus_->mutex);
            if (bus_->failControl) return UsbResult::kError;
        }
        return bus_->Call(id_, [&](UsbFunction& f) {
            // Class request 0xA1 / 0 is the printer class GET_DEVICE_ID. wLength is capped at
            // 0xFFFF because the field has 16 bits: a capacity of 100000 asks for 65535.
            const ControlSetup setup{0xA1, 0, uint16_t(kConfigurationValue - 1),
                                     uint16_t(kInterfaceNumber << 8),
                                     uint16_t(std::min(capacity, 0xFFFF))};
            const int n = f.OnControl(setup, buffer, size_t(capacity));
            if (n < 0) return UsbResult::kError;
            *length = n;
            return UsbResult::kOk;
        });
    }

    UsbResult SoftReset() override {
        {
            std::lock_guard lock(bus_->mutex);
            if (bus_->failControl) return UsbResult::kError;
        }
        return bus_->Call(id_, [&](UsbFunction& f) {
            // 0x23 with request 2 is SOFT_RESET addressed to "other", one of the two forms
            // EmulatedQP40 accepts; it has no data stage.
            const ControlSetup setup{0x23, 2, 0, uint16_t(kInterfaceNumber), 0};
            return f.OnControl(setup, nullptr, 0) < 0 ? UsbResult::kError : UsbResult::kOk;
        });
    }

    UsbResult BulkWrite(const unsigned char* data, int length, int* transferred,
                        unsigned) override {
        *transferred = 0;
        // A zero-length write with null data is accepted and still reaches the function.
        if (length < 0 || (data == nullptr && length > 0)) return UsbResult::kError;
        return bus_->Call(id_, [&](UsbFunction& f) {
            // The function returns no count, so the whole length is reported as sent; if the
            // function unplugged itself partway, Call turns the result into kNoDevice.
            f.OnBulkOut(data, size_t(length));
            *transferred = length;
            return UsbResult::kOk;
        });
    }

    UsbResult BulkRead(unsigned char* data, int capacity, int* transferred, unsigned) override {
        *transferred = 0;
        if (data == nullptr || capacity <= 0) return UsbResult::kError;
        return bus_->Call(id_, [&](UsbFunction& f) {
            const size_t n = f.OnBulkIn(data, size_t(capacity));
            *transferred = int(n);
            // An empty answer maps at once to kTimeout with 0 bytes; nothing waits here.
            return n == 0 ? UsbResult::kTimeout : UsbResult::kOk;
        });
    }

  private:
    std::shared_ptr<DirectBus> bus_;
    uint64_t id_;
};

class DirectDevice : public platform::UsbDevice {
  public:
    DirectDevice(std::shared_ptr<DirectBus> bus, uint64_t id) : bus_(std::move(bus)), id_(id) {}

    int InterfaceCount() const override { return 1; }

    std::unique_ptr<platform::UsbInterface> OpenInterface(int index) override {
        if (index != 0) return nullptr;
        std::lock_guard lock(bus_->mutex);
        auto it = bus_->slots.find(id_);
        // A second OpenInterface on the same device fails until the first interface is destroyed;
        // RefuseClaim makes every claim fail.
        if (it == bus_->slots.end() || it->second.claimed || bus_->refuseClaim) return nullptr;
        it->second.claimed = true;
        return std::make_unique<DirectInterface>(bus_, id_);
    }

  private:
    std::shared_ptr<DirectBus> bus_;
    uint64_t id_;
};

}  // namespace

DirectUsbHost::DirectUsbHost() : bus_(std::make_shared<DirectBus>()) {}
DirectUsbHost::~DirectUsbHost() = default;

UsbDeviceRef DirectUsbHost::Attach(std::shared_ptr<UsbFunction> function, uint16_t vendorId,
                                   uint16_t productId) {
    std::lock_guard lock(bus_->mutex);
    UsbDeviceRef ref;
    ref.bus = kBusNumber;
    ref.address = bus_->nextAddress;
    // Example: the first 126 attaches use addresses 2 to 127, and the 127th attach gets 2 again.
    bus_->nextAddress = uint8_t(bus_->nextAddress == 127 ? 2 : bus_->nextAddress + 1);
    ref.vendorId = vendorId;
    ref.productId = productId;
    // The new slot starts unclaimed, and the increasing id keeps the map in attach order.
    bus_->slots[bus_->nextId++] = Slot{ref, std::move(function)};
    // The attach event is queued under the same lock as the slot, so watchers see it before any
    // detach of that device.
    bus_->QueueLocked(ref, true);
    return ref;
}

void DirectUsbHost::Remove(const UsbDeviceRef& device) {
    uint64_t id = 0;
    {
        std::lock_guard lock(bus_->mutex);
        // There is no break, so the scan keeps the last match: with increasing ids, that is the
        // latest device at this bus and address.
        for (const auto& [slotId, slot] : bus_->slots) {
            if (slot.ref.bus == device.bus && slot.ref.address == device.address) id = slotId;
        }
    }
    // DirectBus::Remove takes the lock itself, so it is called only after this scope has released
    // it.
    if (id != 0) bus_->Remove(id);
}

void DirectUsbHost::RefuseOpen(bool refuse) {
    std::lock_guard lock(bus_->mutex);
    bus_->refuseOpen = refuse;
}

void DirectUsbHost::RefuseClaim(bool refuse) {
    std::lock_guard lock(bus_->mutex);
    bus_->refuseClaim = refuse;
}

void DirectUsbHost::FailControl(bool fail) {
    std::lock_guard lock(bus_->mutex);
    bus_->failControl = fail;
}

std::vector<UsbDeviceRef> DirectUsbHost::Find(uint16_t vendorId, uint16_t productId) {
    std::lock_guard lock(bus_->mutex);
    std::vector<UsbDeviceRef> found;
    for (const auto& [id, slot] : bus_->slots) {
        if (slot.ref.vendorId == vendorId && slot.ref.productId == productId) {
            found.push_back(slot.ref);
        }
    }
    return found;
}

std::unique_ptr<platform::UsbDevice> DirectUsbHost::Open(const UsbDeviceRef& device) {
    std::lock_guard lock(bus_->mutex);
    // refuseOpen is checked before the lookup, so even a present device is refused.
    if (bus_->refuseOpen) return nullptr;
    for (const auto& [id, slot] : bus_->slots) {
        // The first slot at that bus and address is used; the handle keeps the attachment id, not
        // the address.
        if (slot.ref.bus == device.bus && slot.ref.address == device.address) {
            return std::make_unique<DirectDevice>(bus_, id);
        }
    }
    return nullptr;
}

bool DirectUsbHost::WatchHotplug(uint16_t vendorId, uint16_t productId, HotplugCallback callback) {
    std::lock_guard lock(bus_->mutex);
    bus_->watches.push_back({vendorId, productId, std::move(callback)});
    const size_t watch = bus_->watches.size() - 1;
    // Devices already on the bus are announced to the new watch as attach events, so a watch set
    // up late still learns of them.
    for (const auto& [id, slot] : bus_->slots) {
        if (Matches(bus_->watches[watch], slot.ref))
            bus_->events.push_back({watch, slot.ref, true});
    }
    bus_->eventsChanged.notify_all();
    return true;
}

// Callbacks run without the bus lock, so they may call back into the host.
void DirectUsbHost::HandleEvents(int timeoutMs) {
    std::deque<Event> events;
    std::vector<HotplugCallback> callbacks;
    {
        std::unique_lock lock(bus_->mutex);
        // With nothing queued and timeoutMs > 0 it waits; with timeoutMs 0 or below it returns at
        // once, possibly with nothing delivered.
        if (bus_->events.empty() && timeoutMs > 0) {
            bus_->eventsChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [this] { return !bus_->events.empty(); });
        }
        // swap takes every queued event and leaves the bus queue empty.
        events.swap(bus_->events);
        // Callbacks are copied while locked, so a WatchHotplug called from inside a callback can
        // grow watches without invalidating the ones being run.
        for (const Event& e : events) callbacks.push_back(bus_->watches[e.watch].callback);
    }
    // Runs in queue order without the lock. A callback that attaches or removes a device queues
    // events for the next HandleEvents call, not this one.
    for (size_t i = 0; i < events.size(); ++i) callbacks[i](events[i].ref, events[i].attached);
}

}  // namespace qp40::emu
