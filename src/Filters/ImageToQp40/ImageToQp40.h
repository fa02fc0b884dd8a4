// imagetoqp40: CUPS filter from a JPEG, PNG or HEIF photo to the QP-40
// command stream. The photo becomes one RGB page of the size rastertoqp40
// would receive from CUPS, which then goes through rastertoqp40's own page
// pipeline: options, job file, geometry, border, two-up prints, copies,
// colour matching and job control are the raster filter's.
#pragma once

#include <string>

#include "Photo.h"
#include "RasterToQp40.h"

// The page a job asks for: PageSize and Resolution from the job's options
// over the PPD's defaults, print-scaling and orientation-requested.
// Without a PPD: the 6 x 4 in sheet at 300 dpi.
qp40::photo::PrintRequest PhotoRequest(const char* ppdPath, int numOptions, cups_option_t* options);

// print-scaling, orientation-requested and landscape of a job's options
// into the request.
void ApplyPlacementOptions(int numOptions, cups_option_t* options, qp40::photo::PrintRequest& r);

// The whole photo file from fd, up to the library's largest file; false
// on a read error or a larger file.
bool ReadPhotoFile(int fd, qp40::photo::Samples& out);

// A rendered page (request's size and resolution) through rastertoqp40's
// page pipeline: argv as the filter's (job-id user title copies options),
// copies into the page's NumCopies. Returns the exit status.
int PrintPhotoPage(const qp40::photo::RgbImage& page, const qp40::photo::PrintRequest& request,
                   char* argv[], const FilterEnvironment& env);

// The filter: arguments as CUPS passes them (job-id user title copies
// options [file]); without a file the photo is read from env.inputFd. A
// file that cannot be printed ends the job with an ERROR line and nothing
// written. Returns the exit status.
int ImageToQp40Main(int argc, char* argv[], const FilterEnvironment& env);
