// One job of the printer application on its way through the filter's page
// pipeline: PAPPL hands over raster lines (of a PWG or Apple
// raster document it has decoded), they become a CUPS raster stream on a
// socket, and the filter's own entry (RasterToQp40Main) reads it on a thread
// of its own and writes the command stream to the printer. The filter runs
// exactly as under CUPS, with the printer's information handed over in
// memory instead of through the backend's job file.
#pragma once

#include <cups/raster.h>
#include <pappl/pappl.h>

#include <string>
#include <thread>
#include <vector>

#include "PageHeader.h"
#include "RasterToQp40.h"

namespace qp40::app {

// The filter's stream goes to the printer print by print (JobSender.h): it
// is written into a socket that a sender thread reads. Once the job is
// cancelled or the sender has stopped, the rest of the stream is dropped.
class DeviceOutput final : public FilterOutput {
  public:
    DeviceOutput(pappl_job_t* job, pappl_device_t* device);
    ~DeviceOutput() override;
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;
    bool Write(const void* data, size_t len) override;
    // Ends the stream and waits for the sender; true when every print is in
    // the printer (or the job was cancelled).
    bool Finish();

  private:
    pappl_job_t* job_;
    int sockets_[2] = {-1, -1};  // [0] the sender reads, [1] the filter writes
    std::thread sender_;
    bool sent_ = false;
    bool failed_ = false;  // a write did not go through
};

// The filter's pause between looks at the printer: none in the application
// (the job has waited for the printer before the filter starts).
void NoSleep(unsigned);

class RasterJob {
  public:
    // options: the filter's option string; jobInfo: the printer's
    // information in the job file's layout.
    RasterJob(pappl_job_t* job, pappl_device_t* device, std::string options, std::string jobInfo);
    ~RasterJob();
    RasterJob(const RasterJob&) = delete;
    RasterJob& operator=(const RasterJob&) = delete;

    // Starts the filter thread and the raster stream.
    bool Start();
    // A page as PAPPL describes it, checked first (a page that cannot be
    // printed ends the job with the reason as its message); 8-bit grey
    // pages go on as RGB.
    bool StartPage(const cups_page_header2_t& header);
    bool WriteLine(const unsigned char* line);
    // Ends the stream and waits for the filter; true when it succeeded and
    // every byte reached the printer.
    bool Finish();

  private:
    static ssize_t WriteRaster(void* context, unsigned char* buffer, size_t bytes);
    void RunFilter();
    void CloseStream();
    void EndOfPage();

    pappl_job_t* job_;
    pappl_device_t* device_;
    std::string options_;
    std::string jobInfo_;
    int sockets_[2] = {-1, -1};  // [0] the filter reads, [1] we write
    cups_raster_t* raster_ = nullptr;
    std::thread filter_;
    int filterStatus_ = -1;
    bool outputFailed_ = false;
    PageLimits limits_ = LargestPage();
    PageLines lines_;
    bool pageOpen_ = false;
    // Lines of the open page: stated and received. A client that stops
    // sending in the middle of a page fails the job.
    unsigned pageHeight_ = 0;
    unsigned linesReceived_ = 0;
    bool pageCut_ = false;
};

}  // namespace qp40::app
