// The IEEE-1284 device ID: the GET_DEVICE_ID answer (a two-byte length that
// may lie, a short or long transfer, a second request for a long ID) and
// the model taken from it. The model, made plain and cut as the daemon and
// the backend keep it, must be valid for one line and fit its field.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DeviceId.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp40::fuzz::Input script(data, size);
    qp40::fuzz::ScriptedInterface intf(script);
    std::string deviceId;
    if (!qp40::status::GetDeviceIdString(&intf, &deviceId)) deviceId = script.Rest();
    std::string model;
    if (qp40::status::ModelFromDeviceId(deviceId, &model)) {
        if (model.empty()) std::abort();
        const std::string kept = qp40::status::CutUtf8(qp40::status::PlainDeviceText(model), 127);
        if (kept.size() > 127) std::abort();
        for (const char c : kept)
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || c == 0x7F)
                std::abort();
    }
    return 0;
}
