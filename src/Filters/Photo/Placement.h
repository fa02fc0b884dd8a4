// Where the photo goes on the sheet: print-scaling, orientation-requested
// and the automatic turn to the sheet, as CUPS image printing does them.
#pragma once

#include <string>

#include "Resample.h"

namespace qp40::photo {

enum class Scaling { kAuto, kFit, kFill, kNone };

// The page the photo is printed on, and how.
struct PrintRequest {
    int pageWidth = 0;   // dots
    int pageHeight = 0;  // dots
    double xdpi = 300;
    double ydpi = 300;
    Scaling scaling = Scaling::kAuto;
    // IPP orientation-requested: 3 portrait, 4 landscape, 5 reverse
    // landscape, 6 reverse portrait; 0 turns the photo to the sheet.
    int orientationRequested = 0;
};

// The photo's place: a quarter-turn code (EXIF orientation numbers, 1 for
// none) applied after the file's own orientation, the page rectangle it
// covers (clipped to the page) and the source window drawn there.
struct Placement {
    int turn = 1;
    int x = 0, y = 0, width = 0, height = 0;
    SourceWindow source;
};

// The placement of an upright photo of width x height pixels at ppi
// (0: unknown) on the request's page.
Placement PlacePhoto(int width, int height, double ppi, const PrintRequest& request);

// The option's value as a scaling ("auto", "fit", "fill", "none"); null or
// anything else: auto.
Scaling ParseScaling(const char* value);

}  // namespace qp40::photo
