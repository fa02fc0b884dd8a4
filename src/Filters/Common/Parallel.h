// The filter's threads: how many a job uses, and row bands of one picture
// step run side by side. Every thread started here is joined before the
// call that started it returns.
#pragma once

#include <cstdint>
#include <functional>

// Most threads a job uses, whatever the machine or QP40_THREADS say.
inline constexpr int kMaxThreads = 8;

// The job's thread count: QP40_THREADS when it is a whole number from 1 up,
// otherwise the online processors; within 1 .. kMaxThreads.
int JobThreads();

// Bands per thread: more bands than threads, so the work is shared out
// evenly even when one thread gets less processor time than another.
inline constexpr int kBandsPerThread = 4;

// How many bands ForEachBand makes of rows: one with a single thread,
// otherwise kBandsPerThread for each thread (at most kMaxThreads), none
// lower than minRows (a single band when rows are fewer than that).
int BandCount(int threads, int64_t rows, int64_t minRows);

// The first row of band b of `bands` over rows (band b ends where b + 1
// starts; band `bands` starts at rows).
inline int64_t BandStart(int64_t rows, int bands, int b) {
    return rows * b / bands;
}

// Rows 0 .. rows - 1 split into BandCount bands of nearly equal height.
// work(first, count) runs once per band, on the calling thread and on up to
// threads - 1 threads of its own, each taking the next band left; all are
// joined before ForEachBand returns. Bands run in no fixed order, so work
// must not depend on another band's result. A thread that cannot be
// started leaves its bands to the others.
void ForEachBand(int threads, int64_t rows, int64_t minRows,
                 const std::function<void(int64_t first, int64_t count)>& work);
