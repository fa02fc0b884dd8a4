// Geometry of one medium layout: one row of a model's media table plus the
// output sizes derived from it for the job's resolution.
#pragma once

#include <cstdint>

// One row of a model's media table. Dots are printer pixels at tableDpi.
struct MediaTableRow {
    int32_t mediaId = -1;  // -1: no medium selected
    int32_t printerMediaCode = 0;
    double widthInch = 0;
    double lengthInch = 0;
    int32_t tableDpi = 0;
    int32_t paperWidthDots = 0;
    int32_t paperLengthDots = 0;  // all pictures and gaps of a multi-picture sheet
    int32_t borderWidthDots = 0;
    int32_t borderLengthDots = 0;
    int32_t pictureGapDots = 0;
    int32_t pictureWidthDots = 0;
    int32_t pictureLengthDots = 0;
    int32_t pictureCount = 0;
    bool canCut2Inch = false;
    double minFirmware = 0;

    bool operator==(const MediaTableRow&) const = default;
};

// The row and what UpdateMediaInfo derives from it. A plain value: copied whole.
struct DeviceMediaBufferInfo : MediaTableRow {
    int32_t headWidthDots = 0;  // width of a plane line
    int64_t dpiX = 0;           // always 300
    int64_t dpiY = 0;           // 300 or 600
    int32_t paperWidth = 0;
    int32_t paperLength = 0;  // lines of each plane
    int32_t pictureWidth = 0;
    int32_t pictureLength = 0;
    int32_t pictureGap = 0;
    int32_t pictureNum = 0;

    bool operator==(const DeviceMediaBufferInfo&) const = default;
};

// One row of a model's overcoat table.
struct OvercoatInfo {
    int32_t finishId = -1;
    int32_t printerValue = 0;
    int64_t flag = 0;  // copied with the row, not interpreted
    double minFirmware = 0;
};
