// The printer's IEEE-1284 device ID (USB printer class GET_DEVICE_ID) and the
// model name in it.
#pragma once

#include <string>
#include <string_view>

#include "Usb.h"

namespace qp40::status {

// Fetches the device ID text (without its two length bytes). False when the
// request fails or the printer reports no ID.
bool GetDeviceIdString(platform::UsbInterface* intf, std::string* deviceId);

// The model from the first field keyed "MDL:" or "MODEL:" (any letter case).
// A field that starts right with the key gives the rest trimmed at both ends;
// one with white space before the key keeps white space after the colon.
// False when no field gives a non-empty model.
bool ModelFromDeviceId(const std::string& deviceId, std::string* model);

// Text the printer sent (model, serial, firmware, media values) made fit for
// one line of the formats it goes into - CUPS's backend messages and the
// information files' KEY="value" lines: control characters, quotes and
// backslashes each become a space, so it can neither end a line nor a value.
std::string PlainDeviceText(std::string_view text);

// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t maxBytes);

}  // namespace qp40::status
