// JPEG, PNG and HEIF jobs of the printer application through our photo
// library: the photo is decoded and placed exactly as the imagetoqp40
// filter does for the same page, resolution and options, and the page goes
// through the raster filter's pipeline to the printer. PAPPL's own JPEG and
// PNG readers are never used (its PNG reader loops on a damaged file).
#pragma once

#include <pappl/pappl.h>

namespace qp40::app {

// The format the driver names as its own. PAPPL 1.3.1 looks for a filter
// from the job's format to the driver's before its own readers (to
// "image/pwg-raster"), so ours are chosen for every photo format; and a
// JPEG, the driver's own format, still finds our filter before PAPPL would
// send it raw.
inline constexpr const char* kPhotoFormat = "image/jpeg";

// Our photo filter for JPEG, PNG and HEIF; before the system runs.
void AddPhotoFilters(pappl_system_t* system);

}  // namespace qp40::app
