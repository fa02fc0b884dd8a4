// The EXIF orientation tag, read from the TIFF structure of an EXIF block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp40::photo {

// Orientation (1 to 8) in EXIF data: a TIFF header, or one behind JPEG's
// "Exif\0\0" prefix. Malformed or absent data gives 1 (upright) and a
// debug line; nothing is read outside data[0, size).
int ExifOrientation(const uint8_t* data, size_t size);

}  // namespace qp40::photo
