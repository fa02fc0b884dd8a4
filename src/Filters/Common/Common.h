// Job settings and printer facts the filter looks up: job options with the
// PPD's defaults behind them, and single keys of the job's information file.
#pragma once

#include <cups/cups.h>

#include <cstdio>
#include <optional>
#include <string>

// A PPD opened by the filter's own small reader, which understands only
// "*Default" lines. value holds the most recent default found and is
// overwritten by the next lookup.
struct ppdfile_s {
    FILE* file;
    char value[256];
};

// Opens path for reading. Null only for a null path or no memory; a file
// that cannot be opened still gives a handle whose lookups find nothing.
ppdfile_s* wrappedPpdOpenFile(const char* path);

// The first word after "*Default<keyword>: " on the first line that starts
// so, or null. Points into ppd->value.
char* wrappedPpdFindDefChoice(ppdfile_s* ppd, const char* keyword);

// Closes the file and releases the handle; null is accepted.
void wrappedPpdClose(ppdfile_s* ppd);

// The job's own option wins; "PageSize" falls back to the job option
// "media"; then the PPD default. Values are returned as they stand.
const char* _GetCupsValue(const char* keyword, int numOptions, cups_option_s* options,
                          ppdfile_s* ppd);

// True for a job-id that may name a job file: one to ten decimal digits.
// Anything else (a "/" above all) never becomes part of a path.
bool IsJobNumber(const char* jobId);

// The job information file "<cache folder>/Print_<job-id>.log", or empty
// when the job-id is not a job number.
std::string JobFilePath(const char* jobId);

// The content of the job's information file when there is one the filter
// can trust: a regular file of at most 64 KiB in the shared folder, written
// by root (the backend) and writable by nobody else. Anything a user may
// have planted at the name counts as no file. Never blocks.
std::optional<std::string> ReadJobFile(const char* jobId);

// The job's printer information handed over in memory instead of through
// the backend's file, for a caller that asked the printer itself (the printer
// application). While one lives, ReadJobFile on the same thread returns its
// text for every job number; null text changes nothing.
class ScopedJobInfo {
  public:
    explicit ScopedJobInfo(const std::string* text);
    ~ScopedJobInfo();
    ScopedJobInfo(const ScopedJobInfo&) = delete;
    ScopedJobInfo& operator=(const ScopedJobInfo&) = delete;

  private:
    const std::string* previous_;
    bool set_;
};

// Reads the value of key (e.g. "MEDIA_SIZE=") from the job's information
// file into out when it fits in outSize - 1 characters; otherwise out is
// left as it was. Always 0.
int _GetValuePrInfoFile(const char* key, const char* jobId, char* out, int outSize);

// The printer firmware version that gates media and overcoat rows: fixed,
// the filter never talks to the printer. 3 for a null pointer, else 0.
int _GetFirmwVersion(long device, double* version);
