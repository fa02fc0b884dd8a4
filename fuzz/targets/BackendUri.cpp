// The backend's device URI (DEVICE_URI, set by whoever made the queue): the
// serial it names picks the printer and appears in messages to CUPS. A
// serial found is never empty, and a URI made from it names it again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PrinterAccess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string uri(reinterpret_cast<const char*>(data), size);
    const auto serial = qp40::access::SerialFromUri(uri.c_str());
    if (!serial) return 0;
    if (serial->empty()) std::abort();
    // Serials of the daemon's own form survive a round trip.
    if (serial->find_first_of("&#?/%\\\" ") == std::string::npos) {
        const auto again = qp40::access::SerialFromUri(qp40::access::DeviceUriFor(*serial).c_str());
        if (!again || *again != *serial) std::abort();
    }
    return 0;
}
