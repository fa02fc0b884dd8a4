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

// How many bands ForEachBand makes: at most `threads` and kMaxThreads, and
// none lower than minRows (a single band when rows are fewer than that).
int BandCount(int threads, int64_t rows, int64_t minRows);

// The first row of band b of `bands` over rows (band b ends where b + 1
// starts; band `bands` starts at rows).
inline int64_t BandStart(int64_t rows, int bands, int b) {
    return rows * b / bands;
}

// Rows 0 .. rows - 1 split into BandCount bands of nearly equal height.
// work(first, count) runs once per band: the first band on the calling
// thread, the others on threads of their own, all joined before ForEachBand
// returns. A band whose thread cannot be started runs on the calling thread.
void ForEachBand(int threads, int64_t rows, int64_t minRows,
                 const std::function<void(int64_t first, int64_t count)>& work);
