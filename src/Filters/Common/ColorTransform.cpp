#include "ColorTransform.h"

#include <fcntl.h>
#include <lcms2.h>
#include <lcms2_plugin.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "IccLut.h"
#include "IccTableCache.h"
#include "SharedFolder.h"

// LittleCMS optimises a transform's pipeline with this function; it is
// exported for plug-ins but declared only in LittleCMS's internal header.
extern "C" cmsBool _cmsOptimizePipeline(cmsContext ContextID, cmsPipeline** PtrLut,
                                        cmsUInt32Number Intent, cmsUInt32Number* InputFormat,
                                        cmsUInt32Number* OutputFormat, cmsUInt32Number* dwFlags);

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

// Colours compared with LittleCMS's pipeline before its tables are used: a
// spread for a job (a few milliseconds), all of them for the cache.
constexpr uint32_t kSpotChecks = 8192;
constexpr uint32_t kEveryColour = 1u << 24;

// QP40_ICC_TABLES=0: convert through LittleCMS, to compare or to rule the
// tables out.
bool LittleCmsRequested() {
    const char* wanted = std::getenv("QP40_ICC_TABLES");
    return wanted != nullptr && std::strcmp(wanted, "0") == 0;
}

// LittleCMS reports problems through a global handler; the filter is quiet.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// What a profile's transform is: exact tables when LittleCMS's optimised
// transform has a shape they reproduce, else LittleCMS's transform itself.
struct Transform {
    std::optional<qp40::icc::Rgb8Converter> tables;
    bool fromCache = false;
    cmsContext context = nullptr;
    cmsHTRANSFORM lcms = nullptr;

    ~Transform() {
        if (lcms != nullptr) cmsDeleteTransform(lcms);
        if (context != nullptr) cmsDeleteContext(context);
    }
};

// Shared with the transform factory through the private context's user data.
struct Capture {
    cmsUInt32Number intent = 0;
    uint32_t checks = 8192;  // colours compared before the tables are trusted
    std::optional<qp40::icc::Rgb8Converter> tables;
};

/*
 * 'PipelineWorker()' - LittleCMS's 8-bit worker: x * 257 in, FROM_16_TO_8 out.
 *
 * The factory below takes the transform over, so this converts when the
 * tables do not; it evaluates the same optimised pipeline as LittleCMS's
 * own worker and gives its bytes.
 */
void PipelineWorker(struct _cmstransform_struct* cargo, const void* input, void* output,
                    cmsUInt32Number pixelsPerLine, cmsUInt32Number lineCount,
                    const cmsStride* stride) {
    const auto* lut = static_cast<const cmsPipeline*>(_cmsGetTransformUserData(cargo));
    for (cmsUInt32Number y = 0; y < lineCount; ++y) {
        const auto* in = static_cast<const uint8_t*>(input) + y * stride->BytesPerLineIn;
        auto* out = static_cast<uint8_t*>(output) + y * stride->BytesPerLineOut;
        for (cmsUInt32Number x = 0; x < pixelsPerLine; ++x) {
            cmsUInt16Number in16[3], out16[3];
            for (int c = 0; c < 3; ++c) in16[c] = static_cast<cmsUInt16Number>(in[3 * x + c] * 257u);
            cmsPipelineEval16(in16, out16, lut);
            for (int c = 0; c < 3; ++c) {
                out[3 * x + c] = static_cast<uint8_t>(((out16[c] * 65281u + 8388608u) >> 24) & 0xFFu);
            }
        }
    }
}

/*
 * 'CaptureFactory()' - Optimise as LittleCMS would and keep the tables.
 *
 * LittleCMS offers every new transform to its transform plug-ins before it
 * optimises the pipeline itself; this one runs the same optimisation with
 * the same arguments, reads the result's tables and checks them against
 * the pipeline on a few thousand colours (axes, grey ramp, a spread of the
 * cube), so the tables are used only where they give LittleCMS's bytes.
 */
cmsBool CaptureFactory(_cmsTransform2Fn* xform, void** userData, _cmsFreeUserDataFn* freeUserData,
                       cmsPipeline** lut, cmsUInt32Number* inputFormat,
                       cmsUInt32Number* outputFormat, cmsUInt32Number* flags) {
    if (*inputFormat != TYPE_RGB_8 || *outputFormat != TYPE_RGB_8) return FALSE;
    cmsContext context = cmsGetPipelineContextID(*lut);
    auto* capture = static_cast<Capture*>(cmsGetContextUserData(context));
    if (capture == nullptr) return FALSE;
    _cmsOptimizePipeline(context, lut, capture->intent, inputFormat, outputFormat, flags);
    if (auto tables = qp40::icc::TablesOfPipeline(*lut)) {
        capture->tables.emplace(std::move(*tables));
        if (qp40::icc::FirstDifference(*capture->tables, *lut, capture->checks)) {
            capture->tables.reset();
        }
    }
    *xform = PipelineWorker;
    // The pipeline belongs to the transform; LittleCMS calls the release
    // function of any user data it holds, so it gets one that does nothing.
    *userData = *lut;
    *freeUserData = [](cmsContext, void*) {};
    return TRUE;
}

cmsPluginTransform gCapturePlugin = {
    {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginTransformSig, nullptr}, {nullptr}};

/*
 * 'BuildTransform()' - sRGB to the profile, with the tables when they are exact.
 */
std::unique_ptr<Transform> BuildTransform(const std::vector<unsigned char>& bytes,
                                          uint32_t checks) {
    gCapturePlugin.factories.xform = CaptureFactory;
    auto transform = std::make_unique<Transform>();
    Capture capture;
    capture.checks = checks;
    transform->context = cmsCreateContext(&gCapturePlugin, &capture);
    if (transform->context == nullptr) return nullptr;
    cmsSetLogErrorHandlerTHR(transform->context, Quiet);
    cmsContext context = transform->context;

    UniqueProfile srgb(cmsCreate_sRGBProfileTHR(context));
    if (!srgb) return nullptr;
    UniqueProfile printer(
        cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!printer) return nullptr;
    // The picture holds three samples per pixel, nothing else.
    if (cmsChannelsOf(cmsGetColorSpace(printer.get())) != 3) return nullptr;

    cmsHPROFILE profiles[2] = {srgb.get(), printer.get()};
    cmsBool bpc[2] = {FALSE, FALSE};
    cmsUInt32Number intents[2] = {cmsGetHeaderRenderingIntent(srgb.get()),
                                  cmsGetHeaderRenderingIntent(printer.get())};
    cmsFloat64Number adaptation[2] = {1.0, 1.0};
    capture.intent = intents[1];
    transform->lcms = cmsCreateExtendedTransform(context, 2, profiles, bpc, intents, adaptation,
                                                 nullptr, 0, TYPE_RGB_8, TYPE_RGB_8,
                                                 cmsFLAGS_NOCACHE);
    if (transform->lcms == nullptr) return nullptr;
    if (LittleCmsRequested()) {
        std::fprintf(stderr, "DEBUG: QP40_ICC_TABLES=0: LittleCMS converts the pictures\n");
    } else if (capture.tables) {
        transform->tables = std::move(capture.tables);
        // The tables are all a conversion needs.
        cmsDeleteTransform(transform->lcms);
        transform->lcms = nullptr;
    } else {
        std::fprintf(stderr,
                     "DEBUG: ICC profile's transform is not one the filter's tables reproduce; "
                     "LittleCMS converts the pictures\n");
    }
    return transform;
}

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
    if (!LittleCmsRequested()) {
        if (auto cached = qp40::icc::LoadCachedTables(bytes)) {
            auto transform = std::make_unique<Transform>();
            transform->tables.emplace(std::move(*cached));
            transform->fromCache = true;
            return transform.release();
        }
    }
    return BuildTransform(bytes, kSpotChecks).release();
}

/*
 * 'VerifiedTablesOfProfile()' - Tables checked on every colour, for the cache.
 */
std::optional<qp40::icc::Rgb8Lut> VerifiedTablesOfProfile(const char* path) {
    std::vector<unsigned char> bytes;
    if (path == nullptr || !ReadRegularFile(path, bytes)) return std::nullopt;
    std::unique_ptr<Transform> transform = BuildTransform(bytes, kEveryColour);
    if (!transform || !transform->tables) return std::nullopt;
    return transform->tables->Tables();
}

/*
 * 'ConvertRGB8()' - Convert 8-bit RGB rows with the given row sizes.
 */
void ConvertRGB8(ColorTransformRef ref, const void* src, int64_t srcRowBytes, void* dst,
                 int64_t dstRowBytes, int32_t width, int32_t height, const uint8_t (*after)[256]) {
    if (ref == nullptr || src == nullptr || dst == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const auto* transform = static_cast<const Transform*>(ref);
    if (transform->tables) {
        transform->tables->ConvertRows(static_cast<const uint8_t*>(src), srcRowBytes,
                                       static_cast<uint8_t*>(dst), dstRowBytes, width, height,
                                       after);
        return;
    }
    cmsDoTransformLineStride(transform->lcms, src, dst, static_cast<cmsUInt32Number>(width),
                             static_cast<cmsUInt32Number>(height),
                             static_cast<cmsUInt32Number>(srcRowBytes),
                             static_cast<cmsUInt32Number>(dstRowBytes), 0, 0);
    if (after != nullptr) {
        for (int32_t y = 0; y < height; ++y) {
            qp40::icc::ApplyAfter(after, static_cast<uint8_t*>(dst) + y * dstRowBytes, width);
        }
    }
}

bool TablesFromCache(ColorTransformRef ref) {
    return ref != nullptr && static_cast<const Transform*>(ref)->fromCache;
}

const qp40::icc::Rgb8Lut* ExactTablesOf(ColorTransformRef ref) {
    if (ref == nullptr) return nullptr;
    const auto* transform = static_cast<const Transform*>(ref);
    return transform->tables ? &transform->tables->Tables() : nullptr;
}

void releaseTransform(ColorTransformRef ref) {
    delete static_cast<Transform*>(ref);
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
