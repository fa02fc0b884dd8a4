// The command line of qp40-emulator, kept apart from main so tests can run it.
#pragma once

#include <string>
#include <vector>

#include "EmulatedQP40.h"

namespace qp40::emu {

struct EmulatorOptions {
    int printers = 1;
    std::vector<std::string> serials;  // --serial, one per printer in order
    PrinterState state;                // everything else every printer starts with
    std::string envFile;               // --env-file: UMOCKDEV_DIR=... goes there
    std::string outDir;                // --out: previews and summary
    long long unplugAfterBytes = -1;   // --unplug-after-bytes: -1 never
    std::string capture;               // --capture: the host's bytes go there
    std::string control;               // --control: state changes read on SIGHUP
    bool help = false;
};

// Parses the arguments (argv[0] is the program). False with a message in
// *error for an unknown option, a missing or malformed value.
bool ParseEmulatorOptions(int argc, const char* const* argv, EmulatorOptions* options,
                          std::string* error);
std::string EmulatorUsage();

// Printer index (0-based): its serial (given or numbered after the first),
// and the folder its output goes to (the --out folder itself for a single
// printer, printer-<n> inside it when there are several).
std::string SerialOf(const EmulatorOptions& options, int index);
std::string OutputFolderOf(const EmulatorOptions& options, int index);
// The capture file of printer index: the --capture path itself for a single
// printer, path-<n> when there are several.
std::string CaptureFileOf(const EmulatorOptions& options, int index);

// Applies a control file's lines ("status N", "media CODE INITIAL REMAIN
// REMAIN-HALF", "load-media ...", "print-ms N" and the words of a person at
// the printer: "ribbon-end", "cover-open", "unplug", "power-off", ...) to
// printer; false with the line in *error for one it does
// not understand.
bool ApplyControl(const std::string& text, EmulatedQP40& printer, std::string* error);

// Writes "UMOCKDEV_DIR=<dir>\n" to path through a temporary file and a
// rename, so a reader that sees the file sees all of it.
bool WriteEnvFile(const std::string& path, const std::string& umockdevDir);

}  // namespace qp40::emu
