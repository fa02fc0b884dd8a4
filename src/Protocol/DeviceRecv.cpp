#include "DeviceRecv.h"

#include <cstdlib>
#include <cstring>

DeviceRecv::DeviceRecv(int length, const char* echo) : dataLength(length) {
    expectedEcho[0] = '\0';
    if (echo != nullptr) {
        const size_t n = strnlen(echo, sizeof expectedEcho - 1);
        std::memcpy(expectedEcho, echo, n);
        expectedEcho[n] = '\0';
    }
}

int DeviceRecv::GetBufferLength() const {
    if (dataLength == kVariableAnswer) return kVariableWindow;
    // Lengths that would overflow the window are treated like "no answer":
    // no real query expects more than a few bytes.
    if (dataLength > 0 && dataLength <= INT32_MAX - kResponseHeaderSize - 2)
        return dataLength + kResponseHeaderSize;
    return 0;
}

int DeviceRecv::Alloc() {
    Free();
    const int window = GetBufferLength();
    if (window == 0) return kProtoOk;
    buffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(window) + 2, 1));
    return buffer == nullptr ? kProtoNoMemory : kProtoOk;
}

int DeviceRecv::Free() {
    std::free(buffer);
    buffer = nullptr;
    return kProtoOk;
}

size_t DeviceRecv::EchoLength() const { return strnlen(expectedEcho, sizeof expectedEcho); }

namespace {
// Whether byte value c occurs among the first n bytes of p.
bool Contains(const unsigned char* p, size_t n, unsigned char c) {
    return std::memchr(p, c, n) != nullptr;
}
}  // namespace

int DeviceRecv::CheckData() const {
    const int window = GetBufferLength();
    if (buffer == nullptr || window == 0) return kProtoInvalid;
    bool terminatorTest = true;
    if (dataLength != kVariableAnswer) {
        const int h = _TextToInt(reinterpret_cast<const char*>(buffer), kResponseHeaderSize);
        if (h != dataLength) {
            // A header that disagrees is accepted when the answer is short:
            // the zero fill then supplies a NUL within the window.
            if (!Contains(buffer, static_cast<size_t>(window), 0)) return kProtoInvalid;
            terminatorTest = false;
        }
    }
    if (terminatorTest && !Contains(buffer, static_cast<size_t>(window), '\r') &&
        !Contains(buffer, static_cast<size_t>(window), 0))
        return kProtoInvalid;

    const size_t echoLen = EchoLength();
    if (echoLen == 0) return kProtoOk;
    // The echo must lie within the buffer (window plus its two spare bytes).
    if (kResponseHeaderSize + echoLen > static_cast<size_t>(window) + 2) return kProtoInvalid;
    return std::memcmp(buffer + kResponseHeaderSize, expectedEcho, echoLen) == 0 ? kProtoOk
                                                                                 : kProtoInvalid;
}

int DeviceRecv::GetEffectiveDataAsString(char* dest, size_t destSize) const {
    if (dest == nullptr || destSize == 0) return kProtoInvalid;
    dest[0] = '\0';
    const int window = GetBufferLength();
    if (window == 0 || buffer == nullptr) return kProtoOk;

    const auto* w = buffer;
    const auto* cr = static_cast<const unsigned char*>(std::memchr(w, '\r', window));
    const auto* nul = static_cast<const unsigned char*>(std::memchr(w, 0, window));
    const size_t end = cr ? static_cast<size_t>(cr - w)
                          : nul ? static_cast<size_t>(nul - w) : static_cast<size_t>(window);
    const size_t start = kResponseHeaderSize + EchoLength();
    if (end <= start) return kProtoOk;

    size_t n = end - start;
    if (n > destSize - 1) n = destSize - 1;
    std::memcpy(dest, w + start, n);
    dest[n] = '\0';
    return kProtoOk;
}
