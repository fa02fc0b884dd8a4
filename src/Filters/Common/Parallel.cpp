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
 * 'BandPass::BandPass()' - Start a pass of row bands.
 *
 * Each thread takes the next band not yet taken until none is left, so a
 * thread that starts late (the processors are busy with other work) does
 * less and never holds the others up.
 */
BandPass::BandPass(int threads, int64_t rows, int64_t minRows, Work work, int helpers)
    : work_(std::move(work)),
      rows_(std::max<int64_t>(rows, 0)),
      bands_(rows_ > 0 ? BandCount(threads, rows_, minRows) : 0) {
    const int started = std::min(helpers, bands_ - 1);
    helpers_.reserve(static_cast<size_t>(std::max(started, 0)));
    for (int h = 0; h < started; ++h) {
        try {
            helpers_.emplace_back([this] { TakeBands(); });
        } catch (const std::system_error&) {
            break;  // the bands are taken by the threads there are
        }
    }
}

BandPass::~BandPass() {
    Finish();
}

void BandPass::Finish() {
    TakeBands();
    for (std::jthread& helper : helpers_) {
        if (helper.joinable()) helper.join();
    }
}

void BandPass::TakeBands() {
    for (int b = next_++; b < bands_; b = next_++) {
        const int64_t first = BandStart(rows_, bands_, b);
        work_(first, BandStart(rows_, bands_, b + 1) - first);
    }
}

void ForEachBand(int threads, int64_t rows, int64_t minRows, const BandPass::Work& work) {
    BandPass pass(threads, rows, minRows, work, std::min(threads, kMaxThreads) - 1);
    pass.Finish();
}
