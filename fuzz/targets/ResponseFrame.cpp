// What comes back from the printer: the response frame (eight length digits,
// an echo, the answer text up to its carriage return) and the transport's
// reads (header digits, announced lengths, short and failed reads). The
// input scripts the bulk IN pipe (see ScriptedInterface); the daemon's
// queries run over it in the order the information file asks them, and
// every answer must come out as a NUL-terminated text within its buffer.
// The tail of the input is also checked as one frame on its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DeviceRecv.h"
#include "FuzzSupport.h"
#include "InfoFile.h"
#include "PhotoPrinterDevice.h"
#include "PhotoPrinterIF.h"

namespace {

using namespace qp40::status;

// An answer within its buffer and ended by a NUL, or empty after a failure.
void CheckAnswer(int64_t result, const char* dest, size_t destSize) {
    const void* end = std::memchr(dest, '\0', destSize);
    if (end == nullptr) std::abort();
    const auto length = static_cast<int64_t>(static_cast<const char*>(end) - dest);
    if (result == -1 ? length != 0 : result != length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp40::fuzz::Input script(data, size);
    // The first byte picks a small answer buffer now and then.
    const size_t destSize = (script.Byte() & 1) ? 8 : kAnswerSize;
    qp40::fuzz::ScriptedInterface intf(script);

    char dest[kAnswerSize];
    using Query = int64_t (*)(UsbInterface*, char*, size_t);
    for (Query query : {static_cast<Query>(GetSerialNo), static_cast<Query>(GetTotalCount),
                        static_cast<Query>(GetFirmVersion), static_cast<Query>(GetMediaSize),
                        static_cast<Query>(GetMediaInitial), static_cast<Query>(GetMediaRemain),
                        static_cast<Query>(GetMediaRemainHalf),
                        static_cast<Query>(GetMediaClass)}) {
        std::memset(dest, 'x', sizeof dest);
        CheckAnswer(query(&intf, dest, destSize), dest, destSize);
        GetStatus(&intf);
    }

    // The information file's values from what is left, then one raw frame.
    const std::string text =
        ComposeInfoText(QueryInfoValues(&intf, "QP-40", "QP4%200012", kMarkerTcUtil));
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 && text[i] != '\n') std::abort();

    const std::string frame = script.Rest();
    for (const int length : {kVariableAnswer, 16}) {
        DeviceRecv recv(length, length == 16 ? "SERIAL_NUMBER" : nullptr);
        if (recv.Alloc() != 0) continue;
        const size_t window = static_cast<size_t>(recv.GetBufferLength());
        std::memcpy(recv.buffer, frame.data(), std::min(window, frame.size()));
        if (recv.CheckData() == 0) {
            char answer[kAnswerSize];
            recv.GetEffectiveDataAsString(answer, sizeof answer);
            if (std::memchr(answer, '\0', sizeof answer) == nullptr) std::abort();
        }
    }
    return 0;
}
