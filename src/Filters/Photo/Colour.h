// The photo's colours to sRGB: its embedded profile through LittleCMS, or
// the conventions for untagged files.
#pragma once

#include "PhotoImage.h"

namespace qp40::photo {

// Converts the decoded samples to 8-bit sRGB and releases them. A usable
// embedded profile (its colour space matching the samples) is converted
// with LittleCMS, relative colorimetric intent; without one RGB is taken as
// sRGB, grey as sRGB grey, and CMYK by the plain complement
// (R = (255 - C) (255 - K) / 255). A malformed profile is ignored with a
// debug line.
void ToSrgb(DecodedPhoto& photo, RgbImage& out);

}  // namespace qp40::photo
