// The decoder for a file, chosen by its first bytes.
#include <cstring>

#include "Decode.h"

namespace qp40::photo {

/*
 * 'SniffFormat()' - The format from the magic bytes.
 */
PhotoFormat SniffFormat(const uint8_t* data, size_t size) {
    // The JPEG start-of-image marker followed by the first byte of the next marker.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return PhotoFormat::kJpeg;
    // The fixed 8-byte PNG signature.
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return PhotoFormat::kPng;
    // An ISO base media file whose first box is ftyp. Only the major brand at bytes 8 to 11 is
    // compared, and the compatible brands are not read.
    if (size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0) {
        static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                              "mif1", "msf1", "avif"};
        for (const char* brand : kBrands) {
            if (std::memcmp(data + 8, brand, 4) == 0) return PhotoFormat::kHeif;
        }
    }
    return PhotoFormat::kUnknown;
}

// Only the JPEG decoder receives the hint. Input that matches no signature, including input
// shorter than 3 bytes, returns an error without being decoded.
PhotoError DecodePhoto(const uint8_t* data, size_t size, const DecodeHint& hint, DecodedPhoto& photo) {
    switch (SniffFormat(data, size)) {
        case PhotoFormat::kJpeg: return DecodeJpeg(data, size, hint, photo);
        case PhotoFormat::kPng: return DecodePng(data, size, photo);
        case PhotoFormat::kHeif: return DecodeHeif(data, size, photo);
        default: return PhotoError{"not a JPEG, PNG or HEIF file"};
    }
}

}  // namespace qp40::photo
