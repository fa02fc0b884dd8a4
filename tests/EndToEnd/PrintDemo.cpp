// qp40-print-demo: prints one photo on the emulated QP-40 through a private
// cupsd, exactly as the end-to-end test does, and leaves what the printer
// received in an output folder: print-N.png (the printed sheets), the
// printer's summary, the job's printer information file and the stream.
//
//   qp40-print-demo --photo FILE --out DIR [-o name=value]...
//
// --installed prints through the driver installed on this machine (the
// package test) instead of the built one. --hold FILE keeps cupsd and its
// queue after the print, writes "CUPS_SERVER=<address>" to FILE and waits
// for SIGTERM or SIGINT, so that a script can work on the print server.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BuiltPrintPath.h"
#include "EmulatedRig.h"
#include "Paths.h"
#include "StreamDecoder.h"

namespace {

namespace fs = std::filesystem;
using qp40::testing::EmulatedRig;
using qp40::testing::JobState;

// Set only by OnSignal and read by the job-wait loop and the --hold loop. Being atomic, the
// handler's store is seen by both loops without a data race.
std::atomic<bool> gStop{false};
// Installed for both SIGINT and SIGTERM. It only raises the flag, so the loops in WaitForJob and
// main end on their own and main returns through its normal paths instead of the process dying on
// the signal's default action.
void OnSignal(int) {
    gStop = true;
}

// Parsed command line. options keeps every "-o" in the order given, duplicates included, and main
// hands the list to the rig's Print unchanged.
struct DemoArgs {
    std::string photo;
    std::string out;
    std::vector<std::pair<std::string, std::string>> options;
    // Copied into the rig config's keep field, nothing else.
    bool keep = false;
    bool installed = false;
    // Empty means no hold: main returns as soon as the report is printed.
    std::string holdFile;
};

// One pass over argv. A flag that needs a value but comes last falls into the final else and fails
// the parse, as does any unknown argument. A repeated --photo, --out or --hold overwrites the
// earlier value. Succeeds only when both a photo and an output folder were given.
bool ParseArgs(int argc, char** argv, DemoArgs* a) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Checked before every argv[++i], so a value is never read past argc.
        bool hasValue = i + 1 < argc;
        if (arg == "--photo" && hasValue) {
            a->photo = argv[++i];
        } else if (arg == "--out" && hasValue) {
            a->out = argv[++i];
        } else if (arg == "-o" && hasValue) {
            // Split at the first '=' only: "QelSharpness=3" gives ("QelSharpness", "3"), "a=b=c"
            // gives ("a", "b=c"), and a bare "Collate" gives ("Collate", "").
            std::string o = argv[++i];
            size_t eq = o.find('=');
            a->options.push_back(eq == std::string::npos
                                     ? std::make_pair(o, std::string())
                                     : std::make_pair(o.substr(0, eq), o.substr(eq + 1)));
        } else if (arg == "--keep") {
            a->keep = true;
        } else if (arg == "--installed") {
            a->installed = true;
        } else if (arg == "--hold" && hasValue) {
            a->holdFile = argv[++i];
        } else {
            return false;
        }
    }
    return !a->photo.empty() && !a->out.empty();
}

// Polls the job like the test does, but gives up at once on Ctrl-C.
JobState WaitForJob(EmulatedRig& rig, int job) {
    // The wait is bounded by five minutes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    JobState state = JobState::kUnknown;
    // Ends on a final job state, at the deadline, or on a signal. If gStop is already set the loop
    // never runs and state stays kUnknown, which still leads to a cancel below.
    while (!gStop && std::chrono::steady_clock::now() < deadline) {
        state = rig.cups().GetJobState(job);
        // These four states end the polling; anything else, including kUnknown from a failed
        // query, keeps waiting.
        if (state == JobState::kCompleted || state == JobState::kCanceled ||
            state == JobState::kAborted || state == JobState::kStopped)
            break;
        // The 200 ms poll also bounds how long a Ctrl-C takes to be noticed, plus one GetJobState
        // call.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Timeout, interrupt, cancel, abort and stop all lead to a cancel request to the rig's cupsd;
    // only a completed job is left alone.
    if (state != JobState::kCompleted) rig.cups().CancelJob(job);
    return state;
}

// Errors land in ec and are dropped. A file that does not exist, such as the captured stream of a
// job that failed early, simply leaves no copy. An existing target is overwritten.
void Copy(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

// Short account of the stream: one line per print.
void DescribeStream(const std::string& path) {
    // Reads the whole stream into memory. A missing file gives zero bytes, which still goes
    // through Decode and is reported.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    qp40::decode::Stream s = qp40::decode::Decode(bytes.data(), bytes.size());
    // Prints "MALFORMED" whenever Ok() is false, then lists each decoded print and each problem
    // with its byte offset in the file.
    std::printf("Stream: %zu bytes, %zu frames, %zu print(s), %s\n", bytes.size(), s.frames.size(),
                s.prints.size(), s.Ok() ? "well-formed" : "MALFORMED");
    for (const qp40::decode::Print& p : s.prints)
        std::printf("  %s\n", qp40::decode::DescribePrint(p).c_str());
    for (const qp40::decode::Problem& p : s.problems)
        std::printf("  problem at byte %zu: %s\n", p.offset, p.message.c_str());
}

}  // namespace

// Order: parse arguments, start the rig, submit the print, wait, stop the printer, copy the
// outputs, and only then report success or failure. With --hold the process then waits for a
// signal.
int main(int argc, char** argv) {
    DemoArgs args;
    if (!ParseArgs(argc, argv, &args)) {
        std::fprintf(stderr,
                     "usage: qp40-print-demo --photo FILE --out DIR [-o name=value]... [--keep]"
                     " [--installed] [--hold FILE]\n");
        // Exit status 2 is for a usage error; every later failure returns 1.
        return 2;
    }
    // Set before the rig starts, so Ctrl-C during startup, the job wait or the hold only sets
    // gStop.
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);

    // Starts from the build-tree configuration. --installed switches the backend to the installed
    // path and clears filter, ppd and iccProfile, so none of them are taken from the build.
    qp40::testing::RigConfig config = qp40::testing::BuiltRigConfig();
    config.keep = args.keep;
    if (args.installed) {
        config.installed = true;
        config.backend = std::string(qp40::paths::kCupsBackend);
        config.filter.clear();
        config.ppd.clear();
        config.iccProfile.clear();
    }
    std::string error;
    std::printf("Starting the emulated QP-40 and a private CUPS...\n");
    auto rig = EmulatedRig::Start(config, &error);
    if (!rig) {
        std::fprintf(stderr, "qp40-print-demo: %s\n", error.c_str());
        return 1;
    }
    // Shows the queue, its device URI and the private cupsd address before printing.
    std::printf("Queue %s (%s) on CUPS at %s\n", EmulatedRig::kQueue,
                EmulatedRig::DeviceUri(config.serial).c_str(), rig->cups().server().c_str());
    std::string options;
    for (const auto& [name, value] : args.options) options += " -o " + name + "=" + value;
    // Only echoed, so the same print can be repeated by hand with lp. The job itself goes through
    // rig->Print with the same options.
    std::printf("lp -d %s%s %s\n", EmulatedRig::kQueue, options.c_str(), args.photo.c_str());
    // A relative photo path is resolved against the current directory before it is handed to the
    // rig.
    int job = rig->Print(fs::absolute(args.photo).string(), args.options, &error);
    // A job id of zero or less means Print failed; the reason is in error.
    if (job <= 0) {
        std::fprintf(stderr, "qp40-print-demo: %s\n", error.c_str());
        return 1;
    }
    JobState state = WaitForJob(*rig, job);
    std::printf("Job %d: %s\n", job, qp40::testing::JobStateName(state));
    // The printer is stopped before anything is collected. Its result is checked only after the
    // copies, so files are gathered even when the job or the stop failed.
    bool stopped = rig->StopPrinter(&error);

    std::error_code ec;
    // The output folder is wiped first, so files from an earlier run never mix with this one.
    // Errors are ignored through ec.
    fs::remove_all(args.out, ec);
    fs::create_directories(args.out, ec);
    // Everything the emulated printer wrote to its output folder is copied flat into args.out,
    // which is where summary.txt is read from below.
    for (const auto& entry : fs::directory_iterator(rig->outDir(), ec))
        Copy(entry.path().string(), args.out + "/" + entry.path().filename().string());
    // The job's printer information file keeps its own file name.
    Copy(rig->jobFile(job), args.out + "/" + fs::path(rig->jobFile(job)).filename().string());
    // The captured stream always lands under the fixed name that DescribeStream reads below.
    Copy(rig->capturedStream(job), args.out + "/stream.bin");
    Copy(rig->cups().errorLogPath(), args.out + "/cupsd-error_log");

    // Failure is reported only after every copy has been made, with the tail of cupsd's error log
    // appended.
    if (state != JobState::kCompleted || !stopped) {
        std::fprintf(stderr, "qp40-print-demo: the job did not complete. %s\n%s\n", error.c_str(),
                     rig->cups().ErrorLogTail(3000).c_str());
        return 1;
    }
    std::printf("\nWhat the printer received (%s):\n", args.out.c_str());
    DescribeStream(args.out + "/stream.bin");
    std::printf("\nPrinter state after the job (%s/summary.txt):\n%s", args.out.c_str(),
                qp40::testing::ReadTextFile(args.out + "/summary.txt").c_str());
    std::printf("\nFiles:\n");
    for (const auto& entry : fs::directory_iterator(args.out, ec))
        std::printf("  %s\n", entry.path().c_str());
    // With --hold the rig stays alive until SIGTERM or SIGINT sets gStop. The address file is
    // written only after the whole report has been printed.
    if (!args.holdFile.empty()) {
        // Flushed so the report is fully out before the hold file appears.
        std::fflush(stdout);
        // Written to FILE.new and renamed over FILE. Within one directory the POSIX rename
        // replaces the target atomically, so a script polling for FILE never reads a half-written
        // line.
        if (!qp40::testing::WriteTextFile(args.holdFile + ".new",
                                          "CUPS_SERVER=" + rig->cups().server() + "\n") ||
            std::rename((args.holdFile + ".new").c_str(), args.holdFile.c_str()) != 0) {
            std::fprintf(stderr, "qp40-print-demo: cannot write %s\n", args.holdFile.c_str());
            return 1;
        }
        while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}
