#include "RasterToQp40.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ImgLib.h"
#include "ImgLib_LinuxDef.h"
#include "Parallel.h"
#include "PhotoImageBuffer.h"
#include "PhotoPrinterDevice.h"
#include "PhotoPrinterDeviceQP40.h"
#include "SharedFolder.h"

std::atomic<int> Canceled{0};

namespace {

// The wait for the backend's job file: a job's first print never leaves
// the filter less than a second after it starts, nor does the filter wait
// more than two minutes; in between it looks often, so a file that comes
// late costs little more than its lateness.
constexpr unsigned kJobFileWaitMinMs = 1000;
constexpr unsigned kJobFileWaitMaxMs = 120 * 1000;
constexpr unsigned kJobFileLookMs = 50;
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

// Copies one raster line into a 24-bit row of the page's full width,
// padding included: pixels as the line holds them, turned rows mirrored, and
// black where no pixel reaches. Only the pixels a line really holds are
// read, so a short cupsBytesPerLine is never read past.
void StoreLine(const unsigned char* line, int64_t width, int64_t pixels, bool turned,
               int64_t stride, unsigned char* row) {
    if (turned) {
        // Pixel k goes to position width-1-k; what no pixel reaches is black.
        std::memset(row, 0, static_cast<size_t>((width - pixels) * 3));
        for (int64_t k = 0; k < pixels; ++k) {
            std::memcpy(row + (width - 1 - k) * 3, line + k * 3, 3);
        }
        std::memset(row + width * 3, 0, static_cast<size_t>(stride - width * 3));
    } else {
        std::memcpy(row, line, static_cast<size_t>(pixels * 3));
        std::memset(row + pixels * 3, 0, static_cast<size_t>(stride - pixels * 3));
    }
}

// Full-width rows of a page whose columns are halved as it is read: lines
// gather here until the strip is full, then the strip is halved into the
// page's rows. Each row is resampled on its own (the rows keep their
// number), so the page gets the bytes the resolution fit gives it.
class HalvingStrip {
  public:
    static constexpr int64_t kRows = 128;

    HalvingStrip(int64_t width, int64_t height, bool turned, unsigned char* page)
        : width_(width),
          height_(height),
          turned_(turned),
          page_(page),
          rows_(std::min(kRows, height)),
          stride_(RowBytes24(width)),
          outStride_(RowBytes24(width / 2)),
          strip_(
              static_cast<unsigned char*>(GlobalAlloc(0, static_cast<size_t>(rows_ * stride_)))) {}
    ~HalvingStrip() { GlobalFree(strip_); }
    HalvingStrip(const HalvingStrip&) = delete;
    HalvingStrip& operator=(const HalvingStrip&) = delete;

    bool Usable() const { return strip_ != nullptr; }

    // Where raster line i goes. The strip's rows are in the order of the
    // page rows they become (an upright page is stored bottom-up).
    unsigned char* RowFor(int64_t i) const {
        const int64_t k = i - first_;
        return strip_ + (turned_ ? k : rows_ - 1 - k) * stride_;
    }

    // Line i is in place; false when the strip was full and could not be halved.
    bool Stored(int64_t i) {
        count_ = i - first_ + 1;
        return count_ < rows_ || Flush();
    }

    // Halves the lines gathered so far into the page; false when the
    // resample's working memory could not be had.
    bool Flush() {
        if (count_ == 0) return true;
        const int64_t n = count_;
        _tagBITMAPHANDLE lines{};
        unsigned char* top = strip_ + (turned_ ? 0 : rows_ - n) * stride_;
        if (IL_CreateBitmap(&lines, sizeof lines, IL_MEMORY_USER, static_cast<int32_t>(width_),
                            static_cast<int32_t>(n), 24, IL_ORDER_BGR, nullptr, IL_ROWLAYOUT, top,
                            stride_ * n) != IL_OK) {
            return false;
        }
        const int64_t firstRow = turned_ ? first_ : height_ - first_ - n;
        unsigned char* to = page_ + firstRow * outStride_;
        const auto halfWidth = static_cast<int32_t>(width_ / 2);
        if (IL_SizeBitmapRows(&lines, halfWidth, static_cast<int32_t>(n), 0,
                              static_cast<int32_t>(n), IL_SIZE_BICUBIC, to) != IL_OK) {
            return false;
        }
        for (int64_t r = 0; r < n; ++r) {
            std::memset(to + r * outStride_ + halfWidth * 3, 0,
                        static_cast<size_t>(outStride_ - halfWidth * 3));
        }
        first_ += n;
        count_ = 0;
        return true;
    }

  private:
    int64_t width_, height_;
    bool turned_;
    unsigned char* page_;
    int64_t rows_, stride_, outStride_;
    unsigned char* strip_;
    int64_t first_ = 0;  // the strip's first raster line
    int64_t count_ = 0;  // lines in the strip
};

/*
 * 'ReadPage()' - Read one page's rows into a bottom-up 24-bit buffer.
 *
 * Orientation 2 and 4 store the page turned by 180 degrees. Rows that are
 * never read (a short stream) stay black. Every byte is written once
 * (pixels, or zero), so the buffer needs no clearing pass of its own. An
 * upright page whose lines fit its rows is read straight into them. With
 * halve (see DeviceEntry::HalvesColumnsWhileReading) the page is width / 2
 * wide: its columns are halved strip by strip as they are read. Null when
 * the buffer cannot be allocated (or a strip cannot be halved).
 */
unsigned char* ReadPage(cups_raster_t* ras, const cups_page_header2_t& header, int orientation,
                        bool halve) {
    const int64_t width = header.cupsWidth;
    const int64_t height = header.cupsHeight;
    const int64_t stride = RowBytes24(width);
    const int64_t pageStride = halve ? RowBytes24(width / 2) : stride;
    auto* page =
        static_cast<unsigned char*>(AllocPictureBlock(static_cast<size_t>(pageStride * height)));
    if (page == nullptr) return nullptr;

    const uint32_t bytesPerLine = header.cupsBytesPerLine;
    const int64_t pixels = std::min<int64_t>(width, bytesPerLine / 3);
    const bool turned = orientation == 2 || orientation == 4;
    std::optional<HalvingStrip> strip;
    if (halve) {
        strip.emplace(width, height, turned, page);
        if (!strip->Usable()) {
            GlobalFree(page);
            return nullptr;
        }
    }
    const bool direct = !halve && !turned && bytesPerLine <= stride;
    std::vector<unsigned char> line(direct ? 0 : bytesPerLine, 0);
    int64_t stored = 0;
    bool ok = true;
    while (stored < height) {
        unsigned char* row =
            halve ? strip->RowFor(stored) : page + (turned ? stored : height - 1 - stored) * stride;
        if (cupsRasterReadPixels(ras, direct ? row : line.data(), bytesPerLine) == 0) break;
        if (direct) {
            std::memset(row + pixels * 3, 0, static_cast<size_t>(stride - pixels * 3));
        } else {
            StoreLine(line.data(), width, pixels, turned, stride, row);
        }
        ok = !halve || strip->Stored(stored);
        ++stored;
        if (!ok || Canceled.load() != 0) break;
    }
    if (halve && ok) ok = strip->Flush();
    if (!ok) {
        GlobalFree(page);
        return nullptr;
    }
    // The rows no line reached (black stays black when halved): the lower
    // part of an upright page, the upper part of a turned one.
    const int64_t blank = height - stored;
    unsigned char* first = turned ? page + stored * pageStride : page;
    std::memset(first, 0, static_cast<size_t>(blank * pageStride));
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

// One page as the reader hands it on: its picture (null for a page that
// was skipped) and its copies. With threads the picture's last steps may
// still be running as a pass of row bands (finishing), which whoever uses
// or drops the picture completes first.
struct PageResult {
    _tagBITMAPHANDLE* picture = nullptr;
    unsigned copies = 0;
    int pageIndex = 0;
    std::unique_ptr<BandPass> finishing;
};

// Completes a page's last steps (this thread takes bands too) and releases
// its picture.
void ReleasePage(PageResult& page) {
    page.finishing.reset();
    ReleasePicture(page.picture);
    page.picture = nullptr;
}

// A page as read from the raster, before its picture is made.
struct RasterPage {
    unsigned char* pixels = nullptr;  // null: a page skipped
    long width = 0;
    long height = 0;
    bool halved = false;  // columns halved while read
    unsigned copies = 0;
    int pageIndex = 0;
};

// Reads the raster's pages in order and makes their pictures.
class PageReader {
  public:
    PageReader(cups_raster_t* ras, DeviceEntry& device, const PageLoopJob& job)
        : ras_(ras), device_(device), job_(job) {}

    // The next page, read and made; false at the end of the job (see Read
    // and Make).
    bool Next(PageResult& page) {
        RasterPage raw;
        return Read(raw) && Make(raw, page, nullptr);
    }

    // The next page's pixels; false at the end of the job: the end of the
    // stream, a cancel, or a page whose lines are too long to be read past.
    bool Read(RasterPage& raw);

    // The page's picture (finishLater: see PhotoImageBuffer::ColorProcess);
    // false when the job was canceled meanwhile (the picture is then
    // released).
    bool Make(RasterPage& raw, PageResult& page, PictureFinish* finishLater);

  private:
    cups_raster_t* ras_;
    DeviceEntry& device_;
    const PageLoopJob& job_;
    cups_page_header2_t header_{};
    int pageIndex_ = -1;
};

/*
 * 'PageReader::Read()' - Read one page's pixels.
 *
 * A page that is not acceptable is drained and handed on without pixels,
 * as is one that cannot be read into memory.
 */
bool PageReader::Read(RasterPage& raw) {
    if (Canceled.load() != 0) return false;
    if (cupsRasterReadHeader2(ras_, &header_) == 0 || Canceled.load() != 0) return false;
    raw = RasterPage{};
    raw.pageIndex = ++pageIndex_;
    if (!IsAcceptablePage(header_)) {
        // libcups decodes a compressed page a whole line at a time into a
        // buffer of the header's line length (up to 4 GiB): a page with
        // lines longer than any the filter takes is not drained, and
        // nothing after it is read.
        if (header_.cupsBytesPerLine > kMaxBytesPerLine) return false;
        DrainPage(ras_, header_);
        return true;
    }
    raw.halved = device_.HalvesColumnsWhileReading() && header_.cupsWidth >= 2;
    raw.pixels = ReadPage(ras_, header_, job_.orientation, raw.halved);
    if (Canceled.load() != 0) {
        GlobalFree(raw.pixels);
        raw.pixels = nullptr;
        return false;
    }
    raw.width = raw.halved ? header_.cupsWidth / 2 : header_.cupsWidth;
    raw.height = header_.cupsHeight;
    raw.copies = PageCopies(header_);
    return true;
}

/*
 * 'PageReader::Make()' - Make a read page's picture.
 *
 * A page that cannot be processed goes on without a picture. The cancel
 * check after the picture is made is the one before the page's first copy.
 */
bool PageReader::Make(RasterPage& raw, PageResult& page, PictureFinish* finishLater) {
    page = PageResult{nullptr, raw.copies, raw.pageIndex, nullptr};
    if (raw.pixels != nullptr) {
        page.picture = device_.MakeImageData(reinterpret_cast<char*>(raw.pixels), raw.width,
                                             raw.height, 0, raw.halved, finishLater);
        raw.pixels = nullptr;  // taken over
    }
    if (Canceled.load() != 0) {
        ReleasePicture(page.picture);
        page.picture = nullptr;
        return false;
    }
    return true;
}

// Puts the pictures into the print's slots in page order and emits every
// print as soon as its slots are full.
class PrintAssembler {
  public:
    PrintAssembler(DeviceEntry& device, const PageLoopJob& job) : device_(device), job_(job) {}

    // Takes one page's copies and releases its picture.
    void Take(PageResult& page);
    // Prints the pictures left over, unless the job was canceled.
    void Finish();

  private:
    DeviceEntry& device_;
    const PageLoopJob& job_;
    int pending_ = 0;
};

/*
 * 'PrintAssembler::Take()' - A page's copies into the print slots.
 *
 * One picture alone for the first copy of the first page when the roll has
 * an odd half sheet left, layoutNum pictures otherwise.
 */
void PrintAssembler::Take(PageResult& page) {
    for (unsigned c = 0; page.picture != nullptr && c < page.copies; ++c) {
        // Many copies must not outlast a cancel (the first copy's check is
        // the reader's, right after it made the picture).
        if (c > 0 && Canceled.load() != 0) break;
        const int target = (c == 0 && page.pageIndex == 0 && job_.firstAlone) ? 1 : job_.layoutNum;
        device_.SetImageData(pending_, page.picture);
        ++pending_;
        if (pending_ >= target) {
            EmitPrint(device_, job_, target);
            pending_ = 0;
        }
    }
    ReleasePage(page);
}

void PrintAssembler::Finish() {
    if (pending_ > 0 && Canceled.load() == 0) EmitPrint(device_, job_, pending_);
}

// The hand-over from the reader's thread to the print side: one page at a
// time, and the reader goes on to the next page only once the print side
// has taken this one. So at most two pages' pictures are alive, and the
// next page is read only after the print side is done with the page before
// the one it takes now (its cancel checks come first).
class PageSlot {
  public:
    ~PageSlot() {
        if (page_) ReleasePage(*page_);
    }

    // Hands page over and waits until it is taken; false (the page stays
    // the caller's) when the print side stopped taking pages.
    bool Put(PageResult& page) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !page_ || stopped_; });
        if (stopped_) return false;
        page_ = std::move(page);
        page = PageResult{};
        changed_.notify_all();
        changed_.wait(lock, [this] { return !page_ || stopped_; });
        return true;
    }

    // Waits for the next page; false once the reader is done and nothing is left.
    bool Take(PageResult& page) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return page_ || closed_; });
        if (!page_) return false;
        page = std::move(*page_);
        page_.reset();
        changed_.notify_all();
        return true;
    }

    // The reader has no more pages.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // The print side takes no more pages.
    void Stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<PageResult> page_;
    bool closed_ = false;
    bool stopped_ = false;
};

/*
 * 'ReadAndMakePages()' - The page loop's reading side on a thread of its own.
 *
 * Every page is handed over in page order. A picture's last steps
 * (sharpen, saturation) go on on the other threads while this one reads
 * the next page; the print side completes them before it uses the picture.
 * Ends the slot when the pages end, and stops when the print side stopped
 * taking pages.
 */
void ReadAndMakePages(PageReader& reader, PageSlot& slot, int threads) {
    for (;;) {
        RasterPage raw;
        PageResult page;
        PictureFinish finish;
        if (!reader.Read(raw) || !reader.Make(raw, page, &finish)) break;
        // The print side's thread and threads - 2 helpers finish the
        // picture: this thread reads the next page meanwhile.
        page.finishing = finish.Start(page.picture, threads - 2);
        if (!slot.Put(page)) {
            ReleasePage(page);
            break;
        }
    }
    slot.Close();
}

// Keeps SIGTERM from this thread while it lives (the signal goes to a
// thread that does not block it), then restores the thread's mask.
class SigtermBlocked {
  public:
    SigtermBlocked() {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, &old_);
    }
    ~SigtermBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SigtermBlocked(const SigtermBlocked&) = delete;
    SigtermBlocked& operator=(const SigtermBlocked&) = delete;

  private:
    sigset_t old_;
};

// Lets SIGTERM reach this thread.
void TakeSigterm() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
}

// The heap for the filter's way of allocating: the image steps take and
// return working blocks of a few hundred kilobytes for every strip and
// band, which then stay in the heap for the next one instead of being
// mapped afresh (each new page costs a fault); blocks of 2 MB or more are
// mapped and unmapped on their own (GlobalAlloc keeps those it wants).
void TuneHeap() {
    static const bool tuned = [] {
        mallopt(M_MMAP_THRESHOLD, 2 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)tuned;
}

}  // namespace

void CancelJob(int) {
    Canceled.store(1);
}

void SleepMilliseconds(unsigned ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/*
 * 'PrinterStatusCheck()' - Wait for the job's printer information file.
 */
int PrinterStatusCheck(char* jobId, int, cups_option_s*, SleepFunction sleepFn) {
    if (!IsJobNumber(jobId)) return 0;
    bool found = false;
    for (unsigned waited = 0;; waited += kJobFileLookMs) {
        // A cancelled job prints nothing, file or not: waiting on would keep
        // the queue's next job behind this filter until cupsd kills it (its
        // backend, cancelled too, may have removed the file unread).
        if (Canceled.load() != 0) break;
        // Only the backend's file ends the wait: one a user planted at the
        // predictable name is no file, and the backend replaces it.
        if (!found) found = ReadJobFile(jobId).has_value();
        if ((found && waited >= kJobFileWaitMinMs) || waited >= kJobFileWaitMaxMs) break;
        if (sleepFn != nullptr) sleepFn(kJobFileLookMs);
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
 * With more than one thread the next page is read and its picture made on a
 * thread of its own while the current print is assembled and sent here;
 * pages still go to the prints in their order, so the stream is the same.
 */
void RunPageLoop(cups_raster_t* ras, DeviceEntry& device, const PageLoopJob& job) {
    PageReader reader(ras, device, job);
    PrintAssembler prints(device, job);
    PageResult page;
    if (job.threads <= 1) {
        while (reader.Next(page)) {
            prints.Take(page);
            if (Canceled.load() != 0) break;
        }
    } else {
        // SIGTERM goes to the thread that reads the raster, as in a job on
        // one thread: it interrupts a read that waits for data, and the
        // read's cancel checks see it before any line that came after it.
        SigtermBlocked printSide;
        PageSlot slot;
        std::jthread producer([&reader, &slot, &job] {
            TakeSigterm();
            ReadAndMakePages(reader, slot, job.threads);
        });
        while (slot.Take(page)) {
            // The picture's last steps, with this thread taking bands too.
            if (page.finishing) page.finishing->Finish();
            prints.Take(page);
            if (Canceled.load() != 0) break;
        }
        // The reader stops at its next page or hand-over; it is joined
        // before the job's last print.
        slot.Stop();
        producer.join();
    }
    prints.Finish();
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
    TuneHeap();
    const ScopedJobInfo jobInfo(env.jobInfo);

    qp40::platform::UniqueFd input;
    if (argc == 7) {
        input.reset(::open(argv[6], O_RDONLY | O_CLOEXEC));
        if (!input) {
            if (env.sleepFn != nullptr) env.sleepFn(1000);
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

    const int threads = JobThreads();
    auto device = std::make_unique<DeviceEntry_QP40>();
    device->SetOutput(env.output);
    device->threads = threads;
    Configure(*device, jobId, numOptions, rawOptions, ppd.get());

    PageLoopJob job;
    job.orientation = orientation;
    job.layoutNum = device->GetMultiLayoutNum(jobId);
    job.firstAlone = device->GetRemainHalf(jobId) % 2 == 1;
    job.numOptions = numOptions;
    job.options = rawOptions;
    job.ppd = ppd.get();
    job.threads = threads;

    if (ras) RunPageLoop(ras.get(), *device, job);
    if (env.output == nullptr) std::fflush(stdout);
    return 0;
}
