// The whole filter in-process on a raster held in memory, its stream thrown
// away: what the filter's targets feed their input through.
#pragma once

#include <string>

#include "FilterOutput.h"
#include "RasterToQp40.h"

namespace qp40::fuzz {

inline void RunFilter(const std::string& raster, std::string options, std::string jobId,
                      const char* ppdPath) {
    MemoryRaster memory{reinterpret_cast<const unsigned char*>(raster.data()), raster.size(), 0};
    NullOutput output;
    FilterEnvironment env;
    env.output = &output;
    env.readRaster = MemoryRaster::Read;
    env.readContext = &memory;
    env.sleepFn = nullptr;
    env.ppdPath = ppdPath;
    env.installSignalHandler = false;
    char program[] = "rastertoqp40", user[] = "lp", title[] = "t", copies[] = "1";
    char* argv[] = {program, jobId.data(), user, title, copies, options.data(), nullptr};
    RasterToQp40Main(6, argv, env);
}

}  // namespace qp40::fuzz
