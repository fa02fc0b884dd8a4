/*
 * Brings up an emulated QP-40 printer and a private CUPS scheduler in one temporary work folder,
 * then adds a print queue that points at the emulator. Start runs the steps in order: the folder,
 * the emulator, PrivateCups, then the queue. It hands back null with the reason if any step fails.
 * Print and WaitForJob pass straight through to PrivateCups on that queue. Stop and the destructor
 * take things down in reverse, and the folder is removed unless keep is set.
 */
#include "EmulatedRig.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Paths.h"

namespace qp40::testing {
namespace {

namespace fs = std::filesystem;

// Waits until the emulator has published its testbed directory.
bool WaitForEnvFile(const std::string& path, Child& emulator, std::chrono::seconds timeout) {
    // Polls every 50 ms until the file holds a UMOCKDEV_DIR= line. It gives up early if the
    // emulator exits, so a crashed emulator fails at once instead of after the timeout.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadTextFile(path).find("UMOCKDEV_DIR=") != std::string::npos) return true;
        if (!emulator.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

// Only spaces are escaped. The default serial "QP4 0012 345" becomes "QP4%200012%20345".
std::string EmulatedRig::DeviceUri(const std::string& serial) {
    std::string escaped;
    for (char c : serial) {
        if (c == ' ')
            escaped += "%20";
        else
            escaped += c;
    }
    return "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=" + escaped;
}

std::unique_ptr<EmulatedRig> EmulatedRig::Start(const RigConfig& config, std::string* error) {
    std::unique_ptr<EmulatedRig> rig(new EmulatedRig());
    rig->config_ = config;
    // Setting QP40_KEEP_TREE in the environment keeps the folder even when the config does not ask
    // for it.
    rig->config_.keep = config.keep || std::getenv("QP40_KEEP_TREE") != nullptr;
    std::string templ = config.workParent + "/qp40-rig-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so templ then holds the real path. If it fails, work_
    // stays empty and Stop has nothing to remove.
    if (mkdtemp(templ.data()) == nullptr) {
        *error = "cannot create a work folder under " + config.workParent;
        return nullptr;
    }
    rig->work_ = templ;
    const std::string& w = rig->work_;
    // cupsd's tree lives inside; filters (user lp) must be able to pass.
    chmod(w.c_str(), 0755);
    std::error_code ec;
    // Errors are ignored here. A missing folder shows up later as a failure of the emulator or of
    // the capture.
    fs::create_directories(w + "/capture", ec);
    fs::create_directories(w + "/out", ec);

    std::string envFile = w + "/emulator.env";
    std::vector<std::string> argv = {config.emulator, "--serial", config.serial, "--env-file",
                                     envFile,         "--out",    w + "/out"};
    argv.insert(argv.end(), config.emulatorArgs.begin(), config.emulatorArgs.end());
    if (!rig->emulator_.Start(argv, ChildEnv{}, w + "/emulator.log") ||
        !WaitForEnvFile(envFile, rig->emulator_, std::chrono::seconds(20))) {
        *error = "qp40-emulator did not come up: " + ReadTextFile(w + "/emulator.log");
        // Setting keep before returning null means the destructor's Stop still ends the emulator
        // but leaves the folder and emulator.log for inspection.
        rig->config_.keep = true;
        return nullptr;
    }

    CupsPrograms programs;
    programs.filter = config.filter;
    programs.photoFilter = config.photoFilter;
    programs.photoTypes = config.photoTypes;
    programs.backend = config.backend;
    programs.ppd = config.ppd;
    programs.umockdevEnvFile = envFile;
    programs.iccProfile = config.iccProfile;
    // The effective keep flag is passed on, because the cupsd tree sits inside the work folder and
    // is removed along with it.
    programs.keepTree = rig->config_.keep;
    programs.installed = config.installed;
    programs.treeParent = w;
    programs.cupsdLines = config.cupsdLines;
    programs.cupsFilesLines = config.cupsFilesLines;
    // The backend wrapper tees each job's stream into this folder. capturedStream and jobFile
    // build their paths to match the names it writes.
    if (config.captureStreams) programs.captureDir = w + "/capture";
    rig->cups_ = PrivateCups::Start(programs, error);
    if (!rig->cups_) {
        rig->config_.keep = true;
        return nullptr;
    }
    // The queue exactly as the status daemon creates it for this printer.
    if (!rig->cups_->AddQueue(kQueue, kDescription, DeviceUri(config.serial), error)) {
        rig->config_.keep = true;
        return nullptr;
    }
    return rig;
}

EmulatedRig::~EmulatedRig() {
    Stop();
}

std::string EmulatedRig::capturedStream(int job) const {
    return work_ + "/capture/stream-" + std::to_string(job) + ".bin";
}

std::string EmulatedRig::jobFile(int job) const {
    return work_ + "/capture/" + std::string(qp40::paths::kJobFilePrefix) + std::to_string(job) +
           std::string(qp40::paths::kLogSuffix);
}

int EmulatedRig::Print(const std::string& file,
                       const std::vector<std::pair<std::string, std::string>>& options,
                       std::string* error) {
    return cups_->Print(kQueue, file, options, error);
}

JobState EmulatedRig::WaitForJob(int job, std::chrono::milliseconds timeout) {
    return cups_->WaitForJob(job, timeout);
}

bool EmulatedRig::StopPrinter(std::string* error) {
    int status = emulator_.Stop(SIGTERM, std::chrono::seconds(30));
    // Success needs a normal exit with status 0. A signal death, a nonzero code or a -1 from Stop
    // all count as failure.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "qp40-emulator did not end cleanly (status " + std::to_string(status) +
                 "): " + ReadTextFile(work_ + "/emulator.log");
        return false;
    }
    return true;
}

void EmulatedRig::Stop() {
    // cupsd first: it stops any backend still talking to the printer.
    if (cups_) cups_->Stop();
    emulator_.Stop(SIGTERM, std::chrono::seconds(30));
    // Clearing work_ makes a second Stop, for example the destructor after an explicit call, leave
    // the folder alone.
    if (!work_.empty() && !config_.keep) {
        std::error_code ec;
        fs::remove_all(work_, ec);
        work_.clear();
    }
}

}  // namespace qp40::testing
