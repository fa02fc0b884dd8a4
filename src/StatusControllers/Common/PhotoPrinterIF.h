// USB transport of the status daemon: one query is one synchronous exchange
// over the printer's claimed interface - write the command frame to the bulk
// OUT pipe, read the response frame from the bulk IN pipe, validate it.
//
// Result codes (shared with the protocol): 0 success, 1 a USB transfer was
// refused, failed, timed out or the device is gone, 2 out of memory, 3
// invalid argument or invalid response. The first non-zero code ends an
// operation and is passed up unchanged.
#pragma once

#include <cstddef>

#include "DeviceCmd.h"
#include "DeviceRecv.h"
#include "Usb.h"

namespace qp40::status {

using platform::UsbInterface;

// Writes count bytes to the bulk OUT pipe with the write time-out. Sets
// *written to the bytes that went through. 0 only when all of them did.
int USB_Write(UsbInterface* intf, const unsigned char* bytes, int count, int* written);

// Reads up to count bytes from the bulk IN pipe with the read time-out.
// A short read is a success; *received (may be null) says how much came.
int USB_Read(UsbInterface* intf, unsigned char* buffer, int count, int* received = nullptr);

// The size of the next chunk of a write with `remaining` bytes left: the whole
// rest up to 511 bytes, else the rest less 256 capped at 64 KiB, so every
// write of 512 bytes or more ends with a chunk of exactly 256 bytes.
int NextChunkSize(int remaining);

// Sends length bytes chunk by chunk; 3 for a null interface or bytes or a
// length below 1, 1 as soon as a chunk fails.
int deviceWrite(UsbInterface* intf, const unsigned char* bytes, int length);
int deviceWrite(UsbInterface* intf, const DeviceCmd& cmd);

// Reads one response frame into buffer of capacity bytes: the 8-digit
// header, then the body it announces. 3 when the header is not 8 digits or
// announces 0 bytes or more than capacity - 8.
int deviceRead(UsbInterface* intf, unsigned char* buffer, int capacity);
// Allocates the response's buffer (2 when that fails) and reads into it.
int deviceRead(UsbInterface* intf, DeviceRecv& recv);

// One exchange: send cmd, read and validate the answer into recv.
int DeviceIO(UsbInterface* intf, const DeviceCmd* cmd, DeviceRecv* recv);

}  // namespace qp40::status
