// Pictures, owning handles and comparisons shared by the image library tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImgLib.h"
#include "ImgLibReference.h"

namespace qp40::imglib::testing {

using reference::Picture;

// Uniform noise in every sample (padding bytes too, to catch reads of them).
Picture NoisePicture(int32_t w, int32_t h, uint32_t seed);
// Smooth gradients plus a little noise, like a photograph.
Picture PhotoPicture(int32_t w, int32_t h, uint32_t seed);
// Hard 0 / 255 steps in a checkerboard of the given cell size, per sample
// shifted so that channels differ.
Picture StepPicture(int32_t w, int32_t h, int32_t cell);
// Every sample the same value.
Picture FlatPicture(int32_t w, int32_t h, uint8_t value);

// A 24-bit handle owning a heap copy of a picture (hMemory set), released at
// the end of the scope.
class OwnedBitmap {
  public:
    explicit OwnedBitmap(const Picture& picture, int32_t order = 1);
    ~OwnedBitmap() { IL_FreeBitmap(&handle_); }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;
    _tagBITMAPHANDLE* get() { return &handle_; }
    _tagBITMAPHANDLE* operator->() { return &handle_; }

  private:
    _tagBITMAPHANDLE handle_{};
};

// The samples of a 24-bit handle as a picture (padding bytes zeroed).
Picture ToPicture(const _tagBITMAPHANDLE& bitmap);

// Empty string when every sample matches; otherwise where the first mismatch is.
std::string CompareSamples(const Picture& expected, const _tagBITMAPHANDLE& actual);

// An allocator for SetAllocFunction that fails from the n-th call on
// (counting from 0), for driving out-of-memory paths.
class FailingAllocator {
  public:
    explicit FailingAllocator(int failFrom);
    ~FailingAllocator();
    int calls() const;

  private:
    AllocFunction previous_;
};

}  // namespace qp40::imglib::testing
