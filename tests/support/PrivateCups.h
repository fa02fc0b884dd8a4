// A private cupsd on a free loopback port, with its own configuration,
// spool, logs, cache and state, and the driver's filter, backend and PPD
// installed into its own ServerBin and DataDir. Everything lives in one
// temporary tree that is removed again; the system's CUPS is not touched.
//
//   qp40::testing::CupsPrograms programs{...};
//   std::string error;
//   auto cups = qp40::testing::PrivateCups::Start(programs, &error);
//   cups->AddQueue("MORVANE_SYSTEMS_QP_40", uri, &error);
//   int job = cups->Print("MORVANE_SYSTEMS_QP_40", "photo.jpg", {{"PageSize", "153x102mm"}},
//                         &error);
//   cups->WaitForJob(job, std::chrono::seconds(60));
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Subprocess.h"

namespace qp40::testing {

// What the private tree gets installed.
struct CupsPrograms {
    std::string filter;   // rastertoqp40 (or a stand-in): ServerBin/filter/rastertoqp40
    // The photo filter the PPD names (ServerBin/filter/imagetoqp40): by
    // default a stand-in that runs CUPS's generic image chain into `filter`;
    // the emulated rig gives the built one. photoTypes, when set, is
    // installed as ServerRoot/qp40-photo.types (HEIF).
    std::string photoFilter = QP40_STANDIN_PHOTO_FILTER;
    std::string photoTypes;
    std::string backend;  // qelbackend (or a stand-in), started through a wrapper script
    std::string ppd;      // QP-40.gz: DataDir/model/<ppdModelName>
    std::string ppdModelName = "morvane/QP-40.gz";
    // The emulated printer's environment file ("UMOCKDEV_DIR=..."); when set,
    // the backend runs with libumockdev-preload against that testbed.
    std::string umockdevEnvFile;
    std::string iccProfile;  // optional: installed where the filter looks for it
    // When set, the backend wrapper keeps a copy of each job's stream (what
    // the backend is given) as <captureDir>/stream-<job>.bin.
    std::string captureDir;
    bool keepTree = false;  // leave the tree behind (for the demo and debugging)
    // The driver as installed on this machine (the package test): ServerBin's
    // filter folder is the system's, where the package put rastertoqp40; the
    // backend wrapper runs `backend` where it is installed; DataDir is the
    // system's, so lpadmin finds the installed PPD; and the filter and backend
    // run without QP40_ROOT, in the real runtime folder. `filter`, `ppd` and
    // `iccProfile` are not used.
    bool installed = false;
    // Backends of the system's CUPS the tree offers too (e.g. "ipp").
    std::vector<std::string> systemBackends;
    std::string treeParent = "/tmp";
    // Lines added at the end of cupsd.conf (e.g. "ErrorPolicy retry-job") and
    // of cups-files.conf (e.g. "SetEnv NAME VALUE" for the filter and backend).
    std::vector<std::string> cupsdLines;
    std::vector<std::string> cupsFilesLines;
};

// The states CUPS gives a job (IPP job-state values).
enum class JobState {
    kUnknown = 0,
    kPending = 3,
    kHeld = 4,
    kProcessing = 5,
    kStopped = 6,
    kCanceled = 7,
    kAborted = 8,
    kCompleted = 9,
};
const char* JobStateName(JobState state);

class PrivateCups {
  public:
    // Builds the tree, checks the configuration with cupsd -t and starts
    // cupsd; null (with the reason in error) when any of it fails.
    static std::unique_ptr<PrivateCups> Start(const CupsPrograms& programs, std::string* error);
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    const std::string& tree() const { return tree_; }
    int port() const { return port_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // QP40_ROOT of the filter and the backend, and the cache folder below it
    // (the real one for the installed driver).
    std::string qp40Root() const { return tree_ + "/root"; }
    std::string cacheFolder() const;
    std::string errorLogPath() const { return tree_ + "/log/error_log"; }
    // The environment for CUPS client programs (lp, lpadmin, lpstat).
    ChildEnv ClientEnv() const;

    // lpadmin -p name -E -D description -m <model> -v uri -o printer-is-shared=false
    bool AddQueue(const std::string& name, const std::string& description, const std::string& uri,
                  std::string* error);
    // lpadmin -p name -E -m everywhere -v uri: a driverless queue, whose PPD
    // cupsd makes from the IPP printer's own attributes.
    bool AddDriverlessQueue(const std::string& name, const std::string& uri, std::string* error);
    // lpadmin -p queue -o name-default=value: the queue's own default.
    bool SetQueueDefault(const std::string& queue, const std::string& name,
                         const std::string& value, std::string* error);
    // lp -d queue -o name=value ... file; returns the job id, or -1.
    int Print(const std::string& queue, const std::string& file,
              const std::vector<std::pair<std::string, std::string>>& options, std::string* error);
    // Polls the job until it is completed, canceled or aborted. A job that
    // stops (a failing filter leaves it "processing-stopped") is cancelled
    // and reported as stopped; a job still running at the time-out is
    // cancelled too and reported in its last state.
    JobState WaitForJob(int job, std::chrono::milliseconds timeout);
    JobState GetJobState(int job);
    void CancelJob(int job);
    // The queue's printer-state-reasons; empty when cupsd does not answer.
    std::vector<std::string> PrinterStateReasons(const std::string& queue);
    // The end of the error log, for failure messages.
    std::string ErrorLogTail(size_t bytes = 6000) const;
    // Stops cupsd (by its process id) and, unless kept, removes the tree.
    void Stop();

  private:
    PrivateCups() = default;
    bool Build(const CupsPrograms& programs, std::string* error);
    bool BuildInstalled(const CupsPrograms& programs, std::string* error);
    bool Configure(std::string* error);
    bool Launch(std::string* error);

    std::string tree_;
    int port_ = 0;
    bool keepTree_ = false;
    bool installed_ = false;
    std::string ppdModelName_;
    std::vector<std::string> cupsdLines_;
    std::vector<std::string> cupsFilesLines_;
    Child cupsd_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none).
int FreeLoopbackPort();

// Writes a small file (mode as given); false on failure.
bool WriteTextFile(const std::string& path, const std::string& text, unsigned mode = 0644);
std::string ReadTextFile(const std::string& path);

}  // namespace qp40::testing
