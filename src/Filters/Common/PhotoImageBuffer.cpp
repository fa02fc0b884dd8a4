#include "PhotoImageBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ColorTransform.h"
#include "DeviceCmd.h"
#include "Parallel.h"
#include "PhotoPrinterDevice.h"

const char* const gPlaneName[PhotoImageBuffer::kPlanes] = {"YPLANE", "MPLANE", "CPLANE"};

namespace {

constexpr int32_t kStructSize = static_cast<int32_t>(sizeof(_tagBITMAPHANDLE));
constexpr long kBorderStripRows = 1000;
// Fewer rows than this are not worth a thread of their own.
constexpr int64_t kMinBandRows = 64;

// Plane payload: an 8-bit palettised BMP.
constexpr int kBmpFileHeader = 14;
constexpr int kBmpInfoHeader = 40;
constexpr int kBmpPaletteOffset = kBmpFileHeader + kBmpInfoHeader;  // 54
constexpr int kBmpPixelOffset = 1088;  // palette (1024 bytes) and 10 spare bytes
constexpr int kFrameHeader = 32;

int64_t RowBytes24(int64_t width) {
    return ((width * 24 + 31) / 32) * 4;
}

// Wraps a buffer as a 24-bit, blue-first bitmap; with own, the handle takes it over.
bool Wrap24(_tagBITMAPHANDLE& bitmap, unsigned char* data, int64_t width, int64_t height,
            bool own) {
    bitmap = _tagBITMAPHANDLE{};
    if (IL_CreateBitmap(&bitmap, kStructSize, IL_MEMORY_USER, static_cast<int32_t>(width),
                        static_cast<int32_t>(height), 24, IL_ORDER_BGR, nullptr, IL_ROWLAYOUT, data,
                        RowBytes24(width) * height) != IL_OK) {
        return false;
    }
    if (own) bitmap.hMemory = bitmap.pBits;
    return true;
}

// The composed tone tables of the three planes: the library's own tone
// operations applied to one-pixel planes, whose palettes then hold
// contrast(intensity(gamma(v))) for every v. False when memory ran out.
bool ToneTables(bool adjust, const int32_t (&gamma)[3], const int32_t (&intensity)[3],
                const int32_t (&contrast)[3], unsigned char (&tables)[3][256]) {
    unsigned char pixel[4] = {0, 0, 0, 0};
    _tagBITMAPHANDLE one{};
    if (IL_CreateBitmap(&one, kStructSize, IL_MEMORY_USER, 1, 1, 24, IL_ORDER_BGR, nullptr,
                        IL_ROWLAYOUT, pixel, sizeof pixel) != IL_OK) {
        return false;
    }
    _tagBITMAPHANDLE p[3] = {};
    _tagBITMAPHANDLE* planes[3] = {&p[0], &p[1], &p[2]};
    if (IL_ColorSeparateBitmap(&one, planes, kStructSize, 0) != IL_OK) return false;
    for (int i = 0; i < 3; ++i) {
        IL_GammaCorrectBitmap(planes[i], static_cast<uint32_t>(adjust ? gamma[i] : 100));
    }
    for (int i = 0; i < 3; ++i) IL_ChangeBitmapIntensity(planes[i], adjust ? intensity[i] : 0);
    for (int i = 0; i < 3; ++i) IL_ChangeBitmapContrast(planes[i], adjust ? contrast[i] : 0);
    // The merge takes byte s of plane s's palette entry for sample s.
    for (int i = 0; i < 3; ++i) {
        for (int v = 0; v < 256; ++v) tables[i][v] = p[i].pPalette[v * 4 + i];
        IL_FreeBitmap(planes[i]);
    }
    return true;
}

bool IsIdentity(const unsigned char (&tables)[3][256]) {
    for (const auto& t : tables) {
        for (int v = 0; v < 256; ++v) {
            if (t[v] != v) return false;
        }
    }
    return true;
}

}  // namespace

void* AllocPictureBlock(size_t size) {
    return GlobalAlloc(0, size);
}

PhotoImageBuffer::PhotoImageBuffer() : planes{} {}

PhotoImageBuffer::~PhotoImageBuffer() {
    Clear();
    GlobalFree(frame_);
}

int PhotoImageBuffer::Alloc(DeviceMediaBufferInfo info) {
    if (!(mediaInfo == info)) mediaInfo = info;
    return 0;
}

int PhotoImageBuffer::Clear() {
    for (auto& slot : planes) {
        for (auto& plane : slot) IL_FreeBitmap(&plane);
    }
    return 0;
}

int PhotoImageBuffer::Free() {
    return Clear();
}

void ReleasePicture(_tagBITMAPHANDLE* picture) {
    if (picture == nullptr) return;
    IL_FreeBitmap(picture);
    delete picture;
}

/*
 * 'PhotoImageBuffer::Rotate()' - Turn the page a quarter turn.
 *
 * Output pixel (r, c) = input pixel (height - 1 - c, r); with rows stored
 * bottom first this is counter-clockwise. Done in tiles so neither side is
 * walked across a whole column at a time.
 */
bool PhotoImageBuffer::Rotate(unsigned char*& data, long& width, long& height) {
    const int64_t inRow = RowBytes24(width);
    const long outWidth = height;
    const long outHeight = width;
    const int64_t outRow = RowBytes24(outWidth);
    auto* out =
        static_cast<unsigned char*>(AllocPictureBlock(static_cast<size_t>(outRow * outHeight)));
    if (out == nullptr) return false;

    const unsigned char* in = data;
    const long inHeight = height;
    ForEachBand(threads, outHeight, kMinBandRows, [&](int64_t first, int64_t count) {
        constexpr long kTile = 64;
        const long end = static_cast<long>(first + count);
        for (long r0 = static_cast<long>(first); r0 < end; r0 += kTile) {
            const long r1 = std::min(end, r0 + kTile);
            for (long c0 = 0; c0 < outWidth; c0 += kTile) {
                const long c1 = std::min(outWidth, c0 + kTile);
                for (long r = r0; r < r1; ++r) {
                    unsigned char* dst = out + r * outRow + c0 * 3;
                    for (long c = c0; c < c1; ++c, dst += 3) {
                        const unsigned char* src = in + (inHeight - 1 - c) * inRow + r * 3;
                        dst[0] = src[0];
                        dst[1] = src[1];
                        dst[2] = src[2];
                    }
                }
            }
        }
        // Every pixel is written above; only the row padding needs clearing.
        for (long r = static_cast<long>(first); r < end; ++r) {
            std::memset(out + r * outRow + outWidth * 3, 0,
                        static_cast<size_t>(outRow - outWidth * 3));
        }
    });
    GlobalFree(data);
    data = out;
    width = outWidth;
    height = outHeight;
    return true;
}

/*
 * 'PhotoImageBuffer::FitResolution()' - Bring the page to 300-dpi columns.
 */
void PhotoImageBuffer::FitResolution(_tagBITMAPHANDLE& picture) {
    const int32_t w = picture.nWidth;
    const int32_t h = picture.nHeight;
    if (resolutionMode == 1 && paperRotate) {
        Resample(picture, w / 2, h * 2);
    } else if (resolutionMode == 2) {
        Resample(picture, w / 2, h);
    }
}

/*
 * 'PhotoImageBuffer::Resample()' - IL_SizeBitmap, its rows in bands.
 *
 * The picture gets a new block of the new size; when memory runs out it
 * stays as it was, as with IL_SizeBitmap.
 */
void PhotoImageBuffer::Resample(_tagBITMAPHANDLE& picture, int32_t newWidth, int32_t newHeight) {
    const int64_t row = IL_RowBytes(newWidth, 24);
    if (newWidth <= 0 || newHeight <= 0 || row < 0) return;
    auto* out =
        static_cast<unsigned char*>(AllocPictureBlock(static_cast<size_t>(row * newHeight)));
    if (out == nullptr) return;
    std::atomic<bool> failed{false};
    ForEachBand(threads, newHeight, kMinBandRows, [&](int64_t first, int64_t count) {
        if (IL_SizeBitmapRows(&picture, newWidth, newHeight, static_cast<int32_t>(first),
                              static_cast<int32_t>(count), IL_SIZE_BICUBIC,
                              out + first * row) != IL_OK) {
            failed = true;
        }
    });
    _tagBITMAPHANDLE resized;
    if (failed || !Wrap24(resized, out, newWidth, newHeight, true)) {
        GlobalFree(out);
        return;
    }
    resized.nChannelOrder = picture.nChannelOrder;
    IL_FreeBitmap(&picture);
    picture = resized;
}

namespace {

// Rows of the border's canvas in a strip: picture rows resized on their own
// and the canvas rows they fill.
struct BorderStrip {
    long first = 0;  // the strip's first picture row
    long rows = 0;
    int32_t height = 0;  // rows of its resize
    int32_t canvasFirst = 0;
    int32_t canvasRows = 0;  // rows of its resize that fit the canvas
};

/*
 * 'BorderLayout()' - The border's canvas size and strips.
 *
 * The scale keeps the medium's border on the tighter side. Scaling runs in
 * strips of at most 1000 rows so the resize's working rows stay few; each
 * strip is resized on its own. False when there is no scaling: without a
 * medium (zero paper size) or when nothing of the picture would remain.
 */
bool BorderLayout(const MediaTableRow& m, int32_t width, int32_t height, int32_t& w2, int32_t& h2,
                  std::vector<BorderStrip>& strips) {
    if (m.paperWidthDots <= 0 || m.paperLengthDots <= 0) return false;
    const float sw = static_cast<float>(
        static_cast<double>(m.paperWidthDots - 2 * m.borderWidthDots) / m.paperWidthDots);
    const float sl = static_cast<float>(
        static_cast<double>(m.paperLengthDots - 2 * m.borderLengthDots) / m.paperLengthDots);
    const float s = std::min(sw, sl);
    const float fw = static_cast<float>(width) * s;
    const float fh = static_cast<float>(height) * s;
    if (!(fw >= 1.0f && fh >= 1.0f && fw < 1e8f && fh < 1e8f)) return false;
    w2 = static_cast<int32_t>(fw);
    h2 = static_cast<int32_t>(fh);
    for (long start = 0; start < height; start += kBorderStripRows) {
        const long rows = std::min<long>(kBorderStripRows, height - start);
        const float fm = static_cast<float>(rows) * s;
        if (fm >= 1.0f) strips.push_back({start, rows, static_cast<int32_t>(fm), 0, 0});
    }
    return true;
}

// Places the strips one after the other on a canvas of h2 rows, every strip
// resized; never past the canvas, whatever the rounding of the strip
// heights. Returns the rows they fill.
int32_t PlaceStrips(std::vector<BorderStrip>& strips, int32_t h2) {
    int32_t written = 0;
    for (BorderStrip& strip : strips) {
        strip.canvasFirst = written;
        strip.canvasRows = std::max(0, std::min(strip.height, h2 - written));
        written += strip.canvasRows;
    }
    return written;
}

// Rows first .. first + count - 1 of a strip's resize to w2 columns, to `to`.
bool ResizeStripRows(const _tagBITMAPHANDLE& picture, const BorderStrip& strip, int32_t w2,
                     int32_t first, int32_t count, unsigned char* to) {
    _tagBITMAPHANDLE rows;
    return Wrap24(rows, picture.pBits + strip.first * picture.nRowBytes, picture.nWidth, strip.rows,
                  false) &&
           IL_SizeBitmapRows(&rows, w2, strip.height, first, count, IL_SIZE_BICUBIC, to) == IL_OK;
}

// A band of canvas rows: the part of every placed strip in it, white below
// the filled rows. False when a resize found no working memory.
bool BorderRows(const _tagBITMAPHANDLE& picture, const std::vector<BorderStrip>& strips,
                int32_t filled, _tagBITMAPHANDLE& canvas, int64_t first, int64_t count) {
    const int64_t row = canvas.nRowBytes;
    const int64_t end = first + count;
    bool ok = true;
    for (const BorderStrip& strip : strips) {
        const int64_t lo = std::max<int64_t>(first, strip.canvasFirst);
        const int64_t hi = std::min<int64_t>(end, strip.canvasFirst + strip.canvasRows);
        if (lo >= hi) continue;
        ok = ResizeStripRows(picture, strip, canvas.nWidth,
                             static_cast<int32_t>(lo - strip.canvasFirst),
                             static_cast<int32_t>(hi - lo), canvas.pBits + lo * row) &&
             ok;
    }
    const int64_t white = std::max<int64_t>(first, filled);
    if (white < end) {
        std::memset(canvas.pBits + white * row, 255, static_cast<size_t>((end - white) * row));
    }
    return ok;
}

// The border on one thread, strip after strip: a strip that cannot be
// resized (no working memory) is left out and the next one takes its
// place, as when each strip was resized whole.
void BorderStripByStrip(const _tagBITMAPHANDLE& picture, const std::vector<BorderStrip>& strips,
                        _tagBITMAPHANDLE& canvas) {
    const int64_t row = canvas.nRowBytes;
    int32_t written = 0;
    for (const BorderStrip& strip : strips) {
        const int32_t add = std::min(strip.height, canvas.nHeight - written);
        if (add > 0 &&
            ResizeStripRows(picture, strip, canvas.nWidth, 0, add, canvas.pBits + written * row)) {
            written += add;
        }
    }
    std::memset(canvas.pBits + written * row, 255,
                static_cast<size_t>((canvas.nHeight - written) * row));
}

// The ICC conversion of a band of rows, in place; the row padding is
// cleared as the picture's bytes would be before a conversion into them.
// The tone tables, when given, ride on the same pass: the tone step follows
// at once and works on the converted bytes alone.
void IccRows(ColorTransformRef transform, const unsigned char (*tone)[256],
             _tagBITMAPHANDLE& picture, int64_t first, int64_t count) {
    const int64_t row = picture.nRowBytes;
    unsigned char* rows = picture.pBits + first * row;
    ConvertRGB8(transform, rows, row, rows, row, picture.nWidth, static_cast<int32_t>(count),
                tone);
    const int64_t used = static_cast<int64_t>(picture.nWidth) * 3;
    if (row == used) return;
    for (int64_t y = 0; y < count; ++y) {
        std::memset(rows + y * row + used, 0, static_cast<size_t>(row - used));
    }
}

// The tone tables applied to a band of rows, one table per byte position.
void ToneRows(const unsigned char (&tables)[3][256], _tagBITMAPHANDLE& picture, int64_t first,
              int64_t count) {
    for (int64_t y = first; y < first + count; ++y) {
        unsigned char* p = picture.pBits + y * picture.nRowBytes;
        for (int32_t x = 0; x < picture.nWidth; ++x, p += 3) {
            p[0] = tables[0][p[0]];
            p[1] = tables[1][p[1]];
            p[2] = tables[2][p[2]];
        }
    }
}

// IL_ChangeBitmapSaturation on a band of rows (a view of them).
void SaturateRows(const _tagBITMAPHANDLE& picture, int32_t level, int64_t first, int64_t count) {
    _tagBITMAPHANDLE band = picture;
    band.hMemory = nullptr;  // the picture keeps its block
    band.pBits = picture.pBits + first * picture.nRowBytes;
    band.nHeight = static_cast<int32_t>(count);
    band.nDataSize = picture.nRowBytes * count;
    IL_ChangeBitmapSaturation(&band, level);
}

// The rows just outside every band of ForEachBand's split of a picture,
// copied before any band changes them: a band's sharpen reads its
// neighbours' rows as they were.
class BandEdges {
  public:
    BandEdges(const _tagBITMAPHANDLE& picture, int threads)
        : height_(picture.nHeight),
          row_(picture.nRowBytes),
          bands_(BandCount(threads, picture.nHeight, kMinBandRows)) {
        if (bands_ < 2) return;
        try {
            rows_.resize(static_cast<size_t>(2 * (bands_ - 1) * row_));
        } catch (const std::bad_alloc&) {
            return;
        }
        for (int b = 1; b < bands_; ++b) {
            const int64_t boundary = BandStart(height_, bands_, b);
            std::memcpy(At(b), picture.pBits + (boundary - 1) * row_,
                        static_cast<size_t>(2 * row_));
        }
    }

    // False when the picture is one band, or the copies found no memory.
    bool Ready() const { return !rows_.empty(); }
    // The row above a band starting at first (null at the top).
    const unsigned char* Above(int64_t first) { return first > 0 ? At(Index(first)) : nullptr; }
    // The row below a band ending before end (null at the bottom).
    const unsigned char* Below(int64_t end) {
        return end < height_ ? At(Index(end)) + row_ : nullptr;
    }

  private:
    int Index(int64_t boundary) const {
        for (int b = 1; b < bands_; ++b) {
            if (BandStart(height_, bands_, b) == boundary) return b;
        }
        return 1;  // every boundary of the split is found above
    }
    unsigned char* At(int b) { return rows_.data() + 2 * (b - 1) * row_; }

    int64_t height_, row_;
    int bands_;
    std::vector<unsigned char> rows_;  // rows b - 1 and b of boundary b, for b = 1 .. bands - 1
};

}  // namespace

/*
 * 'PictureFinish::Start()' - The sharpen and the saturation, in row bands.
 *
 * Level 0 is an exact identity kernel; only a real level is worth the work.
 * The saturation always runs: even level 0 has its (slight) effect through
 * the round trip.
 */
std::unique_ptr<BandPass> PictureFinish::Start(_tagBITMAPHANDLE* picture, int helpers) const {
    if (picture == nullptr) return nullptr;
    auto edges = std::make_shared<BandEdges>(*picture, sharpness != 0 ? threads : 1);
    const bool sharpenAlone = sharpness != 0 && !edges->Ready();
    if (sharpenAlone) IL_SharpenBitmap(picture, sharpness);
    const int32_t level = sharpenAlone ? 0 : sharpness;
    const int32_t chroma = saturation;
    auto work = [picture, edges, level, chroma](int64_t first, int64_t count) {
        // A band that finds no working rows for the sharpen keeps its rows
        // unsharpened (the whole picture would stay unsharpened on one thread).
        if (level != 0) {
            IL_SharpenBitmapRows(picture, level, static_cast<int32_t>(first),
                                 static_cast<int32_t>(count), edges->Above(first),
                                 edges->Below(first + count));
        }
        SaturateRows(*picture, chroma, first, count);
    };
    return std::make_unique<BandPass>(threads, picture->nHeight, kMinBandRows, std::move(work),
                                      helpers);
}

void PictureFinish::Apply(_tagBITMAPHANDLE* picture) const {
    if (auto pass = Start(picture, std::min(threads, kMaxThreads) - 1)) pass->Finish();
}

/*
 * 'PhotoImageBuffer::ColorProcess()' - Turn one page into a printable picture.
 *
 * Order: rotation, resolution fit, border, ICC transform, tone, sharpen,
 * saturation. The raster's bytes are red first, yet the bitmap is marked
 * blue first; every later step follows the marking, so byte positions, not
 * colour names, decide where each sample goes. From the border on, every
 * step works row by row, so a page's rows go through them in bands on the
 * job's threads: the border, ICC and tone in a first pass, the sharpen
 * (which reads the rows around its own) and the saturation in a second,
 * which the caller may run itself later (finishLater).
 */
_tagBITMAPHANDLE* PhotoImageBuffer::ColorProcess(void* data, long width, long height, int,
                                                 bool columnsHalved, PictureFinish* finishLater) {
    auto* pixels = static_cast<unsigned char*>(data);
    if (pixels == nullptr) return nullptr;
    if (width <= 0 || height <= 0 || width > INT32_MAX / 24 || height > INT32_MAX / 2) {
        GlobalFree(pixels);
        return nullptr;
    }

    if (paperRotate && !Rotate(pixels, width, height)) {
        GlobalFree(pixels);
        return nullptr;
    }

    _tagBITMAPHANDLE picture;
    if (!Wrap24(picture, pixels, width, height, true)) {
        GlobalFree(pixels);
        return nullptr;
    }

    if (!columnsHalved) FitResolution(picture);

    // From here a failure of our own working memory drops the page: the
    // border's canvas, or the tone tables.
    unsigned char tables[3][256];
    int32_t w2 = 0, h2 = 0;
    std::vector<BorderStrip> strips;
    const bool scale =
        border && BorderLayout(mediaInfo, picture.nWidth, picture.nHeight, w2, h2, strips);
    _tagBITMAPHANDLE canvas{};
    if (scale) {
        auto* canvasData = static_cast<unsigned char*>(
            AllocPictureBlock(static_cast<size_t>(RowBytes24(w2) * h2)));
        if (canvasData == nullptr || !Wrap24(canvas, canvasData, w2, h2, true)) {
            GlobalFree(canvasData);
            IL_FreeBitmap(&picture);
            return nullptr;
        }
    }
    if (!ToneTables(colorAdjustment, gamma, intensity, contrast, tables)) {
        IL_FreeBitmap(&canvas);
        IL_FreeBitmap(&picture);
        return nullptr;
    }
    const bool tone = !IsIdentity(tables);
    // The transform is kept for the job's later pages while the file stays
    // the same; without a usable profile the colours stay as they are.
    const ColorTransformRef transform =
        icm && !iccProfile.empty() ? icc_.Get(iccProfile.c_str()) : nullptr;

    _tagBITMAPHANDLE& target = scale ? canvas : picture;
    const int32_t filled = scale ? PlaceStrips(strips, h2) : 0;
    std::atomic<bool> resized{true};
    ForEachBand(threads, target.nHeight, kMinBandRows, [&](int64_t first, int64_t count) {
        if (scale && !BorderRows(picture, strips, filled, canvas, first, count)) {
            resized = false;
            return;
        }
        if (transform != nullptr) {
            IccRows(transform, tone ? tables : nullptr, target, first, count);
        } else if (tone) {
            ToneRows(tables, target, first, count);
        }
    });
    if (!resized) {
        BorderStripByStrip(picture, strips, canvas);
        if (transform != nullptr) {
            IccRows(transform, tone ? tables : nullptr, canvas, 0, canvas.nHeight);
        } else if (tone) {
            ToneRows(tables, canvas, 0, canvas.nHeight);
        }
    }
    if (scale) {
        IL_FreeBitmap(&picture);
        picture = canvas;
    }

    const PictureFinish finish{sharpness, colorAdjustment ? saturation : 0, threads};
    if (finishLater != nullptr) {
        *finishLater = finish;
    } else {
        finish.Apply(&picture);
    }

    // The caller gets a handle of its own that owns the finished pixels.
    auto* result = new (std::nothrow) _tagBITMAPHANDLE{};
    if (result == nullptr) {
        IL_FreeBitmap(&picture);
        return nullptr;
    }
    result->hMemory = picture.hMemory;
    result->pBits = picture.pBits;
    result->nWidth = picture.nWidth;
    result->nHeight = picture.nHeight;
    result->nBitsPerPixel = 24;
    result->nRowBytes = picture.nRowBytes;
    result->nChannelOrder = IL_ORDER_BGR;
    result->nRowLayout = picture.nRowLayout;
    result->nDataSize = picture.nDataSize;
    return result;
}

/*
 * 'PhotoImageBuffer::SetImageData()' - Split a picture into a slot's planes.
 *
 * Byte 0 of a blue-first picture (the raster's red) lands in the C plane,
 * byte 2 (blue) in the Y plane. Whatever the slot still held (a print that
 * could not be sent keeps its slots) is released first.
 */
void PhotoImageBuffer::SetImageData(int slot, _tagBITMAPHANDLE* picture) {
    if (slot < 0 || slot >= kSlots) return;
    for (auto& plane : planes[slot]) {
        IL_FreeBitmap(&plane);
        plane = _tagBITMAPHANDLE{};
    }
    if (picture == nullptr) return;
    _tagBITMAPHANDLE* order[3] = {&planes[slot][2], &planes[slot][1], &planes[slot][0]};
    IL_ColorSeparateBitmap(picture, order, kStructSize, 0);
}

/*
 * 'PhotoImageBuffer::Send()' - Write the Y, M and C frames of one print.
 *
 * One frame buffer serves all three planes: only the plane name and the
 * picture areas change between them. Pictures are centred across the head
 * and along their slot; a slot without picture stays white (255).
 */
int PhotoImageBuffer::Send(DeviceEntry* entry, const DeviceMediaBufferInfo* info) {
    if (entry == nullptr || info == nullptr) return 3;
    const int64_t head = std::max<int32_t>(info->headWidthDots, 0);
    const int64_t rowBytes8 = ((head * 8 + 7) / 8 + 3) & ~int64_t{3};
    const int64_t lines = std::max<int32_t>(info->paperLength, 0);
    const int64_t n = lines * rowBytes8;
    const int64_t payload = kBmpPixelOffset + n;
    if (payload > kFrameMaxPayload) return 3;
    const size_t total = static_cast<size_t>(kFrameHeader + payload);

    if (frameCapacity_ < total) {
        GlobalFree(frame_);
        frameCapacity_ = 0;
        frame_ = static_cast<unsigned char*>(AllocPictureBlock(total));
        if (frame_ == nullptr) return 3;
        frameCapacity_ = total;
    }
    unsigned char* f = frame_;

    // Frame header; bytes 8..23 take the plane name below.
    std::memset(f, ' ', kFrameHeader);
    f[0] = 0x1B;
    f[1] = 'P';
    std::memcpy(f + 2, "IMAGE", 5);
    char length[16];
    std::snprintf(length, sizeof length, "%08d", static_cast<int>(payload));
    std::memcpy(f + 24, length, 8);

    unsigned char* bmp = f + kFrameHeader;
    std::memset(bmp, 0, kBmpPixelOffset);
    bmp[0] = 'B';
    bmp[1] = 'M';
    _StoreLE4(bmp + 2, static_cast<int>(payload));
    _StoreLE4(bmp + 6, 0);
    _StoreLE4(bmp + 10, kBmpPixelOffset);
    _StoreLE4(bmp + 14, kBmpInfoHeader);
    _StoreLE4(bmp + 18, static_cast<int>(head));
    _StoreLE4(bmp + 22, static_cast<int>(lines));
    _StoreLE2(bmp + 26, 1);
    _StoreLE2(bmp + 28, 8);
    _StoreLE4(bmp + 30, 0);
    _StoreLE4(bmp + 34, static_cast<int>(n));
    _StoreLE4(bmp + 38, static_cast<int>(static_cast<double>(info->dpiX) * 1000 / 25.4));
    _StoreLE4(bmp + 42, static_cast<int>(static_cast<double>(info->dpiY) * 1000 / 25.4));
    _StoreLE4(bmp + 46, 256);
    _StoreLE4(bmp + 50, 256);
    for (int i = 0; i < 256; ++i) {
        unsigned char* e = bmp + kBmpPaletteOffset + i * 4;
        e[0] = e[1] = e[2] = static_cast<unsigned char>(i);
        e[3] = 0;
    }
    unsigned char* area = bmp + kBmpPixelOffset;
    std::memset(area, 255, static_cast<size_t>(n));

    const int slots = std::clamp(info->pictureNum, 0, kSlots);
    for (int p = 0; p < kPlanes; ++p) {
        std::memcpy(f + 8, gPlaneName[p], std::strlen(gPlaneName[p]));
        for (int j = 0; j < slots; ++j) {
            const _tagBITMAPHANDLE& b = planes[j][p];
            if (b.pBits == nullptr) continue;
            const int64_t rows = std::min<int64_t>(b.nHeight, info->pictureLength);
            const int64_t cols = std::min<int64_t>(b.nWidth, head);
            if (rows <= 0 || cols <= 0) continue;
            const int64_t firstRow =
                (static_cast<int64_t>(mediaInfo.paperLength) + info->pictureGap) * j +
                (info->pictureLength - rows) / 2;
            const int64_t firstCol = (head - cols) / 2;
            for (int64_t k = 0; k < rows; ++k) {
                const int64_t line = firstRow + k;
                // A slot pitch that does not fit this layout never writes
                // outside the plane.
                if (line < 0 || line >= lines) continue;
                std::memcpy(area + line * rowBytes8 + firstCol, b.pBits + k * b.nRowBytes,
                            static_cast<size_t>(cols));
            }
        }
        if (entry->SetCommand(reinterpret_cast<char*>(f), total) == 0) return 3;
    }
    return 0;
}
