/*
 * Finds the orientation tag in an EXIF block. It drops an optional "Exif\0\0" prefix, checks the
 * TIFF byte-order mark and the number 42, then scans IFD0's 12-byte entries; Read builds each
 * field in the block's byte order. Malformed data returns 1 with a debug line.
 */
#include "Exif.h"

#include <cstring>

#include "PhotoImage.h"

namespace qp40::photo {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
// An entry is tag (2), type (2), count (4), value (4); a SHORT value sits in the value field's
// first two bytes, read at offset 8.
constexpr size_t kEntryBytes = 12;

// Reads 16 or 32 bits in the block's byte order.
uint32_t Read(const uint8_t* p, int bytes, bool bigEndian) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        // Example: the bytes 0x01 0x12 give 0x0112 big-endian and 0x1201 little-endian.
        const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        v |= static_cast<uint32_t>(p[i]) << shift;
    }
    return v;
}

}  // namespace

/*
 * 'ExifOrientation()' - Walk IFD0 for tag 0x0112.
 *
 * Only the first IFD is read: the orientation of the main picture lives
 * there. Every offset is checked against the block before it is followed.
 */
int ExifOrientation(const uint8_t* data, size_t size) {
    if (data == nullptr) return 1;
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    if (size < 8) {
        DebugLine("EXIF block too short (%zu bytes), ignored", size);
        return 1;
    }
    bool big;
    if (data[0] == 'M' && data[1] == 'M') {
        big = true;
    } else if (data[0] == 'I' && data[1] == 'I') {
        big = false;
    } else {
        DebugLine("EXIF block without a TIFF byte order, ignored");
        return 1;
    }
    if (Read(data + 2, 2, big) != 42) {
        DebugLine("EXIF block without the TIFF mark, ignored");
        return 1;
    }
    // Held in 64 bits so ifd + 2, and each entry's end below, cannot wrap for an offset near
    // 0xFFFFFFFF.
    const uint64_t ifd = Read(data + 4, 4, big);
    if (ifd + 2 > size) {
        DebugLine("EXIF IFD0 offset %llu past the block, ignored",
                  static_cast<unsigned long long>(ifd));
        return 1;
    }
    const uint32_t count = Read(data + ifd, 2, big);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = ifd + 2 + uint64_t{i} * kEntryBytes;
        // Checked before each entry is read, so a count larger than the block holds stops here.
        if (at + kEntryBytes > size) {
            DebugLine("EXIF IFD0 entry %u past the block, ignored", i);
            return 1;
        }
        if (Read(data + at, 2, big) != kOrientationTag) continue;
        const uint32_t type = Read(data + at + 2, 2, big);
        const uint32_t value = Read(data + at + 8, 2, big);
        if (type != kShortType || value < 1 || value > 8) {
            DebugLine("EXIF orientation of type %u value %u, ignored", type, value);
            return 1;
        }
        return static_cast<int>(value);
    }
    return 1;
}

}  // namespace qp40::photo
