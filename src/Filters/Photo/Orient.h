// The eight EXIF orientations, and quarter turns, as one pass over the picture.
#pragma once

#include "PhotoImage.h"

namespace qp40::photo {

// EXIF orientation codes of the plain quarter turns.
inline constexpr int kTurnClockwise = 6;
inline constexpr int kTurnCounterClockwise = 8;

// The orientation that does first `first`, then `then` (both 1 to 8).
int ComposeOrientation(int first, int then);

// The picture as a viewer shows a file of this EXIF orientation (1 to 8;
// anything else leaves it as it is).
void ApplyOrientation(RgbImage& image, int orientation);

}  // namespace qp40::photo
