// Cancelling a job at the moment it is queued or started. PAPPL 1.3.1 ends a
// job that is not processing at once and moves it to the completed jobs;
// two moments make that wrong:
// - after the document is stored and before the job is queued
//   (_papplJobSubmitFile), which then sets the cancelled job pending again:
//   it stays "pending" for ever among the completed jobs and never prints;
// - after a job thread is started for the job (or a raster stream begins)
//   and before that thread marks it processing: the job runs all the same
//   and is listed twice among the completed jobs, which PAPPL later frees
//   once and reads again.
// Here queueing, job starts and cancels take one lock. A document whose job
// was cancelled first is removed instead of queued, a thread whose job was
// cancelled first does not run it, and a cancel of a job whose thread has
// begun waits until the thread has it processing, when PAPPL stops it at a
// safe point. Like PapplFixes.cpp, each definition comes before PAPPL's.
#include <dlfcn.h>
#include <pappl/pappl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

extern "C" {
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
void* _papplJobProcess(pappl_job_t* job);
void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client);
void _papplPrinterCheckJobs(pappl_printer_t* printer);
void papplJobCancel(pappl_job_t* job);
void papplPrinterCancelAllJobs(pappl_printer_t* printer);
}

namespace {

std::mutex gJobsMutex;
std::condition_variable gJobsChanged;
std::set<pappl_job_t*> gStarting;  // jobs whose thread (or raster stream) has begun

template <typename Function>
Function Pappl(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool Ended(pappl_job_t* job) { return papplJobGetState(job) >= IPP_JSTATE_CANCELED; }

// A job's thread takes it to processing at once; the bound only keeps a
// cancel from hanging should PAPPL ever not.
constexpr auto kLongestStart = std::chrono::seconds(10);

// Waits (the lock held on return) until no job matching `matches` is
// between its start and processing.
template <typename Matches>
void WaitForStarts(std::unique_lock<std::mutex>& lock, Matches matches) {
    const auto deadline = std::chrono::steady_clock::now() + kLongestStart;
    auto settled = [&] {
        for (pappl_job_t* job : gStarting)
            if (matches(job) && papplJobGetState(job) < IPP_JSTATE_PROCESSING) return false;
        return true;
    };
    // The state changes inside PAPPL, which tells no one: look every ms.
    while (!settled() && std::chrono::steady_clock::now() < deadline)
        gJobsChanged.wait_for(lock, std::chrono::milliseconds(1));
}

// Runs a job's processing with the job counted as started; false (and
// nothing run) when `unlessEnded` and the job was cancelled before. PAPPL
// sets such a job pending again as it hands it on, but it keeps the time
// it ended.
template <typename Run>
bool RunStarted(pappl_job_t* job, bool unlessEnded, Run run) {
    {
        std::lock_guard lock(gJobsMutex);
        if (unlessEnded && (Ended(job) || papplJobGetTimeCompleted(job) != 0)) return false;
        gStarting.insert(job);
    }
    run();
    {
        std::lock_guard lock(gJobsMutex);
        gStarting.erase(job);
    }
    gJobsChanged.notify_all();
    return true;
}

}  // namespace

extern "C" void _papplJobSubmitFile(pappl_job_t* job, const char* filename) {
    using Real = void (*)(pappl_job_t*, const char*);
    static const Real real = Pappl<Real>("_papplJobSubmitFile");
    std::lock_guard lock(gJobsMutex);
    if (Ended(job)) {
        // Cancelled while its document was being closed: the document is
        // the job's own spool file, which no one else will remove.
        ::unlink(filename);
        return;
    }
    real(job, filename);
}

extern "C" void* _papplJobProcess(pappl_job_t* job) {
    using Real = void* (*)(pappl_job_t*);
    static const Real real = Pappl<Real>("_papplJobProcess");
    pappl_printer_t* printer = papplJobGetPrinter(job);
    // Cancelled before this thread ran: PAPPL has ended it; the next
    // pending job, which waited for this one, starts instead.
    if (!RunStarted(job, true, [&] { real(job); })) _papplPrinterCheckJobs(printer);
    return nullptr;
}

extern "C" void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client) {
    using Real = void (*)(pappl_job_t*, pappl_client_t*);
    static const Real real = Pappl<Real>("_papplJobProcessRaster");
    // The stream is read whatever happened before: PAPPL answers the
    // request after this returns.
    RunStarted(job, false, [&] { real(job, client); });
}

extern "C" void papplJobCancel(pappl_job_t* job) {
    using Real = void (*)(pappl_job_t*);
    static const Real real = Pappl<Real>("papplJobCancel");
    std::unique_lock lock(gJobsMutex);
    WaitForStarts(lock, [job](pappl_job_t* other) { return other == job; });
    real(job);
}

extern "C" void papplPrinterCancelAllJobs(pappl_printer_t* printer) {
    using Real = void (*)(pappl_printer_t*);
    static const Real real = Pappl<Real>("papplPrinterCancelAllJobs");
    std::unique_lock lock(gJobsMutex);
    WaitForStarts(lock, [printer](pappl_job_t* job) { return papplJobGetPrinter(job) == printer; });
    real(printer);
}
