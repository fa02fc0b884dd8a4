#include "Parallel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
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
    if (threads <= 1) return 1;
    const int64_t most = std::max<int64_t>(1, rows / std::max<int64_t>(minRows, 1));
    const int64_t wanted = int64_t{std::min(threads, kMaxThreads)} * kBandsPerThread;
    return static_cast<int>(std::min(most, wanted));
}

/*
 * 'ForEachBand()' - One picture step on row bands.
 *
 * Each thread takes the next band not yet taken until none is left, so a
 * thread that starts late (the processors are busy with other work) does
 * less and never holds the others up.
 */
void ForEachBand(int threads, int64_t rows, int64_t minRows,
                 const std::function<void(int64_t first, int64_t count)>& work) {
    if (rows <= 0) return;
    const int bands = BandCount(threads, rows, minRows);
    std::atomic<int> next{0};
    const auto takeBands = [&] {
        for (int b = next++; b < bands; b = next++) {
            const int64_t first = BandStart(rows, bands, b);
            work(first, BandStart(rows, bands, b + 1) - first);
        }
    };
    const int helpers = std::min(std::min(threads, kMaxThreads), bands) - 1;
    std::vector<std::jthread> started;
    started.reserve(static_cast<size_t>(std::max(helpers, 0)));
    for (int h = 0; h < helpers; ++h) {
        try {
            started.emplace_back(takeBands);
        } catch (const std::system_error&) {
            break;  // the bands are taken by the threads there are
        }
    }
    takeBands();
    // The helpers join as they go out of scope.
}
