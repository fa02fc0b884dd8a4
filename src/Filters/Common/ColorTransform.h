// The ICC colour transform of the photo pipeline: sRGB to the printer's
// profile, 8-bit RGB on both sides, on LittleCMS 2.
#pragma once

#include <cstdint>
#include <string>

namespace qp40::icc {
struct Rgb8Lut;
}

// An opaque transform, owned by the caller until releaseTransform.
using ColorTransformRef = void*;

// Builds the two-step transform sRGB -> the profile file at path, each step
// with the rendering intent of its own profile's header. Null when the path
// is not a regular file, is not a usable profile, or its colour space does
// not have three components.
ColorTransformRef get_colord_transform_func(const char* path);

// Converts width x height pixels (red, green, blue, 8 bits each) row by row
// with the given row sizes. src may equal dst. Disjoint row ranges of one
// transform may be converted from several threads at once.
void ConvertRGB8(ColorTransformRef transform, const void* src, int64_t srcRowBytes, void* dst,
                 int64_t dstRowBytes, int32_t width, int32_t height);

// The exact tables the transform converts with, or null when it converts
// through LittleCMS (the same bytes either way; QP40_ICC_TABLES=0 in the
// environment asks for LittleCMS).
const qp40::icc::Rgb8Lut* ExactTablesOf(ColorTransformRef transform);

// Releases a transform; null is accepted.
void releaseTransform(ColorTransformRef transform);

// Keeps the transform of one profile file for the pages of a job. Building
// a transform costs about a third of converting a whole picture, so it is
// built again only when the file changes (another file, or the same path
// replaced or rewritten: device, inode, size and modification time are
// compared). The conversion is the same either way.
class IccTransformCache {
  public:
    IccTransformCache() = default;
    ~IccTransformCache();
    IccTransformCache(const IccTransformCache&) = delete;
    IccTransformCache& operator=(const IccTransformCache&) = delete;

    // The transform for path, owned by the cache; null as for
    // get_colord_transform_func.
    ColorTransformRef Get(const char* path);
    void Reset();

  private:
    struct Identity {
        unsigned long long dev = 0, ino = 0;
        long long size = 0, mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const Identity&) const = default;
    };
    std::string path_;
    Identity identity_;
    ColorTransformRef transform_ = nullptr;
};
