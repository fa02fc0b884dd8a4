// The filter's entry and page loop as library functions, so the whole job
// runs in tests and benchmarks without a process; main only forwards.
#pragma once

#include <cups/cups.h>
#include <cups/raster.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common.h"
#include "FilterOutput.h"

class DeviceEntry;

// Set by SIGTERM (CancelJob), polled by the page loop.
extern std::atomic<int> Canceled;
static_assert(std::atomic<int>::is_always_lock_free, "Canceled must be safe in a signal handler");

// The SIGTERM handler: sets Canceled and nothing else.
void CancelJob(int signalNumber);

// Pauses; the program sleeps, tests and benchmarks pass one that returns at once.
using SleepFunction = void (*)(unsigned milliseconds);
void SleepMilliseconds(unsigned milliseconds);

// Waits for a job information file the filter trusts (see ReadJobFile),
// looking every 50 ms: at least one second in all, however early the file
// is there, and at most 120 s; it ends at the first look after the first
// second that has found the file. A job-id that is not a job number names no
// file: no wait at all. Always 0.
int PrinterStatusCheck(char* jobId, int numOptions, cups_option_s* options,
                       SleepFunction sleepFn = SleepMilliseconds);

// Largest page the filter accepts: 16 inches at 600 dpi on either side and
// a page buffer of at most 192 MiB. Larger headers are hostile or broken.
inline constexpr uint32_t kMaxPageDimension = 9600;
inline constexpr uint64_t kMaxPageBufferBytes = 192ull * 1024 * 1024;
inline constexpr uint32_t kMaxBytesPerLine = kMaxPageDimension * 8;

// Most copies of one page: what CUPS lets a job's copies option ask for
// (its default MaxCopies). A page header is job data too and asks no more.
inline constexpr unsigned kMaxCopies = 9999;

// The copies a page header asks for, within kMaxCopies.
unsigned PageCopies(const cups_page_header2_t& header);

// True when a page header may be read into memory: sizes within the
// limits above, and a line length that fits the width (1 to 240 bits a pixel).
bool IsAcceptablePage(const cups_page_header2_t& header);

// What the page loop needs beyond the device.
struct PageLoopJob {
    int orientation = 1;
    int layoutNum = 1;
    bool firstAlone = false;
    int numOptions = 0;
    cups_option_s* options = nullptr;
    ppdfile_s* ppd = nullptr;
    // More than one: the next page is read and made on a thread of its own
    // while the current print goes out (the stream is the same).
    int threads = 1;
};

// Reads every page of ras, turns each into a picture, groups the copies
// into prints and emits them through device, then the tail print. Every
// thread it starts has ended when it returns.
void RunPageLoop(cups_raster_t* ras, DeviceEntry& device, const PageLoopJob& job);

// Everything the program takes from its surroundings; the defaults are the
// real ones (standard input and output, real sleeps, the SIGTERM handler).
struct FilterEnvironment {
    FilterOutput* output = nullptr;           // null: standard output
    cups_raster_iocb_t readRaster = nullptr;  // with readContext: raster instead of stdin
    void* readContext = nullptr;
    int inputFd = 0;  // raster when neither a file argument nor readRaster
    SleepFunction sleepFn = SleepMilliseconds;
    const char* ppdPath = nullptr;  // null: the environment variable "PPD"
    bool installSignalHandler = true;
    // The job's printer information in the layout of the backend's job file;
    // when set, no file is waited for or read.
    const std::string* jobInfo = nullptr;
};

// The whole filter: arguments as CUPS passes them (job-id user title copies
// options [file]). Threads as JobThreads says (QP40_THREADS=1: one).
// Returns the exit status.
int RasterToQp40Main(int argc, char* argv[], const FilterEnvironment& env);

// A raster stream held in memory, for cupsRasterOpenIO.
struct MemoryRaster {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    static ssize_t Read(void* context, unsigned char* buffer, size_t bytes);
};
