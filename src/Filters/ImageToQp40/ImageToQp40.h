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

// The filter: arguments as CUPS passes them (job-id user title copies
// options [file]); without a file the photo is read from env.inputFd. A
// file that cannot be printed ends the job with an ERROR line and nothing
// written. Returns the exit status.
int ImageToQp40Main(int argc, char* argv[], const FilterEnvironment& env);
