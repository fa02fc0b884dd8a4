/*
 * Reads a printer's IEEE 1284 device ID over USB, finds its model field, and prepares device text
 * for showing. GetDeviceIdString asks once with a fixed buffer and asks again when the big-endian
 * length prefix announces more. It then strips the two prefix bytes. ModelFromDeviceId walks the
 * ';'-separated fields, while PlainDeviceText and CutUtf8 replace unsafe characters and shorten
 * text without splitting a UTF-8 character.
 */
#include "DeviceId.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <vector>

namespace qp40::status {

namespace {

constexpr int kFirstRequestSize = 256;

// The high byte comes first: bytes 01 2C give 300.
int BigEndian16(const unsigned char* p) {
    return (p[0] << 8) | p[1];
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b])) ++b;
    while (e > b && IsSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool StartsWithNoCase(const std::string& s, const char* key, size_t keyLen) {
    return s.size() >= keyLen && strncasecmp(s.c_str(), key, keyLen) == 0;
}

}  // namespace

// A first request of 256 bytes covers every usual ID; a longer one is asked
// for again with a buffer of the announced size.
bool GetDeviceIdString(platform::UsbInterface* intf, std::string* deviceId) {
    if (intf == nullptr || deviceId == nullptr) return false;
    std::vector<unsigned char> buffer(kFirstRequestSize);
    int received = 0;
    if (intf->GetDeviceId(buffer.data(), kFirstRequestSize, &received) !=
            platform::UsbResult::kOk ||
        received < 2)
        return false;
    // The announced length counts its own two bytes, so under 3 leaves no text.
    int announced = BigEndian16(buffer.data());
    if (announced < 3) return false;
    if (announced >= 255) {
        // For example, an announced 300 sizes the buffer to 300 bytes and asks again, and the
        // prefix is then read afresh from the new answer.
        buffer.assign(static_cast<size_t>(announced), 0);
        received = 0;
        if (intf->GetDeviceId(buffer.data(), announced, &received) != platform::UsbResult::kOk ||
            received < 2)
            return false;
        announced = BigEndian16(buffer.data());
    }
    // Never read past what arrived, whatever the length field claims.
    const int end = std::min(announced, std::min(received, static_cast<int>(buffer.size())));
    // An end of 2 means only the length prefix arrived.
    if (end <= 2) return false;
    deviceId->assign(reinterpret_cast<const char*>(buffer.data()) + 2,
                     static_cast<size_t>(end - 2));
    return true;
}

bool ModelFromDeviceId(const std::string& deviceId, std::string* model) {
    static constexpr const char* kKeys[] = {"MDL:", "MODEL:"};
    size_t start = 0;
    // The <= lets the loop visit the text after the last ';'. An empty ID gives one empty field.
    while (start <= deviceId.size()) {
        size_t end = deviceId.find(';', start);
        if (end == std::string::npos) end = deviceId.size();
        const std::string field = deviceId.substr(start, end - start);
        const std::string trimmed = Trim(field);
        for (const char* key : kKeys) {
            const size_t keyLen = std::char_traits<char>::length(key);
            // Keys match without regard to case, and the first field with a non-empty value wins,
            // checking MDL: before MODEL: within a field.
            if (!StartsWithNoCase(trimmed, key, keyLen)) continue;
            const std::string value = StartsWithNoCase(field, key, keyLen)
                                          ? Trim(field.substr(keyLen))
                                          : trimmed.substr(keyLen);
            // An empty value such as "MDL:;" is passed over, so a later field can still match.
            if (value.empty()) continue;
            if (model != nullptr) *model = value;
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string PlainDeviceText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // The length is kept, so each replaced byte becomes exactly one space: a"b becomes a b.
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\\') c = ' ';
    }
    return out;
}

std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t n = maxBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

}  // namespace qp40::status
