/*
 * Turns the emulator program's command line into options, derives each printer's serial, output
 * folder and capture file from them, writes the environment file clients read, and applies
 * control-file lines to a printer. ParseEmulatorOptions fills an EmulatorOptions whose state is
 * the PrinterState every printer starts from. SerialOf, OutputFolderOf and CaptureFileOf then give
 * printer index n, counted from 0, its own values. ApplyControl maps each control line either to a
 * setter that takes numbers or to one argument-less action from a table, and it stops at the first
 * line it cannot apply.
 */
#include "EmulatorOptions.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qp40::emu {

namespace {

// A whole decimal number in [low, high]; nothing else accepted.
bool ParseNumber(const char* text, long long low, long long high, long long* value) {
    // Empty text must be refused here: strtoll would consume nothing, leave end on the terminator
    // and pass the check below with a value of 0.
    if (text == nullptr || *text == '\0') return false;
    // strtoll sets errno only on overflow, so a value left over from an earlier call would refuse
    // a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // Requiring end to sit on the terminator refuses trailing text such as "12x" or "12 ", and the
    // range check keeps the later int casts within range.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

// The largest int: with -kIntMax - 1 it bounds --status so that int(number) cannot overflow.
constexpr long long kIntMax = 2147483647;

}  // namespace

std::string EmulatorUsage() {
    return "usage: qp40-emulator [options]\n"
           "Puts emulated Morvane QP-40 printers on an emulated USB bus (umockdev) and\n"
           "serves them until SIGTERM or SIGINT. Clients see them when started with\n"
           "  LD_PRELOAD=libumockdev-preload.so.0 UMOCKDEV_DIR=<dir from --env-file>\n"
           "\n"
           "  --printers N          number of printers (default 1, at most 32)\n"
           "  --serial TEXT         serial number of the next printer (repeatable;\n"
           "                        default \"QP4 0012 345\", further printers count up)\n"
           "  --status N            status code (default 0; 1000 cover open, 1100 paper end,\n"
           "                        1200 ribbon end, ...)\n"
           "  --firmware TEXT       firmware version (default 1.53)\n"
           "  --media CODE          loaded medium: 210, 301, 310, 400, 0 for none (default 310)\n"
           "  --initial N           prints per media pack (default 200)\n"
           "  --remain N            prints left (default 200)\n"
           "  --remain-half N       half-size prints left (default 400)\n"
           "  --counter N           lifetime print counter (default 0)\n"
           "  --device-id TEXT      IEEE 1284 device ID (default\n"
           "                        \"MFG:MORVANE SYSTEMS;MDL:QP-40;CMD:QPL;CLS:PRINTER;...\")\n"
           "  --print-ms N          time one print takes (default 0: finished on arrival)\n"
           "  --buffer N            received prints the printer holds, the one printing\n"
           "                        included (default 2)\n"
           "  --unplug-after-bytes N  unplug once N job bytes have arrived\n"
           "  --env-file PATH       write UMOCKDEV_DIR=<dir> there once the printers are up\n"
           "  --out DIR             on exit and on SIGUSR1 write print-N.png for every print\n"
           "                        received and summary.txt (state, prints, settings);\n"
           "                        with several printers into DIR/printer-<n>\n"
           "  --capture PATH        append every byte the host sends to PATH (PATH-<n> with\n"
           "                        several printers)\n"
           "  --control PATH        on SIGHUP read PATH and apply its lines to every printer:\n"
           "                        \"status N\", \"media CODE INITIAL REMAIN REMAIN-HALF\",\n"
           "                        \"load-media CODE INITIAL REMAIN REMAIN-HALF\" (ends a\n"
           "                        ribbon or paper end), \"print-ms N\", \"ribbon-end\",\n"
           "                        \"paper-end\", \"cover-open\", \"cover-close\", \"jam\",\n"
           "                        \"clear-jam\", \"unplug\", \"plug\", \"power-off\", \"power-on\"\n"
           "  --help                this text\n";
}

// Names and values come in pairs, except --help or -h. A later occurrence overrides an earlier
// one, but --serial accumulates. On the first bad argument it returns false with error set, and
// fields written before that stay in options.
bool ParseEmulatorOptions(int argc, const char* const* argv, EmulatorOptions* options,
                          std::string* error) {
    EmulatorOptions& o = *options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            o.help = true;
            continue;
        }
        // A name with no value after it fails here instead of reading past argv.
        if (i + 1 >= argc) {
            *error = "missing value for " + name;
            return false;
        }
        const char* value = argv[++i];
        long long number = 0;
        // It wraps ParseNumber so that every numeric option reports the same error text naming the
        // option and its value.
        auto numberIn = [&](long long low, long long high) {
            if (ParseNumber(value, low, high, &number)) return true;
            *error = "bad value for " + name + ": " + value;
            return false;
        };
        if (name == "--printers") {
            if (!numberIn(1, 32)) return false;
            o.printers = int(number);
        } else if (name == "--serial") {
            o.serials.push_back(value);
        } else if (name == "--status") {
            if (!numberIn(-kIntMax - 1, kIntMax)) return false;
            o.state.status = int(number);
        } else if (name == "--firmware") {
            o.state.firmware = value;
        } else if (name == "--media") {
            // Up to five digits, matching the "%05d" of the MEDIA answer.
            if (!numberIn(0, 99999)) return false;
            o.state.mediaCode = int(number);
        } else if (name == "--initial") {
            // Quantities are answered with "%04d", so 9999 is the most that four digits hold.
            if (!numberIn(0, 9999)) return false;
            o.state.mediaInitial = int(number);
        } else if (name == "--remain") {
            if (!numberIn(0, 9999)) return false;
            o.state.mediaRemain = int(number);
        } else if (name == "--remain-half") {
            if (!numberIn(0, 9999)) return false;
            o.state.mediaRemainHalf = int(number);
        } else if (name == "--counter") {
            // The lifetime counter is answered with "%08lld", so at most eight digits.
            if (!numberIn(0, 99999999)) return false;
            o.state.lifetimeCounter = number;
        } else if (name == "--print-ms") {
            if (!numberIn(0, 3600 * 1000)) return false;
            o.state.printMs = number;
        } else if (name == "--buffer") {
            if (!numberIn(1, 16)) return false;
            o.state.bufferPrints = int(number);
        } else if (name == "--device-id") {
            o.state.deviceId = value;
        } else if (name == "--unplug-after-bytes") {
            // This is a 2^40 byte ceiling on the unplug point.
            if (!numberIn(0, (1LL << 40))) return false;
            o.unplugAfterBytes = number;
        } else if (name == "--env-file") {
            o.envFile = value;
        } else if (name == "--out") {
            o.outDir = value;
        } else if (name == "--capture") {
            o.capture = value;
        } else if (name == "--control") {
            o.control = value;
        } else {
            *error = "unknown option " + name;
            return false;
        }
    }
    return true;
}

// Explicit --serial values are used first, by index. Index 0 without one takes the state's serial.
// Any later index counts up from 345, so index 2 gives "QP4 0012 347" even when other serials were
// given.
std::string SerialOf(const EmulatorOptions& options, int index) {
    if (index < int(options.serials.size())) return options.serials[size_t(index)];
    if (index == 0) return options.state.serial;
    char text[32];
    std::snprintf(text, sizeof text, "QP4 0012 %03d", 345 + index);
    return text;
}

std::string OutputFolderOf(const EmulatorOptions& options, int index) {
    // A single printer writes straight into outDir; with several, index 0 goes to
    // outDir/printer-1.
    if (options.printers <= 1) return options.outDir;
    return options.outDir + "/printer-" + std::to_string(index + 1);
}

bool WriteEnvFile(const std::string& path, const std::string& umockdevDir) {
    // The line is written to path.tmp and then renamed over path, so a reader polling path never
    // sees a partly written line.
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return false;
    const bool written = std::fprintf(f, "UMOCKDEV_DIR=%s\n", umockdevDir.c_str()) > 0;
    // fclose can report a write error that fprintf did not, so both are checked before the
    // temporary file is removed.
    if (std::fclose(f) != 0 || !written) {
        unlink(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string CaptureFileOf(const EmulatorOptions& options, int index) {
    // An empty capture path stays empty for every printer. A single printer uses the path as
    // given; otherwise index 0 appends to PATH-1.
    if (options.capture.empty() || options.printers == 1) return options.capture;
    return options.capture + "-" + std::to_string(index + 1);
}

namespace {

// The control lines without arguments: a person at the printer.
struct Action {
    const char* word;
    void (*apply)(EmulatedQP40&);
};
// Each word is compared exactly, and the first matching entry is the one applied.
const Action kActions[] = {
    {"ribbon-end", [](EmulatedQP40& p) { p.Raise(Condition::kRibbonEnd); }},
    {"paper-end", [](EmulatedQP40& p) { p.Raise(Condition::kPaperEnd); }},
    {"cover-open", [](EmulatedQP40& p) { p.Raise(Condition::kCoverOpen); }},
    {"cover-close", [](EmulatedQP40& p) { p.Clear(Condition::kCoverOpen); }},
    {"jam", [](EmulatedQP40& p) { p.Raise(Condition::kJam); }},
    {"clear-jam", [](EmulatedQP40& p) { p.Clear(Condition::kJam); }},
    {"unplug", [](EmulatedQP40& p) { p.Unplug(); }},
    {"plug", [](EmulatedQP40& p) { p.Replug(); }},
    {"power-off", [](EmulatedQP40& p) { p.PowerOff(); }},
    {"power-on", [](EmulatedQP40& p) { p.PowerOn(); }},
};

bool ApplyAction(const std::string& word, EmulatedQP40& printer) {
    for (const Action& action : kActions) {
        if (word != action.word) continue;
        action.apply(printer);
        return true;
    }
    return false;
}

}  // namespace

// Blank or whitespace-only lines are skipped, and words after the expected numbers are ignored. A
// known keyword whose numbers are missing, unreadable or negative (print-ms) falls through to
// ApplyAction, which does not know that keyword, so the line is reported. For example, "status"
// alone gives the error cannot apply "status". Lines before a failing one stay applied.
bool ApplyControl(const std::string& text, EmulatedQP40& printer, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string what;
        if (!(words >> what)) continue;
        int a = 0, b = 0, c = 0, d = 0;
        long long ms = 0;
        // The number is read only when the keyword matches, so a failed read leaves no effect
        // except the fall-through.
        if (what == "status" && (words >> a)) {
            printer.SetStatus(a);
        } else if (what == "media" && (words >> a >> b >> c >> d)) {
            printer.SetMedia(a, b, c, d);
        } else if (what == "load-media" && (words >> a >> b >> c >> d)) {
            printer.LoadMedia(a, b, c, d);
        } else if (what == "print-ms" && (words >> ms) && ms >= 0) {
            printer.SetPrintMs(ms);
        } else if (!ApplyAction(what, printer)) {
            *error = "cannot apply \"" + line + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace qp40::emu
