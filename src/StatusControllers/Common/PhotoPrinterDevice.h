// The printer queries of the status daemon: one function per value, each one
// exchange over the printer's claimed interface, and the table that turns a
// printer status into the message code the status window shows.
//
// Text queries return the length of the answer text now in dest (0 included)
// or -1 on failure; dest is empty after a failure. An answer text that does
// not fit in destSize - 1 bytes is refused (-1) rather than cut: a cut
// counter or medium code would be wrong data that looks right.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Usb.h"

namespace qp40::status {

using platform::UsbInterface;

// Size of the answer buffers of the daemon and the information file.
inline constexpr size_t kAnswerSize = 64;
// GetStatus's answer when the printer could not be asked.
inline constexpr int32_t kStatusFailure = INT32_MIN;
// The status the information file shows for a printer that did not answer.
inline constexpr int kStatusOffline = 99999;

int32_t GetStatus(UsbInterface* intf);
int64_t GetTotalCount(UsbInterface* intf, char* dest, size_t destSize = kAnswerSize);
int64_t GetFirmVersion(UsbInterface* intf, char* dest, size_t destSize = kAnswerSize);
int64_t GetMediaSize(UsbInterface* intf, char* dest, size_t destSize = kAnswerSize);
int64_t GetMediaInitial(UsbInterface* intf, char* dest, size_t destSize = kAnswerSize);
int64_t GetMediaRemain(UsbInterface* intf, char* dest, size_t destSize = kAnswerSize);
int64_t GetMediaRemainHalf(UsbInterface* intf, char* dest, size_t destSize = kAnswerSize);
int64_t GetMediaClass(UsbInterface* intf, char* dest, size_t destSize = kAnswerSize);

// The serial number with every space written as "%20" - the form used in
// file names and device URIs. An answer that is not UTF-8, or whose escaped
// form does not fit in destSize - 1 bytes, is a failed query.
int64_t GetSerialNo(UsbInterface* intf, char* dest, size_t destSize = kAnswerSize);

// The message code of a status, or -1 when the table has none.
int GetMessage(int status);

}  // namespace qp40::status
