#include "PhotoJob.h"

#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Driver.h"
#include "ImageToQp40.h"
#include "Model.h"
#include "Parallel.h"
#include "RasterJob.h"
#include "SharedFolder.h"

namespace qp40::app {

namespace {

using photo::PrintRequest;

constexpr const char* kPhotoFormats[] = {"image/jpeg", "image/png", "image/heif"};
// The resolution of the media table's dot counts.
constexpr int kMediumDpi = 300;

struct PrintOptionsDeleter {
    void operator()(pappl_pr_options_t* options) const { papplJobDeletePrintOptions(options); }
};
struct CupsOptions {
    int count = 0;
    cups_option_t* options = nullptr;
    ~CupsOptions() { cupsFreeOptions(count, options); }
};

// print-scaling as the keyword imagetoqp40 reads.
constexpr std::pair<pappl_scaling_t, const char*> kScalings[] = {
    {PAPPL_SCALING_AUTO, "auto"}, {PAPPL_SCALING_AUTO_FIT, "auto-fit"},
    {PAPPL_SCALING_FILL, "fill"}, {PAPPL_SCALING_FIT, "fit"}, {PAPPL_SCALING_NONE, "none"}};

const char* ScalingKeyword(pappl_scaling_t scaling) {
    for (const auto& [value, keyword] : kScalings)
        if (value == scaling) return keyword;
    return "auto";
}

// The job's page: the medium's dots at the job's resolution, print-scaling,
// and orientation-requested only when the job gives it (the printer's
// default "portrait" would stop the turn to the sheet a CUPS queue makes).
PrintRequest RequestFor(pappl_job_t* job, const JobSettings& settings,
                        const pappl_pr_options_t& options) {
    const IppMedium& medium = settings.medium != nullptr ? *settings.medium : DefaultMedium();
    PrintRequest r;
    r.xdpi = settings.xdpi;
    r.ydpi = settings.ydpi;
    r.pageWidth = medium.widthDots * settings.xdpi / kMediumDpi;
    r.pageHeight = medium.lengthDots * settings.ydpi / kMediumDpi;
    CupsOptions placement;
    placement.count = cupsAddOption("print-scaling", ScalingKeyword(options.print_scaling),
                                    placement.count, &placement.options);
    if (ipp_attribute_t* o = papplJobGetAttribute(job, "orientation-requested"))
        placement.count = cupsAddIntegerOption("orientation-requested", ippGetInteger(o, 0),
                                               placement.count, &placement.options);
    ApplyPlacementOptions(placement.count, placement.options, r);
    return r;
}

// A photo that cannot be printed ends the job with the reason.
bool Refuse(pappl_job_t* job, const std::string& why) {
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "The photo cannot be printed: %s", why.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The photo cannot be printed: %s", why.c_str());
    return false;
}

uint32_t BigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// The stored size of a JPEG (its first frame header) or PNG (IHDR); 0 x 0
// when not found (the decoder then says what is wrong).
std::pair<uint32_t, uint32_t> StoredSize(const photo::Samples& f) {
    if (f.size() >= 24 && f[0] == 0x89 && f[1] == 'P')
        return {BigEndian(&f[16], 4), BigEndian(&f[20], 4)};
    for (size_t at = 2; f.size() >= 4 && f[0] == 0xFF && f[1] == 0xD8 && at + 9 <= f.size();) {
        const uint8_t marker = f[at + 1];
        if (f[at] != 0xFF) break;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        if (frame) return {BigEndian(&f[at + 7], 2), BigEndian(&f[at + 5], 2)};
        at += 2 + BigEndian(&f[at + 2], 2);
    }
    return {0, 0};
}

// The application's image size limit (papplSystemSetMaxImageSize), on the
// photo as stored: a larger one is refused before it is decoded.
bool WithinImageLimits(pappl_job_t* job, const photo::Samples& file) {
    int maxWidth = 0, maxHeight = 0;
    const size_t maxBytes = papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)),
                                                       &maxWidth, &maxHeight);
    const auto [w, h] = StoredSize(file);
    return w <= static_cast<uint32_t>(maxWidth) && h <= static_cast<uint32_t>(maxHeight) &&
           uint64_t{w} * h * 3 <= maxBytes;
}

// The spooled photo on the request's page; nothing goes to the printer
// before this has succeeded.
bool RenderJobPhoto(pappl_job_t* job, const PrintRequest& request, photo::RgbImage& page) {
    photo::Samples file;
    {
        platform::UniqueFd fd(::open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0 || !ReadPhotoFile(fd.get(), file))
            return Refuse(job, "the document could not be read.");
    }
    if (!WithinImageLimits(job, file))
        return Refuse(job, "the picture is larger than the largest print needs.");
    if (const photo::PhotoError e =
            photo::RenderPhoto(file.data(), file.size(), request, page, JobThreads()))
        return Refuse(job, e.message);
    return true;
}

// The rendered page through the raster filter to the printer, with the
// filter's options and the job's copies as the raster path gives them.
bool SendPage(pappl_job_t* job, pappl_device_t* device, const JobSettings& settings,
              const PrintRequest& request, const photo::RgbImage& page, int copies) {
    std::string jobInfo;
    if (!BeginPrinterJob(job, device, &jobInfo)) return papplJobIsCanceled(job);
    std::string program = "rastertoqp40", jobId = std::to_string(papplJobGetID(job));
    std::string user = "qp40-printer-app", title = "job", copyCount = std::to_string(copies);
    std::string options = FilterOptionString(settings);
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Filter options: %s", options.c_str());
    char* argv[] = {program.data(), jobId.data(), user.data(), title.data(), copyCount.data(),
                    options.data(), nullptr};
    DeviceOutput output(job, device);
    FilterEnvironment env;
    env.output = &output;
    env.sleepFn = NoSleep;
    env.ppdPath = "/dev/null";  // every setting comes as an option
    env.installSignalHandler = false;
    env.jobInfo = &jobInfo;
    const int status = PrintPhotoPage(page, request, argv, env);
    const bool sent = output.Finish();
    const bool ok = status == 0 && sent;
    if (ok) papplJobSetImpressionsCompleted(job, 1);
    return EndPrinterJob(job, device, ok);
}

// PAPPL's filter callback for a photo job. A job without its document was
// cancelled as it started (JobStartFixes.cpp keeps PAPPL 1.3.1 from running
// such a job; this stays as the last guard): cancelled again now that it
// is processing, it ends cancelled instead of aborted.
bool PrintPhoto(pappl_job_t* job, pappl_device_t* device, void*) {
    if (papplJobGetFilename(job) == nullptr || papplJobIsCanceled(job)) {
        papplJobCancel(job);
        return true;
    }
    std::unique_ptr<pappl_pr_options_t, PrintOptionsDeleter> options(
        papplJobCreatePrintOptions(job, 1, true));
    if (!options) return false;
    papplJobSetImpressions(job, 1);
    const JobSettings settings = JobSettingsOf(job, *options);
    const PrintRequest request = RequestFor(job, settings, *options);
    photo::RgbImage page;
    if (!RenderJobPhoto(job, request, page)) return false;
    if (papplJobIsCanceled(job)) return true;
    return SendPage(job, device, settings, request, page, options->copies);
}

}  // namespace

void AddPhotoFilters(pappl_system_t* system) {
    for (const char* format : kPhotoFormats)
        papplSystemAddMIMEFilter(system, format, kPhotoFormat, PrintPhoto, nullptr);
}

}  // namespace qp40::app
