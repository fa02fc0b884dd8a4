#include "RasterToQp40.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImgLib_LinuxDef.h"
#include "PhotoImageBuffer.h"
#include "PhotoPrinterDevice.h"
#include "PhotoPrinterDeviceQP40.h"
#include "SharedFolder.h"

std::atomic<int> Canceled{0};

namespace {

constexpr int kJobFileWaitSeconds = 120;
constexpr size_t kDrainChunk = 64 * 1024;

struct OptionsDeleter {
    int count;
    void operator()(cups_option_t* options) const { cupsFreeOptions(count, options); }
};

struct RasterCloser {
    void operator()(cups_raster_t* ras) const { cupsRasterClose(ras); }
};
using UniqueRaster = std::unique_ptr<cups_raster_t, RasterCloser>;

struct PpdCloser {
    void operator()(ppdfile_s* ppd) const { wrappedPpdClose(ppd); }
};
using UniquePpd = std::unique_ptr<ppdfile_s, PpdCloser>;

int64_t RowBytes24(int64_t width) {
    return ((width * 24 + 31) / 32) * 4;
}

// Reads and discards the pixel data of a page that is not processed, so
// the next header is found. Stops at the end of the stream or on cancel.
void DrainPage(cups_raster_t* ras, const cups_page_header2_t& header) {
    uint64_t left = static_cast<uint64_t>(header.cupsBytesPerLine) * header.cupsHeight;
    std::vector<unsigned char> chunk(kDrainChunk);
    while (left > 0 && Canceled.load() == 0) {
        const auto n = static_cast<unsigned>(std::min<uint64_t>(left, kDrainChunk));
        if (cupsRasterReadPixels(ras, chunk.data(), n) == 0) return;
        left -= n;
    }
}

/*
 * 'ReadPage()' - Read one page's rows into a bottom-up 24-bit buffer.
 *
 * Orientation 2 and 4 store the page turned by 180 degrees. Rows that are
 * never read (a short stream) stay black. Only the pixels a line really
 * holds are copied, so a short cupsBytesPerLine is never read past. Every
 * byte is written once (pixels, or zero), so the buffer needs no clearing
 * pass of its own. Null when the buffer cannot be allocated.
 */
unsigned char* ReadPage(cups_raster_t* ras, const cups_page_header2_t& header, int orientation) {
    const int64_t width = header.cupsWidth;
    const int64_t height = header.cupsHeight;
    const int64_t stride = RowBytes24(width);
    auto* page =
        static_cast<unsigned char*>(AllocPictureBlock(static_cast<size_t>(stride * height)));
    if (page == nullptr) return nullptr;

    std::vector<unsigned char> line(header.cupsBytesPerLine, 0);
    const int64_t pixels = std::min<int64_t>(width, header.cupsBytesPerLine / 3);
    const auto used = static_cast<size_t>(pixels * 3);
    const bool turned = orientation == 2 || orientation == 4;
    int64_t stored = 0;
    bool more = height > 0 && cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine) != 0;
    while (more) {
        const int64_t i = stored;
        unsigned char* row = page + (turned ? i : height - 1 - i) * stride;
        if (turned) {
            // Pixel k goes to position width-1-k; what no pixel reaches is black.
            const auto missing = static_cast<size_t>((width - pixels) * 3);
            std::memset(row, 0, missing);
            for (int64_t k = 0; k < pixels; ++k) {
                std::memcpy(row + (width - 1 - k) * 3, line.data() + k * 3, 3);
            }
            std::memset(row + width * 3, 0, static_cast<size_t>(stride - width * 3));
        } else {
            std::memcpy(row, line.data(), used);
            std::memset(row + used, 0, static_cast<size_t>(stride) - used);
        }
        ++stored;
        if (stored == height || Canceled.load() != 0) break;
        more = cupsRasterReadPixels(ras, line.data(), header.cupsBytesPerLine) != 0;
    }
    // The rows no line reached: the lower part of an upright page, the
    // upper part of a turned one.
    const int64_t blank = height - stored;
    unsigned char* first = turned ? page + stored * stride : page;
    std::memset(first, 0, static_cast<size_t>(blank * stride));
    return page;
}

// True when path names a regular file that opens for reading. Anything
// else (a device node, a FIFO, a folder) is refused before it is opened, and
// the open itself never blocks.
bool IsReadableRegularFile(const char* path) {
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

// The five finishing commands and the print itself.
void EmitPrint(DeviceEntry& device, const PageLoopJob& job, int count) {
    device.SendCutterMode(job.numOptions, job.options, job.ppd);
    device.SendOvercoatFinish(job.numOptions, job.options, job.ppd);
    device.SendPrintRetry(job.numOptions, job.options, job.ppd);
    device.SendPrintSpeed(job.numOptions, job.options, job.ppd);
    device.SendDecurl(job.numOptions, job.options, job.ppd);
    device.SendImageData(count);
}

// Options, PPD defaults and the job file decide the device's settings.
void Configure(DeviceEntry& device, const char* jobId, int numOptions, cups_option_s* options,
               ppdfile_s* ppd) {
    device.SendSysTime();
    device.SetResolution(numOptions, options, ppd);
    device.SetMediaSize(numOptions, options, ppd);
    device.SetBorder(numOptions, options, ppd);
    device.SetICM(numOptions, options, ppd);
    device.SetSharpness(numOptions, options, ppd);
    device.SetGamma(numOptions, options, ppd);
    device.SetIntensity(numOptions, options, ppd);
    device.SetContrast(numOptions, options, ppd);
    device.SetSaturation(numOptions, options, ppd);
    device.SetColorAdjustment(numOptions, options, ppd);

    // The application has matched the colours already.
    const char* matching = cupsGetOption("AP_ColorMatchingMode", numOptions, options);
    if (matching != nullptr && std::strcmp(matching, "AP_ApplicationColorMatching") == 0) {
        device.icm = false;
    }
    if (device.icm) {
        const char* path = device.GetICCProfile(numOptions, options, ppd, jobId);
        // Only a regular file is taken; a device node or FIFO is never opened
        // for reading (it could block or be drained).
        if (IsReadableRegularFile(path)) device.SetICCProfile(path);
    }
    device.SetPaperRotate(numOptions, options, ppd);
}

}  // namespace

void CancelJob(int) {
    Canceled.store(1);
}

void SleepSeconds(unsigned seconds) {
    ::sleep(seconds);
}

/*
 * 'PrinterStatusCheck()' - Wait for the job's printer information file.
 */
int PrinterStatusCheck(char* jobId, int, cups_option_s*, SleepFunction sleepFn) {
    if (!IsJobNumber(jobId)) return 0;
    for (int i = 0; i < kJobFileWaitSeconds; ++i) {
        // Only the backend's file ends the wait: one a user planted at the
        // predictable name is no file, and the backend replaces it.
        const bool found = ReadJobFile(jobId).has_value();
        if (sleepFn != nullptr) sleepFn(1);
        if (found) break;
    }
    return 0;
}

/*
 * 'IsAcceptablePage()' - Check a header before anything is allocated for it.
 */
bool IsAcceptablePage(const cups_page_header2_t& header) {
    if (header.cupsWidth == 0 || header.cupsWidth > kMaxPageDimension) return false;
    if (header.cupsHeight == 0 || header.cupsHeight > kMaxPageDimension) return false;
    if (header.cupsBytesPerLine == 0 || header.cupsBytesPerLine > kMaxBytesPerLine) return false;
    // A line holds between 1 and 240 bits per pixel, as CUPS raster allows.
    const uint64_t width = header.cupsWidth;
    if (header.cupsBytesPerLine < (width + 7) / 8 || header.cupsBytesPerLine > width * 30) {
        return false;
    }
    const uint64_t buffer = static_cast<uint64_t>(RowBytes24(header.cupsWidth)) * header.cupsHeight;
    return buffer <= kMaxPageBufferBytes;
}

unsigned PageCopies(const cups_page_header2_t& header) {
    return std::min<unsigned>(header.NumCopies, kMaxCopies);
}

/*
 * 'RunPageLoop()' - Pages to pictures, pictures to prints.
 *
 * A print is emitted as soon as its slots are full: one picture alone for
 * the first copy of the first page when the roll has an odd half sheet
 * left, layoutNum pictures otherwise. A picture left over at the end is
 * printed alone.
 */
void RunPageLoop(cups_raster_t* ras, DeviceEntry& device, const PageLoopJob& job) {
    cups_page_header2_t header;
    if (cupsRasterReadHeader2(ras, &header) == 0 || Canceled.load() != 0) return;

    int pageIndex = 0;
    int pending = 0;
    for (;;) {
        if (!IsAcceptablePage(header)) {
            // libcups decodes a compressed page a whole line at a time into
            // a buffer of the header's line length (up to 4 GiB): a page with
            // lines longer than any the filter takes is not drained, and
            // nothing after it is read.
            if (header.cupsBytesPerLine > kMaxBytesPerLine) break;
            DrainPage(ras, header);
        } else {
            unsigned char* page = ReadPage(ras, header, job.orientation);
            if (Canceled.load() != 0) {
                GlobalFree(page);
                break;
            }
            // A page that cannot be read into memory or processed is skipped.
            _tagBITMAPHANDLE* picture =
                page == nullptr
                    ? nullptr
                    : device.MakeImageData(reinterpret_cast<char*>(page), header.cupsWidth,
                                           header.cupsHeight, pending);
            const unsigned copies = PageCopies(header);
            for (unsigned c = 0; picture != nullptr && c < copies; ++c) {
                // Many copies must not outlast a cancel.
                if (Canceled.load() != 0) break;
                const int target = (c == 0 && pageIndex == 0 && job.firstAlone) ? 1 : job.layoutNum;
                device.SetImageData(pending, picture);
                ++pending;
                if (pending >= target) {
                    EmitPrint(device, job, target);
                    pending = 0;
                }
            }
            ReleasePicture(picture);
        }
        if (Canceled.load() != 0) break;
        if (cupsRasterReadHeader2(ras, &header) == 0 || Canceled.load() != 0) break;
        ++pageIndex;
    }

    if (pending > 0 && Canceled.load() == 0) EmitPrint(device, job, pending);
}

ssize_t MemoryRaster::Read(void* context, unsigned char* buffer, size_t bytes) {
    auto* m = static_cast<MemoryRaster*>(context);
    const size_t n = std::min(bytes, m->size - m->pos);
    std::memcpy(buffer, m->data + m->pos, n);
    m->pos += n;
    return static_cast<ssize_t>(n);
}

/*
 * 'RasterToQp40Main()' - The filter: arguments to exit status.
 */
int RasterToQp40Main(int argc, char* argv[], const FilterEnvironment& env) {
    if (argc != 6 && argc != 7) return 1;

    qp40::platform::UniqueFd input;
    if (argc == 7) {
        input.reset(::open(argv[6], O_RDONLY | O_CLOEXEC));
        if (!input) {
            if (env.sleepFn != nullptr) env.sleepFn(1);
            return 1;
        }
    }

    cups_option_t* rawOptions = nullptr;
    const int numOptions = cupsParseOptions(argv[5], 0, &rawOptions);
    std::unique_ptr<cups_option_t, OptionsDeleter> options(rawOptions, OptionsDeleter{numOptions});

    const char* ppdPath = env.ppdPath != nullptr ? env.ppdPath : std::getenv("PPD");
    UniquePpd ppd(wrappedPpdOpenFile(ppdPath));

    Canceled.store(0);
    if (env.installSignalHandler) {
        struct sigaction action {};
        action.sa_handler = CancelJob;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
    }

    const char* orientationValue =
        cupsGetOption("com.apple.print.preset.Orientation..n.", numOptions, rawOptions);
    const int orientation = orientationValue != nullptr ? std::atoi(orientationValue) : 1;

    char* jobId = argv[1];
    PrinterStatusCheck(jobId, numOptions, rawOptions, env.sleepFn);

    UniqueRaster ras;
    if (input) {
        ras.reset(cupsRasterOpen(input.get(), CUPS_RASTER_READ));
    } else if (env.readRaster != nullptr) {
        ras.reset(cupsRasterOpenIO(env.readRaster, env.readContext, CUPS_RASTER_READ));
    } else {
        ras.reset(cupsRasterOpen(env.inputFd, CUPS_RASTER_READ));
    }

    auto device = std::make_unique<DeviceEntry_QP40>();
    device->SetOutput(env.output);
    Configure(*device, jobId, numOptions, rawOptions, ppd.get());

    PageLoopJob job;
    job.orientation = orientation;
    job.layoutNum = device->GetMultiLayoutNum(jobId);
    job.firstAlone = device->GetRemainHalf(jobId) % 2 == 1;
    job.numOptions = numOptions;
    job.options = rawOptions;
    job.ppd = ppd.get();

    if (ras) RunPageLoop(ras.get(), *device, job);
    if (env.output == nullptr) std::fflush(stdout);
    return 0;
}
