#include "Parallel.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

/*
 * 'JobThreads()' - Threads for this job.
 *
 * QP40_THREADS=1 keeps the whole job on one thread; anything that is not a
 * number from 1 up counts as unset.
 */
int JobThreads() {
    if (const char* value = std::getenv("QP40_THREADS"); value != nullptr && *value != '\0') {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(value, &end, 10);
        if (errno == 0 && *end == '\0' && n >= 1)
            return static_cast<int>(std::min<long>(n, kMaxThreads));
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return static_cast<int>(std::clamp<long>(online, 1, kMaxThreads));
}

int BandCount(int threads, int64_t rows, int64_t minRows) {
    const int64_t most = std::max<int64_t>(1, rows / std::max<int64_t>(minRows, 1));
    return static_cast<int>(std::clamp<int64_t>(threads, 1, std::min<int64_t>(most, kMaxThreads)));
}

/*
 * 'ForEachBand()' - One picture step on row bands.
 */
void ForEachBand(int threads, int64_t rows, int64_t minRows,
                 const std::function<void(int64_t first, int64_t count)>& work) {
    if (rows <= 0) return;
    const int bands = BandCount(threads, rows, minRows);
    std::vector<std::jthread> helpers;
    helpers.reserve(static_cast<size_t>(bands - 1));
    for (int b = 1; b < bands; ++b) {
        const int64_t first = BandStart(rows, bands, b);
        const int64_t count = BandStart(rows, bands, b + 1) - first;
        try {
            helpers.emplace_back([&work, first, count] { work(first, count); });
        } catch (const std::system_error&) {
            work(first, count);
        }
    }
    work(0, BandStart(rows, bands, 1));
    // The helpers join as they go out of scope.
}
