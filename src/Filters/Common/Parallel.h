// The filter's threads: how many a job uses, and row bands of one picture
// step run side by side. Every thread started here is joined before the
// call that started it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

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

// One pass of row bands: rows 0 .. rows - 1 split into BandCount bands of
// nearly equal height, work(first, count) run once per band by the threads
// on the pass, each taking the next band left. Bands run in no fixed order,
// so work must not depend on another band's result.
class BandPass {
  public:
    using Work = std::function<void(int64_t first, int64_t count)>;

    // Starts up to `helpers` threads of its own on the pass at once (fewer
    // when there are fewer bands, or a thread cannot be started).
    BandPass(int threads, int64_t rows, int64_t minRows, Work work, int helpers);
    // Finish().
    ~BandPass();
    BandPass(const BandPass&) = delete;
    BandPass& operator=(const BandPass&) = delete;

    // Takes the bands left on the calling thread, then waits for the
    // helpers: the pass is done and its threads have ended.
    void Finish();

  private:
    void TakeBands();

    Work work_;
    int64_t rows_;
    int bands_;
    std::atomic<int> next_{0};
    std::vector<std::jthread> helpers_;
};

// A whole pass on the calling thread and up to threads - 1 threads of its
// own, all joined before ForEachBand returns.
void ForEachBand(int threads, int64_t rows, int64_t minRows, const BandPass::Work& work);
