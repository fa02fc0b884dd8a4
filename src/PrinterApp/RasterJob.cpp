/*
 * Bridges PAPPL's line callbacks to the filter's entry through two socket pairs and two threads.
 * RasterJob turns the lines into a CUPS raster stream (WriteRaster) on one pair, which RunFilter's
 * thread reads as the filter's input. The filter's output goes to DeviceOutput, which feeds a
 * second pair read by a sender thread calling SendJobPrints. Calls run Start, then StartPage and
 * WriteLine for each page, then Finish. Closing a write end ends a stream, and each
 * shutdown(SHUT_RD) makes the upstream writer fail rather than block.
 */
#include "RasterJob.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "JobSender.h"
#include "RasterToQp40.h"

namespace qp40::app {

DeviceOutput::DeviceOutput(pappl_job_t* job, pappl_device_t* device) : job_(job) {
    // Without sockets no sender starts: every Write returns false and Finish returns false,
    // because sent_ stays false.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) {
        failed_ = true;
        return;
    }
    sender_ = std::thread([this, device] {
        // sent_ is read only after join in Finish, so the two threads never touch it at the same
        // time.
        sent_ = SendJobPrints(job_, device, sockets_[0]);
        // The filter's writes fail from now on instead of waiting for room.
        shutdown(sockets_[0], SHUT_RD);
    });
}

DeviceOutput::~DeviceOutput() {
    // Finish closes the write end before joining; without that the sender would wait for more data
    // and the join would never return.
    Finish();
    if (sockets_[0] >= 0) close(sockets_[0]);
}

bool DeviceOutput::Write(const void* data, size_t len) {
    if (failed_ || papplJobIsCanceled(job_)) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t done = 0; done < len;) {
        const ssize_t n = send(sockets_[1], bytes + done, len - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero or failed send marks the output failed for good, so every later Write is refused
        // at once.
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool DeviceOutput::Finish() {
    // Finish runs twice, from RunFilter and then from the destructor; the second call finds
    // nothing to close or join and returns the same result.
    if (sockets_[1] >= 0) {
        close(sockets_[1]);
        sockets_[1] = -1;
    }
    if (sender_.joinable()) sender_.join();
    return sent_ && !failed_;
}

void NoSleep(unsigned) {}

RasterJob::RasterJob(pappl_job_t* job, pappl_device_t* device, std::string options,
                     std::string jobInfo)
    : job_(job), device_(device), options_(std::move(options)), jobInfo_(std::move(jobInfo)) {}

RasterJob::~RasterJob() {
    // The stream is closed before the join so the filter reads end of file and returns.
    CloseStream();
    if (filter_.joinable()) filter_.join();
    if (sockets_[0] >= 0) close(sockets_[0]);
}

bool RasterJob::Start() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return false;
    raster_ = cupsRasterOpenIO(WriteRaster, this, CUPS_RASTER_WRITE);
    if (raster_ == nullptr) return false;
    filter_ = std::thread(&RasterJob::RunFilter, this);
    return true;
}

// The filter reads the page's pixels as 8-bit RGB.
bool RasterJob::StartPage(const cups_page_header2_t& header) {
    // A page left unfinished is judged before the next one starts, so a short page counts as cut.
    EndOfPage();
    cups_page_header2_t page;
    std::string problem;
    pageOpen_ = lines_.Start(header, limits_, &page, &problem);
    if (!pageOpen_) {
        papplJobSetReasons(job_, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        papplJobSetMessage(job_, "%s", problem.c_str());
        papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", problem.c_str());
        return false;
    }
    pageHeight_ = header.cupsHeight;
    linesReceived_ = 0;
    return cupsRasterWriteHeader2(raster_, &page) != 0;
}

void RasterJob::EndOfPage() {
    // A header of 1800 lines with only 1700 received sets pageCut_, and Finish then fails the job.
    if (pageOpen_ && linesReceived_ < pageHeight_) pageCut_ = true;
    pageOpen_ = false;
}

// Lines only of a page that passed its check (PAPPL goes on calling after
// a refused page); each as often as square dots take.
bool RasterJob::WriteLine(const unsigned char* line) {
    if (!pageOpen_) return false;
    ++linesReceived_;
    const unsigned bytes = lines_.RgbBytes();
    unsigned char* rgb = const_cast<unsigned char*>(lines_.Rgb(line));
    // With a Repeat() of 2, the 1800 received lines go out as 3600 raster lines.
    for (unsigned i = 0; i < lines_.Repeat(); ++i)
        if (cupsRasterWritePixels(raster_, rgb, bytes) != bytes) return false;
    return true;
}

bool RasterJob::Finish() {
    EndOfPage();
    CloseStream();
    if (filter_.joinable()) filter_.join();
    if (pageCut_) {
        papplJobSetMessage(job_, "The document ended in the middle of a page.");
        papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "The document ended in the middle of a page.");
    }
    // The job succeeds only if the filter exited with 0, every byte reached the printer, and no
    // page was cut.
    return filterStatus_ == 0 && !outputFailed_ && !pageCut_;
}

// A filter that ended early has closed its end: the write fails instead of
// raising SIGPIPE.
ssize_t RasterJob::WriteRaster(void* context, unsigned char* buffer, size_t bytes) {
    auto* self = static_cast<RasterJob*>(context);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = send(self->sockets_[1], buffer + done, bytes - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Returning -1 makes cupsRasterWritePixels come up short, so WriteLine or StartPage
        // returns false.
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(bytes);
}

void RasterJob::RunFilter() {
    std::string jobId = std::to_string(papplJobGetID(job_));
    std::string user = "qp40-printer-app", title = "job", copies = "1";
    std::string program = "rastertoqp40";
    // The arguments a CUPS filter expects: program, job ID, user, title, copies and options, so
    // argc is 6.
    char* argv[] = {program.data(), jobId.data(), user.data(), title.data(), copies.data(),
                    options_.data(), nullptr};
    DeviceOutput output(job_, device_);
    FilterEnvironment env;
    env.output = &output;
    env.inputFd = sockets_[0];
    env.sleepFn = NoSleep;
    env.ppdPath = "/dev/null";  // every setting comes as an option
    env.installSignalHandler = false;
    env.jobInfo = &jobInfo_;
    filterStatus_ = RasterToQp40Main(6, argv, env);
    // Whatever is still coming is not read any more.
    shutdown(sockets_[0], SHUT_RD);
    // The sender is joined here, so joining filter_ waits for both threads.
    outputFailed_ = !output.Finish();
}

void RasterJob::CloseStream() {
    if (raster_ != nullptr) {
        cupsRasterClose(raster_);
        raster_ = nullptr;
    }
    // Closing our end gives the filter's reader end of file.
    if (sockets_[1] >= 0) {
        close(sockets_[1]);
        sockets_[1] = -1;
    }
}

}  // namespace qp40::app
