// usb_probe: a second program on the emulated bus, for the USB tests.
//   usb_probe echo <bus> <address> <length>
//       writes <length> pattern bytes to the QP-40 at bus/address, reads as
//       many back and exits 0 when they match.
//   usb_probe watch
//       watches QP-40 hotplug events; prints "ready" once watching, then one
//       line per event ("attached BBB-DDD" / "removed BBB-DDD"); exits 0 after
//       the first removal, 1 after five seconds without one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BuildConfig.h"
#include "Usb.h"

namespace {

using qp40::platform::UsbResult;

int Echo(int bus, int address, int length) {
    auto host = qp40::platform::CreateLibusbHost();
    if (!host) return 2;
    qp40::platform::UsbDeviceRef ref;
    ref.bus = static_cast<uint8_t>(bus);
    ref.address = static_cast<uint8_t>(address);
    ref.vendorId = QP40_USB_VENDOR_ID;
    ref.productId = QP40_USB_PRODUCT_ID;
    auto device = host->Open(ref);
    auto interface = device ? device->OpenInterface(0) : nullptr;
    if (!interface) return 3;
    std::vector<unsigned char> sent(length), back(length);
    for (int i = 0; i < length; ++i) sent[i] = static_cast<unsigned char>((i * 7 + 9) & 0xFF);
    int n = 0;
    if (interface->BulkWrite(sent.data(), length, &n, 1000) != UsbResult::kOk) return 4;
    if (interface->BulkRead(back.data(), length, &n, 1000) != UsbResult::kOk) return 5;
    return n == length && back == sent ? 0 : 6;
}

int Watch() {
    auto host = qp40::platform::CreateLibusbHost();
    if (!host) return 2;
    bool removed = false;
    if (!host->WatchHotplug(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID,
                            [&](const qp40::platform::UsbDeviceRef& ref, bool attached) {
                                std::printf("%s %s\n", attached ? "attached" : "removed",
                                            ref.Key().c_str());
                                std::fflush(stdout);
                                removed = removed || !attached;
                            }))
        return 3;
    host->HandleEvents(0);
    std::printf("ready\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!removed && std::chrono::steady_clock::now() < end) host->HandleEvents(50);
    return removed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "echo") == 0)
        return Echo(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 2 && std::strcmp(argv[1], "watch") == 0) return Watch();
    std::fprintf(stderr, "usage: usb_probe echo <bus> <address> <length> | watch\n");
    return 2;
}
