#include "ColorTransform.h"

#include <fcntl.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "SharedFolder.h"

namespace {

// Real printer profiles are a few megabytes at most.
constexpr off_t kMaxProfileBytes = 64 * 1024 * 1024;

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using UniqueProfile = std::unique_ptr<void, ProfileCloser>;

// Reads a profile file. Only a regular file is read: a device node or a
// FIFO named by a job option must neither block nor be drained.
bool ReadRegularFile(const char* path, std::vector<unsigned char>& bytes) {
    const qp40::platform::UniqueFd file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    const int fd = file.get();
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size <= 0 || st.st_size > kMaxProfileBytes) return false;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// LittleCMS reports problems through a global handler; the filter is quiet.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

/*
 * 'get_colord_transform_func()' - Build the sRGB to printer transform.
 *
 * Every call reads the file and builds a new transform; IccTransformCache
 * keeps one for the pages of a job.
 */
ColorTransformRef get_colord_transform_func(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    cmsSetLogErrorHandler(Quiet);

    std::vector<unsigned char> bytes;
    if (!ReadRegularFile(path, bytes)) return nullptr;

    UniqueProfile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return nullptr;
    UniqueProfile printer(
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!printer) return nullptr;
    // The picture holds three samples per pixel, nothing else.
    if (cmsChannelsOf(cmsGetColorSpace(printer.get())) != 3) return nullptr;

    cmsHPROFILE profiles[2] = {srgb.get(), printer.get()};
    cmsBool bpc[2] = {FALSE, FALSE};
    cmsUInt32Number intents[2] = {cmsGetHeaderRenderingIntent(srgb.get()),
                                  cmsGetHeaderRenderingIntent(printer.get())};
    cmsFloat64Number adaptation[2] = {1.0, 1.0};
    cmsHTRANSFORM transform =
        cmsCreateExtendedTransform(nullptr, 2, profiles, bpc, intents, adaptation, nullptr, 0,
                                   TYPE_RGB_8, TYPE_RGB_8, cmsFLAGS_NOCACHE);
    return transform;
}

/*
 * 'ConvertRGB8()' - Convert 8-bit RGB rows with the given row sizes.
 */
void ConvertRGB8(ColorTransformRef transform, const void* src, int64_t srcRowBytes, void* dst,
                 int64_t dstRowBytes, int32_t width, int32_t height) {
    if (transform == nullptr || src == nullptr || dst == nullptr || width <= 0 || height <= 0) {
        return;
    }
    cmsDoTransformLineStride(transform, src, dst, static_cast<cmsUInt32Number>(width),
                             static_cast<cmsUInt32Number>(height),
                             static_cast<cmsUInt32Number>(srcRowBytes),
                             static_cast<cmsUInt32Number>(dstRowBytes), 0, 0);
}

void releaseTransform(ColorTransformRef transform) {
    if (transform != nullptr) cmsDeleteTransform(transform);
}

IccTransformCache::~IccTransformCache() {
    Reset();
}

void IccTransformCache::Reset() {
    releaseTransform(transform_);
    transform_ = nullptr;
    path_.clear();
    identity_ = Identity{};
}

/*
 * 'IccTransformCache::Get()' - The transform of a profile, built once per file.
 */
ColorTransformRef IccTransformCache::Get(const char* path) {
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        Reset();
        return nullptr;
    }
    const Identity id{static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino),
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      static_cast<long long>(st.st_mtim.tv_nsec)};
    if (transform_ != nullptr && path_ == path && identity_ == id) return transform_;
    Reset();
    transform_ = get_colord_transform_func(path);
    if (transform_ != nullptr) {
        path_ = path;
        identity_ = id;
    }
    return transform_;
}
