// Starting and cancelling jobs. PAPPL 1.3.1 takes a pending job for a
// thread of its own, and a streamed raster job on the client's thread once
// no job is processing; a job marks itself processing only when its thread
// has run a little. In that moment:
// - a streamed job could start beside the taken one, or the taken job be
//   taken a second time: two jobs wrote to one printer, and the one that
//   finished first could leave the other on a closed device;
// - a cancel after the document was stored and before the job was queued
//   (_papplJobSubmitFile) was undone by the queueing: the job stayed
//   "pending" for ever among the finished jobs and never printed;
// - a cancel ended the taken job at once, which then ran all the same and
//   was listed twice among the finished jobs, which PAPPL later frees once
//   and reads again.
// Here one lock covers queueing, taking and cancelling. A printer's jobs run
// one at a time, from the moment one is taken until PAPPL has finished it: a
// thread whose job was cancelled, is held by its stream, or whose printer
// is busy returns at once (the job that has the printer has PAPPL take the
// next when it is done), and a streamed job waits for the printer. A
// document whose job was cancelled first is removed instead of queued, and a
// cancel of a job that is taken waits until it is processing, when PAPPL
// stops it at a safe point. Like PapplFixes.cpp, each definition comes
// before PAPPL's.
#include <dlfcn.h>
#include <pappl/pappl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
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
std::map<pappl_printer_t*, pappl_job_t*> gRunning;  // each printer's job, taken until finished
std::set<pappl_job_t*> gStreamsWaiting;             // streamed jobs waiting for their printer

template <typename Function>
Function Pappl(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool Ended(pappl_job_t* job) { return papplJobGetState(job) >= IPP_JSTATE_CANCELED; }

// A taken job is processing at once; the bound only keeps a cancel from
// hanging should PAPPL ever not get there.
constexpr auto kLongestStart = std::chrono::seconds(10);

// Waits (the lock held on return) until no job matching `matches` is taken
// (or a waiting stream) but not yet processing.
template <typename Matches>
void WaitForStarts(std::unique_lock<std::mutex>& lock, Matches matches) {
    const auto deadline = std::chrono::steady_clock::now() + kLongestStart;
    auto starting = [&](pappl_job_t* job) {
        return matches(job) && papplJobGetState(job) < IPP_JSTATE_PROCESSING;
    };
    auto settled = [&] {
        for (const auto& [printer, job] : gRunning)
            if (starting(job)) return false;
        for (pappl_job_t* job : gStreamsWaiting)
            if (starting(job)) return false;
        return true;
    };
    // The state changes inside PAPPL, which tells no one: look every ms.
    while (!settled() && std::chrono::steady_clock::now() < deadline)
        gJobsChanged.wait_for(lock, std::chrono::milliseconds(1));
}

// Lets the printer go once PAPPL has finished its job, and has PAPPL take
// the next pending one (a thread may have passed it by meanwhile). The
// printer is looked up again: PAPPL deletes one marked for deletion as its
// job finishes.
void Release(pappl_system_t* system, int printerId, pappl_printer_t* printer) {
    {
        std::lock_guard lock(gJobsMutex);
        gRunning.erase(printer);
    }
    gJobsChanged.notify_all();
    if (pappl_printer_t* still = papplSystemFindPrinter(system, nullptr, printerId, nullptr))
        _papplPrinterCheckJobs(still);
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
    pappl_system_t* system = papplPrinterGetSystem(printer);
    const int printerId = papplPrinterGetID(printer);
    bool cancelled = false, run = false;
    {
        std::lock_guard lock(gJobsMutex);
        // PAPPL sets a job cancelled before its thread ran pending again as
        // it hands it on, but it keeps the time it ended.
        cancelled = Ended(job) || papplJobGetTimeCompleted(job) != 0;
        run = !cancelled && gStreamsWaiting.count(job) == 0 && gRunning.count(printer) == 0;
        if (run) gRunning[printer] = job;
    }
    if (run) {
        real(job);
        Release(system, printerId, printer);
    } else if (cancelled) {
        _papplPrinterCheckJobs(printer);  // the next pending job, which waited for this one
    }
    return nullptr;
}

extern "C" void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client) {
    using Real = void (*)(pappl_job_t*, pappl_client_t*);
    static const Real real = Pappl<Real>("_papplJobProcessRaster");
    pappl_printer_t* printer = papplJobGetPrinter(job);
    pappl_system_t* system = papplPrinterGetSystem(printer);
    const int printerId = papplPrinterGetID(printer);
    {
        // PAPPL found no job processing, but one may have been taken just
        // before: the stream waits until that is finished (a moment later it
        // would have been answered "busy"). Its data is read whatever
        // happened: PAPPL answers the request after this returns.
        std::unique_lock lock(gJobsMutex);
        gStreamsWaiting.insert(job);
        gJobsChanged.wait(lock, [&] { return gRunning.count(printer) == 0; });
        gStreamsWaiting.erase(job);
        gRunning[printer] = job;
    }
    real(job, client);
    Release(system, printerId, printer);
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
