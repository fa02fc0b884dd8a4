#include "ImageToQp40.h"

#include <cups/ppd.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Parallel.h"
#include "PhotoPage.h"
#include "SharedFolder.h"

namespace {

using qp40::photo::PrintRequest;

// The 6 x 4 in sheet in points, the PPD's default.
constexpr double kDefaultWidthPt = 442.57;
constexpr double kDefaultLengthPt = 297.61;
constexpr int kMaxResolution = 1200;

struct OptionsDeleter {
    int count;
    void operator()(cups_option_t* options) const { cupsFreeOptions(count, options); }
};

// CUPS's PPD reader is the one that knows the sizes' dimensions; it is
// marked deprecated, yet it is what every CUPS filter reads a queue's PPD with.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct PpdClose {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// The marked page size (points) and resolution (dpi) of the PPD.
void PpdPage(const char* path, int numOptions, cups_option_t* options, PrintRequest& r,
             double& widthPt, double& lengthPt) {
    if (path == nullptr) return;
    std::unique_ptr<ppd_file_t, PpdClose> ppd(ppdOpenFile(path));
    if (!ppd) return;
    ppdMarkDefaults(ppd.get());
    cupsMarkOptions(ppd.get(), numOptions, options);
    if (const ppd_size_t* size = ppdPageSize(ppd.get(), nullptr);
        size != nullptr && size->width > 0 && size->length > 0) {
        widthPt = size->width;
        lengthPt = size->length;
    }
    if (const ppd_choice_t* res = ppdFindMarkedChoice(ppd.get(), "Resolution"); res != nullptr) {
        int x = 0, y = 0;
        const int n = std::sscanf(res->choice, "%dx%ddpi", &x, &y);
        if (n == 1 || y <= 0) y = x;
        if (x > 0 && x <= kMaxResolution && y > 0 && y <= kMaxResolution) {
            r.xdpi = x;
            r.ydpi = y;
        }
    }
}
#pragma GCC diagnostic pop

// A read-only mapping of a whole file, unmapped when it goes.
struct Unmap {
    size_t size = 0;
    void operator()(void* p) const { ::munmap(p, size); }
};
using FileMapping = std::unique_ptr<void, Unmap>;

// A regular file of at most the library's largest size, mapped from the
// page cache; null for anything else (it is then read). Reading it into
// fresh memory cost the kernel's clearing of those pages and a copy: a
// twentieth of a 24-megapixel JPEG's whole job. Only a file no one but its
// owner (root or this user: CUPS's spool file, the user's own photo) can
// write is mapped: one cut short by another while mapped would end the
// filter with SIGBUS.
FileMapping MapPhotoFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > qp40::photo::kMaxFileBytes ||
        (st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return FileMapping(nullptr, Unmap{});
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) return FileMapping(nullptr, Unmap{});
    return FileMapping(p, Unmap{size});
}

// The job's copies (argument 4), within what the raster filter takes.
unsigned JobCopies(const char* text) {
    const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
    return n < 1 ? 1u : static_cast<unsigned>(std::min<long>(n, kMaxCopies));
}

}  // namespace

// The whole input (a file or a descriptor) in memory, up to kMaxFileBytes:
// a regular file in one piece of its size, anything else in growing chunks.
bool ReadPhotoFile(int fd, qp40::photo::Samples& out) {
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (sized && static_cast<uint64_t>(st.st_size) > qp40::photo::kMaxFileBytes) return false;
    out.reserve(sized ? static_cast<size_t>(st.st_size) + 1 : size_t{1} << 20);
    for (;;) {
        if (out.size() > qp40::photo::kMaxFileBytes) return false;
        if (out.size() == out.capacity()) out.reserve(out.capacity() * 2);
        const size_t at = out.size();
        out.resize(out.capacity());
        const ssize_t n = ::read(fd, out.data() + at, out.size() - at);
        out.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
    }
}

PrintRequest PhotoRequest(const char* ppdPath, int numOptions, cups_option_t* options) {
    PrintRequest r;
    double widthPt = kDefaultWidthPt, lengthPt = kDefaultLengthPt;
    PpdPage(ppdPath, numOptions, options, r, widthPt, lengthPt);
    r.pageWidth = static_cast<int>(std::lround(widthPt * r.xdpi / 72.0));
    r.pageHeight = static_cast<int>(std::lround(lengthPt * r.ydpi / 72.0));
    ApplyPlacementOptions(numOptions, options, r);
    return r;
}

// print-scaling, orientation-requested and landscape as CUPS image printing
// reads them.
void ApplyPlacementOptions(int numOptions, cups_option_t* options, PrintRequest& r) {
    r.scaling = qp40::photo::ParseScaling(cupsGetOption("print-scaling", numOptions, options));
    const char* o = cupsGetOption("orientation-requested", numOptions, options);
    if (o != nullptr) r.orientationRequested = std::atoi(o);
    if (cupsGetOption("landscape", numOptions, options) != nullptr) r.orientationRequested = 4;
}

/*
 * 'PrintPhotoPage()' - A rendered page through rastertoqp40's page pipeline.
 */
int PrintPhotoPage(const qp40::photo::RgbImage& page, const PrintRequest& request, char* argv[],
                   const FilterEnvironment& env) {
    PhotoRasterStream stream(page, request.xdpi, request.ydpi, JobCopies(argv[4]));
    if (!stream.Usable()) {
        std::fprintf(stderr, "ERROR: The photo page could not be prepared.\n");
        return 1;
    }
    FilterEnvironment raster = env;
    raster.readRaster = PhotoRasterStream::Read;
    raster.readContext = &stream;
    return RasterToQp40Main(6, argv, raster);
}

/*
 * 'ImageToQp40Main()' - The photo filter: arguments to exit status.
 *
 * The photo is read, checked and rendered before anything is written, so a
 * file that cannot be printed ends the job with nothing sent.
 */
int ImageToQp40Main(int argc, char* argv[], const FilterEnvironment& env) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return 1;
    }
    qp40::photo::Samples file;
    FileMapping mapped(nullptr, Unmap{});
    {
        qp40::platform::UniqueFd input;
        if (argc == 7) input.reset(::open(argv[6], O_RDONLY | O_CLOEXEC));
        const int fd = argc == 7 ? input.get() : env.inputFd;
        if (fd >= 0) mapped = MapPhotoFile(fd);
        if (!mapped && (fd < 0 || !ReadPhotoFile(fd, file))) {
            std::fprintf(stderr, "ERROR: The photo could not be read.\n");
            return 1;
        }
    }
    const uint8_t* bytes = mapped ? static_cast<const uint8_t*>(mapped.get()) : file.data();
    const size_t size = mapped ? mapped.get_deleter().size : file.size();

    cups_option_t* rawOptions = nullptr;
    const int numOptions = cupsParseOptions(argv[5], 0, &rawOptions);
    std::unique_ptr<cups_option_t, OptionsDeleter> options(rawOptions, OptionsDeleter{numOptions});
    const char* ppdPath = env.ppdPath != nullptr ? env.ppdPath : std::getenv("PPD");
    const PrintRequest request = PhotoRequest(ppdPath, numOptions, rawOptions);

    qp40::photo::RgbImage page;
    if (const qp40::photo::PhotoError e =
            qp40::photo::RenderPhoto(bytes, size, request, page, JobThreads())) {
        std::fprintf(stderr, "ERROR: The photo cannot be printed: %s\n", e.message.c_str());
        return 1;
    }
    file.clear();
    file.shrink_to_fit();
    mapped.reset();

    return PrintPhotoPage(page, request, argv, env);
}
