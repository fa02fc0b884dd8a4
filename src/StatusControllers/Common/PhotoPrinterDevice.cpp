/*
 * Turns the printer's status, counter, firmware, media and serial queries into command and answer
 * exchanges over a claimed USB interface. Each query builds a DeviceCmd, receives into a
 * DeviceRecv through DeviceIO, and frees both whatever the outcome. Text answers pass through
 * QueryText into a window-sized buffer and are copied out only when they fit. The status is parsed
 * as a decimal number, and GetMessage maps it to the status window's message code through a fixed
 * table.
 */
#include "PhotoPrinterDevice.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "DeviceCmd.h"
#include "DeviceRecv.h"
#include "PhotoPrinterIF.h"

namespace qp40::status {

namespace {

struct MessageEntry {
    int status;
    int message;
};

// Printer status -> message code shown by the status window.
constexpr MessageEntry gMessageTable_QP40[] = {
    {0, 1},      {1, 2},      {500, 3},    {510, 4},    {900, 5},    {1000, 100}, {1010, 101},
    {1100, 102}, {1200, 103}, {1300, 104}, {1400, 105}, {1500, 106}, {1600, 107}, {2000, 200},
    {2100, 201}, {2200, 202}, {2300, 203}, {2400, 204}, {2500, 205}, {2600, 206}, {2610, 207},
    {2700, 208}, {2800, 209}, {3000, 210}, {99999, 6},
};

// The whole answer text of one INFO-style query, up to the protocol's window.
// Returns false when the exchange failed.
bool QueryText(UsbInterface* intf, const char* command, const char* parameter,
               char (&text)[kVariableWindow + 1]) {
    // The command and the answer buffer are freed on every path, whether the exchange succeeds or
    // not.
    DeviceCmd cmd;
    cmd.MakeCmd(command, parameter, -1, nullptr);
    DeviceRecv recv(kVariableAnswer, nullptr);
    // Both the exchange and the extraction into text must succeed; text is sized so the whole
    // window plus its terminator fits.
    bool ok = DeviceIO(intf, &cmd, &recv) == kProtoOk &&
              recv.GetEffectiveDataAsString(text, sizeof text) == kProtoOk;
    recv.Free();
    cmd.Free();
    return ok;
}

int64_t TextQuery(UsbInterface* intf, const char* parameter, char* dest, size_t destSize,
                  const char* command = "INFO") {
    if (intf == nullptr || dest == nullptr || destSize == 0) return -1;
    // dest is emptied first, so a caller that ignores -1 still reads an empty string.
    dest[0] = '\0';
    char text[kVariableWindow + 1];
    if (!QueryText(intf, command, parameter, text)) return -1;
    const size_t n = std::strlen(text);
    // No truncation: an answer that leaves no room for its terminator fails. With destSize 16, a
    // 16-byte answer gives -1 and a 15-byte one returns 15.
    if (n >= destSize) return -1;
    std::memcpy(dest, text, n + 1);
    return static_cast<int64_t>(n);
}

// Strict UTF-8 check: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const unsigned char* s, size_t n) {
    // ASCII steps one byte. Lead bytes 110xxxxx, 1110xxxx and 11110xxx start sequences with one,
    // two or three continuation bytes. Any other lead byte, including a stray continuation byte,
    // fails.
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t more;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= n) return false;  // sequence cut off by the end
        for (size_t k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // The smallest code point each length may encode: C3 A9 decodes to 0xE9 and passes, while
        // C0 80 decodes to 0, below 0x80, and is rejected as overlong.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

int32_t GetStatus(UsbInterface* intf) {
    // A null interface or a failed exchange gives kStatusFailure, which QueryInfoValues writes as
    // offline.
    if (intf == nullptr) return kStatusFailure;
    DeviceCmd cmd;
    cmd.MakeCmd("STATUS", nullptr, -1, nullptr);
    DeviceRecv recv(8, nullptr);
    int32_t status = kStatusFailure;
    if (DeviceIO(intf, &cmd, &recv) == kProtoOk) {
        // The body is at most 8 bytes followed by the zero fill, so the
        // conversion stops inside the buffer and cannot overflow an int.
        status = static_cast<int32_t>(std::strtol(
            reinterpret_cast<const char*>(recv.buffer) + kResponseHeaderSize, nullptr, 10));
    }
    recv.Free();
    cmd.Free();
    return status;
}

int64_t GetTotalCount(UsbInterface* intf, char* dest, size_t destSize) {
    // The counter uses the MNT_RD command; every other text query here uses INFO.
    return TextQuery(intf, "COUNTER_LIFE", dest, destSize, "MNT_RD");
}
int64_t GetFirmVersion(UsbInterface* intf, char* dest, size_t destSize) {
    return TextQuery(intf, "FVER", dest, destSize);
}
int64_t GetMediaSize(UsbInterface* intf, char* dest, size_t destSize) {
    return TextQuery(intf, "MEDIA", dest, destSize);
}
int64_t GetMediaInitial(UsbInterface* intf, char* dest, size_t destSize) {
    return TextQuery(intf, "MQTY_DEFAULT", dest, destSize);
}
int64_t GetMediaRemain(UsbInterface* intf, char* dest, size_t destSize) {
    return TextQuery(intf, "MQTY", dest, destSize);
}
int64_t GetMediaRemainHalf(UsbInterface* intf, char* dest, size_t destSize) {
    return TextQuery(intf, "RQTY", dest, destSize);
}
int64_t GetMediaClass(UsbInterface* intf, char* dest, size_t destSize) {
    return TextQuery(intf, "MEDIA_CLASS_RFID", dest, destSize);
}

int64_t GetSerialNo(UsbInterface* intf, char* dest, size_t destSize) {
    if (intf == nullptr || dest == nullptr || destSize == 0) return -1;
    dest[0] = '\0';
    char text[kVariableWindow + 1];
    if (!QueryText(intf, "INFO", "SERIAL_NUMBER", text)) return -1;
    const size_t n = std::strlen(text);
    // An answer that is not strict UTF-8 is no serial.
    if (!IsUtf8(reinterpret_cast<const unsigned char*>(text), n)) return -1;
    std::string escaped;
    for (size_t i = 0; i < n; ++i) {
        // Only spaces are escaped: "AB 12" becomes "AB%2012", seven bytes that need destSize 8.
        // Other characters pass through, and IsSafeSerial later decides whether the result may
        // name files.
        if (text[i] == ' ')
            escaped += "%20";
        else
            escaped += text[i];
    }
    // A serial too long once escaped fails instead of being cut.
    if (escaped.size() >= destSize) return -1;
    std::memcpy(dest, escaped.c_str(), escaped.size() + 1);
    return static_cast<int64_t>(escaped.size());
}

int GetMessage(int status) {
    // The first matching entry wins; any status the table lacks gives -1.
    for (const auto& entry : gMessageTable_QP40)
        if (entry.status == status) return entry.message;
    return -1;
}

}  // namespace qp40::status
