// qp40-daemon-soak: the status daemon's monitor with real libusb on the
// emulated USB bus, for a set time, with many printers coming and going.
//
//   tools/EmulatedPrinter/umockdev-test-wrapper build/asan/tools/qp40-daemon-soak
//       [--seconds 600] [--printers 16] [--lpadmin-ms 500] [--idle-seconds 20] [--seed N]
//
// First every printer is plugged in and, once all are settled, the daemon is
// measured at rest (CPU time, RSS). Then printers are unplugged and plugged
// in at random, status windows' open-window markers are taken and let go and
// total-count requests are left; lpadmin is a stand-in that takes
// --lpadmin-ms per queue. At the end it reports: queues (one per printer,
// numbered without gaps), offline files written within 2 s of each unplug,
// the monitor's records and threads against the printers still plugged,
// descriptors and RSS at start and end. It exits 1 when a target is missed
// (offline file late, a queue missing, doubled or out of sequence, records
// or threads left over, descriptors kept, CPU at rest of 0.5 % or more).
// Built with the asan preset it runs under AddressSanitizer, with the tsan
// preset under ThreadSanitizer; any report of theirs ends the run.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceMonitor.h"
#include "EmulatedQP40.h"
#include "InfoFile.h"
#include "Paths.h"
#include "QueueCreation.h"
#include "SharedFolder.h"
#include "UmockdevPrinter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Device addresses 2 to 127 of the emulated bus, never given twice.
constexpr int kBusAddresses = 126;

struct Options {
    int seconds = 600;
    int printers = 16;
    int lpadminMs = 500;
    int idleSeconds = 20;
    unsigned seed = 1;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (key == "--seconds") o->seconds = value;
        else if (key == "--printers") o->printers = value;
        else if (key == "--lpadmin-ms") o->lpadminMs = value;
        else if (key == "--idle-seconds") o->idleSeconds = value;
        else if (key == "--seed") o->seed = static_cast<unsigned>(value);
        else return false;
    }
    return argc % 2 == 1 && o->printers >= 1 && o->printers <= 99 && o->seconds >= 0;
}

size_t CountEntries(const char* folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

long RssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// lpadmin as a slow print server runs it: the queue appears after a while.
class SlowLpadmin : public qp40::platform::ProcessRunner {
  public:
    SlowLpadmin(qp40::platform::MemoryDestinations& destinations, int ms)
        : destinations_(destinations), ms_(ms) {}
    int Run(const std::vector<std::string>& argv) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
        const std::string name = After(argv, "-p"), uri = After(argv, "-v");
        destinations_.Add({name, After(argv, "-D"), uri, true});
        std::lock_guard lock(mutex_);
        queues_.emplace_back(name, uri);
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> Queues() const {
        std::lock_guard lock(mutex_);
        return queues_;
    }

  private:
    static std::string After(const std::vector<std::string>& argv, const std::string& flag) {
        for (size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == flag) return argv[i + 1];
        return {};
    }
    qp40::platform::MemoryDestinations& destinations_;
    int ms_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> queues_;
};

struct Printer {
    std::unique_ptr<qp40::emu::EmulatedQP40> model;
    qp40::emu::PrinterIdentity identity;
    std::string escaped;  // the serial as files name it
    int id = 0;           // on the bus; 0 while unplugged
    Clock::time_point since;
    bool liveSeen = false;
    std::unique_ptr<qp40::platform::HeldMarker> window;
};

struct Report {
    long rssStartKiB = 0, rssIdleKiB = 0, rssEndKiB = 0;
    size_t fdsStart = 0, fdsEnd = 0;
    double idleCpuPercent = 0;
    int plugs = 0, plugFailures = 0, unplugs = 0, markersTaken = 0, countRequests = 0;
    int offlineInTime = 0, offlineLate = 0;
    double offlineWorstMs = 0, offlineTotalMs = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseOptions(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: qp40-daemon-soak [--seconds N] [--printers N] [--lpadmin-ms N] "
                     "[--idle-seconds N] [--seed N]\n");
        return 2;
    }
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "umockdev") == nullptr) {
        std::fprintf(stderr, "qp40-daemon-soak: run it under tools/EmulatedPrinter/umockdev-test-wrapper\n");
        return 2;
    }
    char rootPattern[] = "/tmp/qp40-soak-XXXXXX";
    if (mkdtemp(rootPattern) == nullptr) return 2;
    setenv("QP40_ROOT", rootPattern, 1);
    qp40::status::CheckAndMake_CacheFolder();
    const std::string folder = qp40::paths::CacheFolder();
    std::mt19937 random(opt.seed);

    auto testbed = qp40::emu::PrinterTestbed::Create();
    if (!testbed) {
        std::fprintf(stderr, "qp40-daemon-soak: no umockdev testbed\n");
        return 2;
    }
    std::vector<Printer> printers(static_cast<size_t>(opt.printers));
    for (size_t i = 0; i < printers.size(); ++i) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "QP4 SOAK %02zu", i + 1);
        qp40::emu::PrinterState state;
        state.serial = serial;
        printers[i].model = std::make_unique<qp40::emu::EmulatedQP40>(state);
        std::snprintf(serial, sizeof serial, "QP40-0000%02zu", i + 1);
        printers[i].identity.serial = serial;
        printers[i].escaped = std::string("QP4%20SOAK%20") + std::string(state.serial, 9);
    }

    Report report;
    int result = 0;
    {
        auto host = qp40::platform::CreateLibusbHost();
        if (!host) return 2;
        qp40::platform::MemoryDestinations destinations;
        SlowLpadmin lpadmin(destinations, opt.lpadminMs);
        qp40::status::QueueServices queues;
        queues.destinations = &destinations;
        queues.runner = &lpadmin;
        queues.lpadmin = "/usr/sbin/lpadmin";
        queues.ppdModel = "morvane/QP-40.gz";
        qp40::status::MonitorSettings settings;
        settings.log = [](const char*) {};
        qp40::status::DeviceMonitor monitor(host.get(), queues, settings);
        if (!monitor.Start()) return 2;
        std::atomic<bool> quit{false};
        std::thread daemon([&] { monitor.Run(quit); });
        // The windows' markers are made through this folder descriptor.
        const qp40::platform::UniqueFd folderFd = qp40::platform::OpenSharedFolder(false);
        std::this_thread::sleep_for(1s);
        const size_t threadsStart = CountEntries("/proc/self/task");
        report.fdsStart = CountEntries("/proc/self/fd");
        report.rssStartKiB = RssKiB();

        auto infoFile = [&](const Printer& p) {
            return ReadFile(folder + "/QP-40_" + p.escaped + ".log");
        };
        auto plug = [&](Printer& p) {
            p.id = testbed->Add(p.model.get(), p.identity);
            p.since = Clock::now();
            p.liveSeen = false;
            (p.id > 0 ? report.plugs : report.plugFailures)++;
        };
        // Unplugs, then waits for the offline file (up to 5 s, counted late after 2 s).
        auto unplug = [&](Printer& p) {
            p.window.reset();
            testbed->Unplug(p.id);
            p.id = 0;
            p.model->Replug();
            ++report.unplugs;
            const auto at = Clock::now();
            while (infoFile(p).find("PRINTER_STATUS=\"99999\"") == std::string::npos &&
                   Clock::now() - at < 5s)
                std::this_thread::sleep_for(5ms);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - at).count();
            report.offlineWorstMs = std::max(report.offlineWorstMs, ms);
            (ms <= 2000 ? report.offlineInTime : report.offlineLate)++;
            report.offlineTotalMs += ms;
        };

        // At rest: every printer plugged in and settled, no window open.
        for (auto& p : printers) plug(p);
        const auto settleLimit = Clock::now() + 300s;
        for (auto& p : printers)
            while (infoFile(p).find("MODEL=\"QP-40\"") == std::string::npos &&
                   Clock::now() < settleLimit)
                std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(2s);
        const double cpu0 = CpuSeconds();
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(opt.idleSeconds));
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        report.idleCpuPercent = 100.0 * (CpuSeconds() - cpu0) / wall;
        report.rssIdleKiB = RssKiB();

        // Churn. The emulated bus gives every device a fresh address and has
        // 126 of them, so unplugs are spread over the run to last it.
        const auto end = Clock::now() + std::chrono::seconds(opt.seconds);
        const int unplugBudget = kBusAddresses - opt.printers;
        const auto unplugEvery =
            std::chrono::milliseconds(unplugBudget > 0 ? opt.seconds * 1000 / unplugBudget : 0);
        auto lastUnplug = Clock::now() - unplugEvery;
        while (Clock::now() < end) {
            Printer& p = printers[random() % printers.size()];
            if (p.id != 0 && !p.liveSeen && infoFile(p).find("PRINTER_STATUS=\"00000\"") != std::string::npos)
                p.liveSeen = true;
            switch (random() % 6) {
                case 0:
                case 1:
                    // Only a printer the daemon has named: its offline file is the one checked.
                    if (p.id != 0 && p.liveSeen && report.unplugs < unplugBudget &&
                        Clock::now() - lastUnplug >= unplugEvery) {
                        unplug(p);
                        lastUnplug = Clock::now();
                    } else if (p.id == 0) {
                        plug(p);
                    }
                    break;
                case 2:
                    if (p.id != 0 && !p.window) {
                        p.window = std::make_unique<qp40::platform::HeldMarker>();
                        if (p.window->Acquire(folderFd.get(), "QP-40_" + p.escaped + "_UTIL"))
                            ++report.markersTaken;
                    }
                    break;
                case 3:
                    p.window.reset();
                    break;
                case 4:
                    if (p.id != 0) {
                        std::ofstream(folder + "/QP-40_" + p.escaped + "_TC_UTIL") << "";
                        ++report.countRequests;
                    }
                    break;
                default:
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 250));
        }
        for (auto& p : printers) p.window.reset();
        std::this_thread::sleep_for(3s);

        // The end: records and threads only for the printers still plugged.
        size_t live = 0;
        for (const auto& p : printers) live += p.id != 0;
        const size_t records = monitor.Devices().size();
        const size_t threadsEnd = CountEntries("/proc/self/task");
        report.fdsEnd = CountEntries("/proc/self/fd");

        report.rssEndKiB = RssKiB();

        // Queues: one per printer, names without gaps.
        std::map<std::string, int> perPrinter;
        std::set<std::string> names;
        for (const auto& [name, uri] : lpadmin.Queues()) {
            ++perPrinter[uri];
            names.insert(name);
        }
        bool queuesOk = perPrinter.size() == printers.size() && names.size() == printers.size();
        for (const auto& [uri, count] : perPrinter) queuesOk = queuesOk && count == 1;
        for (size_t k = 1; k <= printers.size(); ++k)
            queuesOk = queuesOk && names.count(k == 1 ? std::string(qp40::status::kPlainQueueName)
                                                      : std::string(qp40::status::kPlainQueueName) +
                                                            "_" + std::to_string(k)) == 1;

        const long threadDelta = static_cast<long>(threadsEnd) - static_cast<long>(threadsStart);
        std::printf("qp40-daemon-soak: %d printers, %d s churn, lpadmin %d ms, seed %u\n",
                    opt.printers, opt.seconds, opt.lpadminMs, opt.seed);
        std::printf("  queues created          %zu for %zu printers, names %s\n",
                    lpadmin.Queues().size(), printers.size(), queuesOk ? "plain, _2 ... without gaps, one each" : "WRONG");
        std::printf("  plugs / unplugs         %d / %d (%d refused by the bus); window markers %d, "
                    "count requests %d\n",
                    report.plugs, report.unplugs, report.plugFailures, report.markersTaken,
                    report.countRequests);
        std::printf("  offline files           %d within 2 s, %d late; mean %.1f ms, slowest %.1f ms\n",
                    report.offlineInTime, report.offlineLate,
                    report.unplugs > 0 ? report.offlineTotalMs / report.unplugs : 0.0,
                    report.offlineWorstMs);
        std::printf("  at the end              %zu plugged, %zu records, %ld threads more than at start\n",
                    live, records, threadDelta);
        // The emulated bus keeps a device node and a socket of every printer
        // ever plugged in until it ends; what is left is the daemon's.
        const long busFds = 2L * report.plugs;
        const long ownFds = static_cast<long>(report.fdsEnd) - static_cast<long>(report.fdsStart) - busFds;
        std::printf("  descriptors             %zu at start, %zu at end: %ld the emulated bus's, %ld more of the daemon's\n",
                    report.fdsStart, report.fdsEnd, busFds, ownFds);
        std::printf("  RSS                     %ld KiB at start, %ld KiB at rest with %d printers, %ld KiB at end\n",
                    report.rssStartKiB, report.rssIdleKiB, opt.printers, report.rssEndKiB);
        std::printf("  CPU at rest             %.2f %% over %d s with %d printers\n",
                    report.idleCpuPercent, opt.idleSeconds, opt.printers);
        if (!queuesOk || report.offlineLate != 0 || records != live || ownFds > 4 ||
            report.plugFailures != 0 ||
            threadDelta != static_cast<long>(live) || report.idleCpuPercent >= 0.5)
            result = 1;

        quit = true;
        daemon.join();
    }
    for (auto& p : printers)
        if (p.id != 0) testbed->Unplug(p.id);
    testbed.reset();
    std::error_code ignored;
    fs::remove_all(rootPattern, ignored);
    return result;
}
