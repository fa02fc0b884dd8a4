/*
 * Carries one status query over USB. DeviceIO writes the command through deviceWrite, which splits
 * it into chunks sized by NextChunkSize and sends each with USB_Write. It then reads the answer
 * through deviceRead, which reads the digit header, checks the length it announces against the
 * buffer, and reads that many body bytes with USB_Read. The response's own CheckData gives the
 * final result, and the first non-zero code ends the exchange.
 */
#include "PhotoPrinterIF.h"

#include <algorithm>

namespace qp40::status {

namespace {
constexpr int kShortWriteLimit = 511;
constexpr int kTailChunk = 256;
constexpr int kMaxChunk = 65536;
}  // namespace

// Transfers are synchronous; a time-out or a failed transfer is reported,
// never taken for success, so a lost answer cannot pass as an empty one.
int USB_Write(UsbInterface* intf, const unsigned char* bytes, int count, int* written) {
    int transferred = 0;
    const auto result =
        intf->BulkWrite(bytes, count, &transferred, platform::usbTimeouts().writeMs);
    if (written != nullptr) *written = transferred;
    if (result != platform::UsbResult::kOk || transferred != count) return kProtoPlatformError;
    return kProtoOk;
}

int USB_Read(UsbInterface* intf, unsigned char* buffer, int count, int* received) {
    int transferred = 0;
    const auto result = intf->BulkRead(buffer, count, &transferred, platform::usbTimeouts().readMs);
    if (received != nullptr) *received = transferred;
    return result == platform::UsbResult::kOk ? kProtoOk : kProtoPlatformError;
}

// Example: 1000 bytes go as 744 then 256, and 70000 bytes go as 65536, 4208, then 256.
int NextChunkSize(int remaining) {
    if (remaining <= kShortWriteLimit) return remaining;
    return std::min(remaining - kTailChunk, kMaxChunk);
}

int deviceWrite(UsbInterface* intf, const unsigned char* bytes, int length) {
    if (intf == nullptr || bytes == nullptr || length <= 0) return kProtoInvalid;
    int offset = 0;
    while (offset < length) {
        const int chunk = NextChunkSize(length - offset);
        int written = 0;
        if (USB_Write(intf, bytes + offset, chunk, &written) != kProtoOk)
            return kProtoPlatformError;
        offset += chunk;
    }
    return kProtoOk;
}

int deviceWrite(UsbInterface* intf, const DeviceCmd& cmd) {
    return deviceWrite(intf, cmd.data, cmd.len);
}

// The header is read on its own so that its value can be checked against
// the window before a single body byte lands in the buffer.
int deviceRead(UsbInterface* intf, unsigned char* buffer, int capacity) {
    if (intf == nullptr || buffer == nullptr || capacity <= kResponseHeaderSize)
        return kProtoInvalid;
    if (int rc = USB_Read(intf, buffer, kResponseHeaderSize); rc != kProtoOk) return rc;
    for (int i = 0; i < kResponseHeaderSize; ++i)
        if (buffer[i] < '0' || buffer[i] > '9') return kProtoInvalid;
    const int n = _TextToInt(reinterpret_cast<const char*>(buffer), kResponseHeaderSize);
    // The body must fit behind the header: with a 64-byte buffer and an 8-byte header, at most 56
    // bytes may be announced.
    if (n <= 0 || n > capacity - kResponseHeaderSize) return kProtoInvalid;
    return USB_Read(intf, buffer + kResponseHeaderSize, n);
}

int deviceRead(UsbInterface* intf, DeviceRecv& recv) {
    // Any earlier buffer is released first, so each answer lands in a fresh allocation.
    recv.Free();
    if (recv.Alloc() != kProtoOk) return kProtoNoMemory;
    return deviceRead(intf, recv.buffer, recv.GetBufferLength());
}

int DeviceIO(UsbInterface* intf, const DeviceCmd* cmd, DeviceRecv* recv) {
    if (intf == nullptr || cmd == nullptr || recv == nullptr) return kProtoInvalid;
    if (int rc = deviceWrite(intf, *cmd); rc != kProtoOk) return rc;
    if (int rc = deviceRead(intf, *recv); rc != kProtoOk) return rc;
    return recv->CheckData();
}

}  // namespace qp40::status
