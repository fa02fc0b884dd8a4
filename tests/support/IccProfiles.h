// Printer profiles of each kind the filter's ICC step meets, written by
// LittleCMS for tests and benchmarks: lookup-table profiles as measured
// printer profiles are (version 2 and version 4), and matrix/shaper ones.
#pragma once

#include <lcms2.h>

#include <string>

namespace qp40::testing {

// An RGB output profile of the lookup-table kind, version 2: A2B0 and B2A0
// are 33-point CLUTs sampled from an Adobe-RGB-like matrix/shaper space
// through the version 2 Lab encoding. False when it cannot be written.
bool WriteLutProfileV2(const std::string& path);

// The same as version 4 (lutAtoBType/lutBtoAType with curves around the
// CLUTs, version 4 Lab), perceptual intent.
bool WriteLutProfileV4(const std::string& path);

// A matrix/shaper RGB output profile with other primaries and gamma 1.8.
bool WriteMatrixShaperProfile(const std::string& path);

// LittleCMS's own sRGB -> profile transform as the filter built it before
// it had tables of its own: default context, each profile's header intent,
// no black point compensation, no cache, 8-bit RGB both sides. Null when
// the profile cannot be used. The caller deletes it.
cmsHTRANSFORM LittleCmsTransform(const std::string& path);

}  // namespace qp40::testing
