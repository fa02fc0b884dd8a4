// The ICC colour transform of the photo pipeline: sRGB to the printer's
// profile, 8-bit RGB on both sides, on LittleCMS 2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "IccLut.h"

// An opaque transform, owned by the caller until releaseTransform.
using ColorTransformRef = void*;

// Builds the two-step transform sRGB -> the profile file at path, each step
// with the rendering intent of its own profile's header; its tables come
// from the cache when root has made them for this profile. Null when the path
// is not a regular file, is not a usable profile, or its colour space does
// not have three components.
ColorTransformRef get_colord_transform_func(const char* path);

// Converts width x height pixels (red, green, blue, 8 bits each) row by row
// with the given row sizes. src may equal dst. Disjoint row ranges of one
// transform may be converted from several threads at once. With after, the
// byte at position p of each converted pixel then becomes after[p][byte]
// (the page's tone tables, applied in the same pass).
void ConvertRGB8(ColorTransformRef transform, const void* src, int64_t srcRowBytes, void* dst,
                 int64_t dstRowBytes, int32_t width, int32_t height,
                 const uint8_t (*after)[256] = nullptr);

// The exact tables the transform converts with, or null when it converts
// through LittleCMS (the same bytes either way; QP40_ICC_TABLES=0 in the
// environment asks for LittleCMS).
const qp40::icc::Rgb8Lut* ExactTablesOf(ColorTransformRef transform);

// True when the tables came from the cache of tables (IccTableCache.h)
// rather than from setting up LittleCMS's transform.
bool TablesFromCache(ColorTransformRef transform);

// The exact tables of the sRGB -> profile transform, compared with
// LittleCMS's pipeline on every one of the 2^24 colours; nothing when the
// profile is unusable or its transform is not one the tables reproduce.
// For the cache tool: it takes about a second.
std::optional<qp40::icc::Rgb8Lut> VerifiedTablesOfProfile(const char* path);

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
