// The two out-of-line pieces of Usb.h for test programs built without the
// libusb implementation.
#include <cstdio>

#include "Usb.h"

namespace qp40::platform {

UsbTimeouts& usbTimeouts() {
    static UsbTimeouts timeouts;
    return timeouts;
}

std::string UsbDeviceRef::Key() const {
    char key[32];
    std::snprintf(key, sizeof key, "%03u-%03u", bus, address);
    return key;
}

}  // namespace qp40::platform
