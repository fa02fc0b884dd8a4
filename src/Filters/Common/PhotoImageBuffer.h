// The filter's per-print picture store: turns a raster page into a processed
// picture, splits pictures into the printer's Y, M and C planes per layout
// slot, and writes the three plane frames of one print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ColorTransform.h"
#include "DeviceMediaBufferInfo.h"
#include "ImgLib.h"
#include "Parallel.h"

class DeviceEntry;

// The last steps of a picture, sharpen and saturation, with the settings
// they take: run apart from the others (ColorProcess's finishLater), they
// need nothing else of the picture buffer.
struct PictureFinish {
    int32_t sharpness = 0;
    int32_t saturation = 0;  // the level the saturation applies
    int threads = 1;
    // Runs both on picture in place (row bands on `threads` threads).
    void Apply(_tagBITMAPHANDLE* picture) const;
    // Starts them as a pass of row bands with up to `helpers` threads at
    // once; the caller may do other work before it joins the pass with
    // Finish(). Null for a null picture.
    std::unique_ptr<BandPass> Start(_tagBITMAPHANDLE* picture, int helpers) const;
};

class PhotoImageBuffer {
  public:
    static constexpr int kSlots = 3;
    static constexpr int kPlanes = 3;  // 0 = Y, 1 = M, 2 = C

    PhotoImageBuffer();
    virtual ~PhotoImageBuffer();
    PhotoImageBuffer(const PhotoImageBuffer&) = delete;
    PhotoImageBuffer& operator=(const PhotoImageBuffer&) = delete;

    // Keeps a copy of the job's single-picture medium. Always 0.
    int Alloc(DeviceMediaBufferInfo info);
    // Releases the planes of every slot. Always 0.
    int Clear();
    int Free();

    // Takes ownership of the page buffer (a heap block from malloc,
    // GlobalAlloc or AllocPictureBlock: 24-bit, rows bottom-up, padded to 4
    // bytes) and returns a new processed picture that the caller releases
    // with ReleasePicture. Null when memory ran out: the page is then skipped.
    // columnsHalved: the reader already halved a 600 x 600 dpi page's columns
    // exactly as the resolution fit does (see
    // DeviceEntry::HalvesColumnsWhileReading), so the fit is not done again.
    // finishLater: the sharpen and the saturation are left out and described
    // there, for the caller to apply (on another thread, while it reads the
    // next page); the picture is then finished only after that.
    _tagBITMAPHANDLE* ColorProcess(void* data, long width, long height, int slot,
                                   bool columnsHalved = false,
                                   PictureFinish* finishLater = nullptr);

    // Fills slot's three planes from picture; the caller keeps the picture.
    void SetImageData(int slot, _tagBITMAPHANDLE* picture);

    // Writes the Y, M and C frames of one print through entry. 0 when all
    // three were handed over, 3 otherwise (also when the frame buffer could
    // not be allocated).
    int Send(DeviceEntry* entry, const DeviceMediaBufferInfo* info);

    DeviceMediaBufferInfo mediaInfo;
    _tagBITMAPHANDLE planes[kSlots][kPlanes];

    // Settings, copied from the device before every page.
    int64_t resolution = 300;
    int64_t resolutionMode = 0;
    bool paperRotate = false;
    bool border = true;
    bool icm = false;
    int32_t sharpness = 0;
    bool colorAdjustment = false;
    int32_t gamma[3] = {0, 0, 0};
    int32_t intensity[3] = {0, 0, 0};
    int32_t contrast[3] = {0, 0, 0};
    int32_t saturation = 0;
    std::string iccProfile;
    // Threads for the per-pixel steps of one page (row bands); 1 keeps
    // every step on the calling thread. The bytes are the same either way.
    int threads = 1;

  private:
    bool Rotate(unsigned char*& data, long& width, long& height);
    void FitResolution(_tagBITMAPHANDLE& picture);
    void Resample(_tagBITMAPHANDLE& picture, int32_t newWidth, int32_t newHeight);

    // The plane frame, kept between prints so every print does not map a
    // fresh block of several megabytes.
    unsigned char* frame_ = nullptr;
    IccTransformCache icc_;
    size_t frameCapacity_ = 0;
};

// A heap block for picture-sized data, released with GlobalFree (or free):
// GlobalAlloc's, so a block a page or print freed serves the next one, and
// large blocks are huge pages.
void* AllocPictureBlock(size_t size);

// Releases a picture returned by ColorProcess: its pixels, then the handle.
void ReleasePicture(_tagBITMAPHANDLE* picture);

// Plane parameter names, indexed by plane.
extern const char* const gPlaneName[PhotoImageBuffer::kPlanes];
