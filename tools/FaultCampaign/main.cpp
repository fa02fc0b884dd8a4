// qp40-fault-campaign: jobs through a private cupsd to the emulated QP-40
// while faults strike at random moments, then a count of what the printer
// made against what each job asked for: none twice, none missing, cancelled
// jobs stopped cleanly. Its last line is "N passed, M failed" over the jobs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppRig.h"
#include "EmulatedRig.h"
#include "TestPhotos.h"

namespace {

using namespace std::chrono_literals;
using qp40::testing::EmulatedRig;
using qp40::testing::JobState;
using Clock = std::chrono::steady_clock;

struct Options {
    int seconds = 60;
    int printMs = 200;
    bool printerApp = false;
    bool faults = true;  // --no-faults: back-to-back jobs only, for the idle figure
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--printer-app") {
            o->printerApp = true;
        } else if (name == "--no-faults") {
            o->faults = false;
        } else if ((name == "--seconds" || name == "--print-ms") && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 1 || v > 24 * 3600) return false;
            (name == "--seconds" ? o->seconds : o->printMs) = int(v);
        } else {
            return false;
        }
    }
    return true;
}

// A fault: the control line that raises it, the one that clears it, and
// the start of the printer-state-reason that shows it (CUPS adds "-error"
// to some).
struct Fault {
    const char* raise;
    const char* clear;
    const char* shows;
};
const Fault kFaults[] = {
    {"ribbon-end", "load-media 310 200 9999 9999", "marker-supply-empty"},
    {"paper-end", "load-media 310 200 9999 9999", "media-empty"},
    {"cover-open", "cover-close", "cover-open"},
    {"jam", "clear-jam", "media-jam"},
    {"unplug", "plug", "offline"},
    {"power-off", "power-on", "offline"},
};

bool Shows(const std::vector<std::string>& reasons, const char* shows) {
    for (const std::string& reason : reasons)
        if (reason.rfind(shows, 0) == 0) return true;
    return false;
}

// How soon each fault was shown to clients while it lasted.
struct Shown {
    int timely = 0;      // within two status polls
    int late = 0;        // lasted longer, shown later or not at all
    int short_ = 0;      // ended within two polls unshown: no measure
    int stale = 0;       // its reason still shown from before: no measure
    long long slowestMs = 0;
};

struct Job {
    int id = -1;
    int copies = 1;
    int level = 0;  // which of the photos: tells its prints apart
    bool canceled = false;
    JobState state = JobState::kUnknown;
};

// One solid grey photo per level, so many that jobs near each other never
// share one (a cancelled job between two others may make no print at all).
constexpr int kLevels = 24;
std::string MakePhoto(const std::string& dir, int level) {
    qp40::testing::RgbImage image;
    image.width = 600;
    image.height = 400;
    const uint8_t v = uint8_t(20 + 9 * level);
    image.pixels.assign(size_t(image.width) * image.height * 3, v);
    const std::string path = dir + "/level-" + std::to_string(level) + ".png";
    return qp40::testing::WritePng(image, path) ? path : std::string();
}

void Control(const std::string& path, const std::string& line) {
    const std::string temporary = path + ".tmp";
    std::ofstream(temporary) << line << "\n";
    std::rename(temporary.c_str(), path.c_str());
}

// The pictures the printer made, in order: a sample of each (a signature of
// its photo), and the prints lost at power off or refused.
struct Made {
    std::vector<std::string> printed;
    std::vector<std::string> lostOnes;  // the samples of the prints lost or refused
    int prints = 0;  // finished prints (a two-up print is one)
    int lost = 0;
    int refused = 0;
    long long idleMs = 0;
    long long held = 0;
};
Made ReadSummary(const std::string& path) {
    Made made;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("idle_ms_between_prints=", 0) == 0) made.idleMs = std::atoll(line.c_str() + 23);
        if (line.rfind("prints_held=", 0) == 0) made.held = std::atoll(line.c_str() + 12);
        const size_t y = line.find(" Y@quarter=");
        if (y == std::string::npos) continue;
        // A two-up print carries two of the job's pictures.
        const std::string sample = line.substr(y + 1, line.find(' ', y + 1) - y - 1);
        const int pictures = line.find(" x2)") != std::string::npos ? 2 : 1;
        if (line.find(" printed") != std::string::npos) {
            ++made.prints;
            for (int i = 0; i < pictures; ++i) made.printed.push_back(sample);
        } else if (line.find(" lost (") != std::string::npos) {
            ++made.lost;
            made.lostOnes.push_back(sample);
        } else if (line.find(" refused (") != std::string::npos) {
            ++made.refused;
            made.lostOnes.push_back(sample);
        }
    }
    return made;
}

// What the campaign prints through: a CUPS queue (the filter and backend) or
// the printer application, each with the emulated printer behind it.
class Target {
  public:
    virtual ~Target() = default;
    // The job's id, or -1 (the reason in *error).
    virtual int Print(const std::string& photo, int copies, std::string* error) = 0;
    virtual JobState State(int job) = 0;
    virtual void Cancel(int job) = 0;
    virtual void Fault(const std::string& line) = 0;
    virtual std::vector<std::string> Reasons() = 0;
    // How often the printer's state is asked during a job.
    virtual int PollMs() const = 0;
    virtual JobState WaitForJob(int job) = 0;
    // Stops everything; what the printer made, read before the rig's tree goes.
    virtual Made Finish() = 0;
};

class CupsTarget final : public Target {
  public:
    CupsTarget(std::unique_ptr<EmulatedRig> rig, std::string control)
        : rig_(std::move(rig)), control_(std::move(control)) {}
    int Print(const std::string& photo, int copies, std::string* error) override {
        return rig_->Print(photo, {{"copies", std::to_string(copies)}}, error);
    }
    JobState State(int job) override { return rig_->cups().GetJobState(job); }
    void Cancel(int job) override { rig_->cups().CancelJob(job); }
    void Fault(const std::string& line) override { Control(control_, line); }
    std::vector<std::string> Reasons() override { return rig_->cups().PrinterStateReasons(EmulatedRig::kQueue); }
    int PollMs() const override { return 1000; }  // the backend's
    JobState WaitForJob(int job) override { return rig_->WaitForJob(job, 180s); }
    Made Finish() override {
        std::string error;
        if (!rig_->StopPrinter(&error)) std::fprintf(stderr, "qp40-fault-campaign: %s\n", error.c_str());
        const Made made = ReadSummary(rig_->outDir() + "/summary.txt");
        rig_->Stop();
        return made;
    }

  private:
    std::unique_ptr<EmulatedRig> rig_;
    std::string control_;
};

// The application tells only ended jobs' states here: any other is taken
// for processing.
class AppTarget final : public Target {
  public:
    explicit AppTarget(std::unique_ptr<qp40::testing::AppRig> rig) : rig_(std::move(rig)) {}
    int Print(const std::string& photo, int copies, std::string* error) override {
        return rig_->Print(photo, "image/png", {{"copies", std::to_string(copies)}}, error);
    }
    JobState State(int job) override { return Ended(rig_->WaitForJob(job, 0ms)); }
    void Cancel(int job) override { rig_->CancelJob(job); }
    void Fault(const std::string& line) override { rig_->ControlPrinter(line + "\n"); }
    std::vector<std::string> Reasons() override { return rig_->PrinterStateReasons(); }
    int PollMs() const override { return 500; }  // the application's
    JobState WaitForJob(int job) override { return Ended(rig_->WaitForJob(job, 180s)); }
    Made Finish() override {
        rig_->Stop(std::chrono::seconds(20));
        return ReadSummary(rig_->work() + "/out/summary.txt");
    }

  private:
    static JobState Ended(int state) {
        return state == 0 ? JobState::kProcessing : static_cast<JobState>(state);
    }
    std::unique_ptr<qp40::testing::AppRig> rig_;
};

// The photo level a print's sample shows: the grey comes through the
// colour path unchanged in the yellow plane, so the nearest level.
int LevelOf(const std::string& signature) {
    const int v = std::atoi(signature.c_str() + signature.find('=') + 1);
    return std::clamp((v - 20 + 4) / 9, 0, kLevels - 1);
}

// Each job's prints against what it asked for; the printer's prints come in
// job order, a job's prints one after the other, neighbours' levels differ.
int Check(const std::vector<Job>& jobs, const Made& made, int* passed) {
    size_t at = 0;
    int failed = 0;
    for (const Job& job : jobs) {
        int count = 0;
        while (at < made.printed.size() && LevelOf(made.printed[at]) == job.level) {
            ++count;
            ++at;
        }
        const bool stuck = job.state != JobState::kCompleted && job.state != JobState::kCanceled;
        const bool ok = !stuck && (job.canceled ? count <= job.copies : count == job.copies);
        if (ok) {
            ++*passed;
            continue;
        }
        ++failed;
        // Prints of its photo the printer lost or refused: the post-mortem's first clue.
        const long lostOfJob = std::count_if(made.lostOnes.begin(), made.lostOnes.end(),
                                             [&](const std::string& p) { return LevelOf(p) == job.level; });
        std::printf("job %d: asked %d, made %d%s, state %s; prints of its photo lost or refused: %ld\n",
                    job.id, job.copies, count, job.canceled ? " (cancelled)" : "",
                    qp40::testing::JobStateName(job.state), lostOfJob);
    }
    if (failed > 0) {
        std::printf("prints in order:");
        for (const std::string& p : made.printed) std::printf(" %d", LevelOf(p));
        std::printf("\n");
    }
    if (at != made.printed.size()) {
        std::printf("%zu print(s) belong to no job\n", made.printed.size() - at);
        ++failed;
    }
    return failed;
}

// The same count photo by photo, for a target that may take jobs out of
// their order (PAPPL sometimes passes over a pending job): every job of a
// photo ended, and its prints are those of its jobs not cancelled, plus at
// most the cancelled ones' copies.
int CheckByPhoto(const std::vector<Job>& jobs, const Made& made, int* passed) {
    int failed = 0;
    for (int level = 0; level < kLevels; ++level) {
        int asked = 0, mayAdd = 0, count = 0, ofLevel = 0;
        bool ended = true;
        for (const Job& job : jobs) {
            if (job.level != level) continue;
            ++ofLevel;
            (job.canceled ? mayAdd : asked) += job.copies;
            ended = ended && (job.state == JobState::kCompleted || job.state == JobState::kCanceled);
        }
        for (const std::string& p : made.printed) count += LevelOf(p) == level;
        if (ofLevel == 0) continue;
        if (ended && count >= asked && count <= asked + mayAdd) {
            *passed += ofLevel;
            continue;
        }
        failed += ofLevel;
        std::printf("photo %d: %d job(s) asked %d (+ up to %d cancelled), made %d%s\n", level, ofLevel,
                    asked, mayAdd, count, ended ? "" : ", a job not ended");
    }
    return failed;
}

// Samples the printer's state reasons while a fault lasts (for `lasts`),
// and notes how soon its reason showed.
void WatchFault(Target& target, const Fault& fault, std::chrono::milliseconds lasts, bool stale,
                Shown* shown) {
    const auto raised = Clock::now();
    const std::time_t wall = std::time(nullptr);
    const auto limit = std::chrono::milliseconds(2 * target.PollMs());
    long long shownMs = -1;
    while (Clock::now() < raised + lasts) {
        if (shownMs < 0 && Shows(target.Reasons(), fault.shows))
            shownMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - raised).count();
        std::this_thread::sleep_for(50ms);
    }
    if (stale) {
        ++shown->stale;
    } else if (shownMs >= 0 && shownMs <= limit.count()) {
        ++shown->timely;
        shown->slowestMs = std::max(shown->slowestMs, shownMs);
    } else if (lasts > limit) {
        ++shown->late;
        char at[16];
        std::strftime(at, sizeof at, "%H:%M:%S", std::gmtime(&wall));
        std::printf("fault %s at %s lasted %lld ms, %s\n", fault.raise, at, static_cast<long long>(lasts.count()),
                    shownMs < 0 ? "never shown" : ("shown after " + std::to_string(shownMs) + " ms").c_str());
    } else {
        ++shown->short_;
    }
}

// The emulator's options: a short print time, kits that last the run.
std::vector<std::string> EmulatorArgs(const Options& options) {
    return {"--print-ms", std::to_string(options.printMs), "--remain", "9999", "--remain-half", "9999"};
}

std::unique_ptr<Target> StartCups(const Options& options, const std::string& dir, std::string* error) {
    const std::string control = dir + "/control";
    qp40::testing::RigConfig config;
    config.filter = QP40_FILTER;
    config.backend = QP40_BACKEND;
    config.emulator = QP40_EMULATOR;
    config.ppd = QP40_PPD_GZ;
    config.captureStreams = false;
    config.emulatorArgs = EmulatorArgs(options);
    config.emulatorArgs.insert(config.emulatorArgs.end(), {"--control", control});
    auto rig = EmulatedRig::Start(config, error);
    if (!rig) return nullptr;
    return std::make_unique<CupsTarget>(std::move(rig), control);
}

std::unique_ptr<Target> StartApp(const Options& options, std::string* error) {
    qp40::testing::AppRigConfig config;
    config.app = QP40_PRINTER_APP;
    config.emulator = QP40_EMULATOR;
    config.iccProfile = QP40_ICC_PROFILE;
    config.emulatorArgs = EmulatorArgs(options);
    auto rig = qp40::testing::AppRig::Start(config, error);
    if (!rig) return nullptr;
    if (!rig->WaitForPrinter(30s)) {
        *error = "the printer application does not serve the printer";
        return nullptr;
    }
    return std::make_unique<AppTarget>(std::move(rig));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: qp40-fault-campaign --seconds S [--print-ms MS] [--printer-app] "
                     "[--no-faults]\n");
        return 2;
    }
    char dirTemplate[] = "/tmp/qp40-campaign-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) return 2;
    const std::string dir = dirTemplate;
    std::vector<std::string> photos;
    for (int level = 0; level < kLevels; ++level) photos.push_back(MakePhoto(dir, level));
    std::string error;
    std::unique_ptr<Target> target =
        options.printerApp ? StartApp(options, &error) : StartCups(options, dir, &error);
    if (!target) {
        std::fprintf(stderr, "qp40-fault-campaign: %s\n", error.c_str());
        return 2;
    }

    std::mt19937 random(12345);
    std::vector<Job> jobs;
    const auto end = Clock::now() + std::chrono::seconds(options.seconds);
    auto nextFault = Clock::now() + 2s;
    int faults = 0, cancels = 0;
    Shown shown;
    while (Clock::now() < end) {
        // Keep a few jobs queued.
        int open = 0;
        for (Job& job : jobs) {
            if (job.state == JobState::kCompleted || job.state == JobState::kCanceled ||
                job.state == JobState::kAborted)
                continue;
            job.state = target->State(job.id);
            open += job.state == JobState::kPending || job.state == JobState::kProcessing;
        }
        while (open < 3) {
            Job job;
            job.level = int(jobs.size() % kLevels);
            job.copies = 1 + int(random() % 3);
            job.id = target->Print(photos[size_t(job.level)], job.copies, &error);
            if (job.id < 0) {
                std::fprintf(stderr, "qp40-fault-campaign: %s\n", error.c_str());
                return 2;
            }
            jobs.push_back(job);
            ++open;
        }
        if (options.faults && Clock::now() >= nextFault) {
            const size_t kind = random() % (std::size(kFaults) + 1);
            if (kind == std::size(kFaults)) {
                // A cancel, of a job that is not among the first ones.
                for (Job& job : jobs)
                    if (job.id > jobs.front().id + 3 && !job.canceled &&
                        job.state == JobState::kProcessing) {
                        target->Cancel(job.id);
                        job.canceled = true;
                        ++cancels;
                        break;
                    }
            } else {
                std::printf("fault: %s\n", kFaults[kind].raise);
                const bool stale = Shows(target->Reasons(), kFaults[kind].shows);
                target->Fault(kFaults[kind].raise);
                WatchFault(*target, kFaults[kind], std::chrono::milliseconds(300 + random() % 2000),
                           stale, &shown);
                target->Fault(kFaults[kind].clear);
                ++faults;
            }
            nextFault = Clock::now() + std::chrono::milliseconds(1000 + random() % 3000);
        }
        std::this_thread::sleep_for(100ms);
    }
    for (Job& job : jobs) job.state = target->WaitForJob(job.id);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * options.printMs + 500));
    const Made made = target->Finish();

    int passed = 0;
    const int failed = options.printerApp ? CheckByPhoto(jobs, made, &passed) : Check(jobs, made, &passed);
    long long asked = 0;
    for (const Job& job : jobs) asked += job.canceled ? 0 : job.copies;
    std::printf("faults %d, cancels %d, pictures made %zu (asked by jobs not cancelled %lld), "
                "lost at power off %d, refused %d\n",
                faults, cancels, made.printed.size(), asked, made.lost, made.refused);
    // The share of a print time the printer stood idle in a gap, on average.
    const int gaps = std::max(made.prints - 1, 1);
    std::printf("printer idle between prints: %lld ms over %d gaps (print time %d ms; %.1f %% a gap)\n",
                made.idleMs, made.prints > 1 ? made.prints - 1 : 0, options.printMs,
                100.0 * double(made.idleMs) / gaps / options.printMs);
    std::printf("faults shown within two status polls (%d ms): %d (slowest %lld ms); lasted longer "
                "and shown later or never: %d; ended sooner unshown: %d; reason left from before: %d\n",
                2 * target->PollMs(), shown.timely, shown.slowestMs, shown.late, shown.short_,
                shown.stale);
    std::printf("%d passed, %d failed\n", passed, failed + shown.late);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failed == 0 && shown.late == 0 ? 0 : 1;
}
