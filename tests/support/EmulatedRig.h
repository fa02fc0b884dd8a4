// The whole print path on one machine without a printer: the emulated QP-40
// (qp40-emulator on a umockdev USB bus), a private cupsd with the driver's
// filter, backend and PPD, and the printer's queue created the way the
// status daemon creates it. Used by the end-to-end test and by the demo.
//
//   RigConfig config{...};
//   auto rig = EmulatedRig::Start(config, &error);
//   int job = rig->Print("photo.jpg", {{"PageSize", "153x102mm"}}, &error);
//   rig->WaitForJob(job, std::chrono::seconds(120));
//   rig->StopPrinter(&error);  // the emulator writes print-N.png, summary.txt
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PrivateCups.h"
#include "Subprocess.h"

namespace qp40::testing {

struct RigConfig {
    std::string filter;      // built rastertoqp40
    // The built photo filter imagetoqp40 and its MIME types, when built.
#ifdef QP40_BUILT_PHOTO_FILTER
    std::string photoFilter = QP40_BUILT_PHOTO_FILTER;
    std::string photoTypes = QP40_PHOTO_TYPES;
#else
    std::string photoFilter;
    std::string photoTypes;
#endif
    std::string backend;     // built qelbackend
    std::string emulator;    // built qp40-emulator
    std::string ppd;         // built QP-40.gz
    std::string iccProfile;  // optional printer profile for the filter
    std::string serial = "QP4 0012 345";
    // Further emulator options, e.g. {"--media", "310", "--remain-half", "399"}.
    std::vector<std::string> emulatorArgs;
    bool captureStreams = true;  // keep each job's stream (stream-<job>.bin)
    bool keep = false;           // leave the work folder behind
    // The driver installed on this machine instead of the built one (see
    // CupsPrograms::installed); `backend` is then the installed backend.
    bool installed = false;
    std::string workParent = "/tmp";
    // Passed on to the private cupsd (CupsPrograms::cupsdLines, cupsFilesLines).
    std::vector<std::string> cupsdLines;
    std::vector<std::string> cupsFilesLines;
};

class EmulatedRig {
  public:
    // Starts the emulator, then cupsd, then creates the queue; null (with
    // the reason) when any step fails. Whatever was started is stopped again.
    static std::unique_ptr<EmulatedRig> Start(const RigConfig& config, std::string* error);
    ~EmulatedRig();
    EmulatedRig(const EmulatedRig&) = delete;
    EmulatedRig& operator=(const EmulatedRig&) = delete;

    static constexpr const char* kQueue = "MORVANE_SYSTEMS_QP_40";
    static constexpr const char* kDescription = "MORVANE SYSTEMS QP-40";
    // "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=" + serial with spaces as %20.
    static std::string DeviceUri(const std::string& serial);

    PrivateCups& cups() { return *cups_; }
    const std::string& workDir() const { return work_; }
    std::string outDir() const { return work_ + "/out"; }
    std::string capturedStream(int job) const;
    // The copy kept of the job's printer information file, which the
    // backend writes for the filter and removes at the end of the job.
    std::string jobFile(int job) const;

    int Print(const std::string& file,
              const std::vector<std::pair<std::string, std::string>>& options, std::string* error);
    JobState WaitForJob(int job, std::chrono::milliseconds timeout);
    // Ends the emulator with SIGTERM; it writes print-N.png and summary.txt
    // into outDir(). False when it did not end cleanly.
    bool StopPrinter(std::string* error);
    // Stops cupsd and the emulator and removes the work folder (unless kept).
    void Stop();

  private:
    EmulatedRig() = default;

    RigConfig config_;
    std::string work_;
    Child emulator_;
    std::unique_ptr<PrivateCups> cups_;
};

}  // namespace qp40::testing
