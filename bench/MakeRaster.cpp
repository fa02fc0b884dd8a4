// qp40-bench-raster: writes a photo-page raster job to standard output, for
// measuring the real rastertoqp40 program with /usr/bin/time -v or perf stat
// (see docs/performance.md):
//
//   qp40-bench-raster 6x8|6x9 300|600 PAGES > job.ras
//
// and prints the matching options (every adjustment, no ICC) on standard
// error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchPhotos.h"

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s 6x8|6x9 300|600 PAGES > job.ras\n", argv[0]);
        return 2;
    }
    const qp40bench::PageSize page =
        std::strcmp(argv[1], "6x9") == 0 ? qp40bench::k6x9 : qp40bench::k6x8;
    const int dpi = std::atoi(argv[2]) == 600 ? 600 : 300;
    const int pages = std::max(1, std::atoi(argv[3]));
    const std::string raster = qp40bench::JobRaster(page, dpi, pages);
    std::fwrite(raster.data(), 1, raster.size(), stdout);
    std::fprintf(stderr, "%s\n", qp40bench::AllAdjustments(page, dpi).c_str());
    return 0;
}
