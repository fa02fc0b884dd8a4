// qp40-emulator: emulated QP-40 printers on a umockdev USB bus, served until
// SIGTERM or SIGINT; see EmulatorUsage() for the options.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "EmulatedQP40.h"
#include "EmulatorOptions.h"
#include "UmockdevPrinter.h"

namespace {

using qp40::emu::EmulatedQP40;
using qp40::emu::EmulatorOptions;

// Hotplug events of the emulated bus reach only processes that run with
// umockdev's preload library, this one included: without it, start again
// with it (as umockdev-wrapper would). AddressSanitizer builds must then not
// insist on being loaded first.
void RunUnderUmockdevPreload(char** argv) {
    const char* preload = getenv("LD_PRELOAD");
    const std::string current = preload != nullptr ? preload : "";
    if (current.find("libumockdev-preload") != std::string::npos) return;
    const std::string next =
        "libumockdev-preload.so.0" + (current.empty() ? std::string() : ":" + current);
    setenv("LD_PRELOAD", next.c_str(), 1);
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string asanNext =
        (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
        "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asanNext.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Still here: go on without hotplug events for ourselves.
    std::fprintf(stderr, "qp40-emulator: cannot restart with umockdev's preload library\n");
}

bool WriteAll(const EmulatorOptions& options,
              const std::vector<std::unique_ptr<EmulatedQP40>>& printers) {
    if (options.outDir.empty()) return true;
    bool ok = true;
    for (size_t i = 0; i < printers.size(); ++i) {
        const std::string dir = qp40::emu::OutputFolderOf(options, int(i));
        if (!printers[i]->WriteOutput(dir)) {
            std::fprintf(stderr, "qp40-emulator: cannot write all of %s\n", dir.c_str());
            ok = false;
        }
    }
    return ok;
}

// The state changes of the --control file, for every printer.
void ApplyControlFile(const EmulatorOptions& options,
                      const std::vector<std::unique_ptr<EmulatedQP40>>& printers) {
    if (options.control.empty()) return;
    std::ifstream file(options.control);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const auto& printer : printers) {
        std::string error;
        if (!qp40::emu::ApplyControl(text, *printer, &error))
            std::fprintf(stderr, "qp40-emulator: %s\n", error.c_str());
    }
}

// When and how big the control file is; empty when there is none.
std::string ControlStamp(const EmulatorOptions& options) {
    struct stat st {};
    if (options.control.empty() || stat(options.control.c_str(), &st) != 0) return {};
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "/" +
           std::to_string(st.st_size);
}

// A printer unplugged or powered off by a control line leaves the bus now;
// one plugged in or powered on again comes back as a new device with the
// same serial, as a cable pulled and pushed back in does.
void FollowPlugs(qp40::emu::PrinterTestbed& testbed,
                 const std::vector<std::unique_ptr<EmulatedQP40>>& printers,
                 const std::vector<qp40::emu::PrinterIdentity>& identities, std::vector<int>& ids) {
    for (size_t i = 0; i < printers.size(); ++i) {
        const bool wanted = !printers[i]->WantsUnplug();
        const bool plugged = testbed.IsPlugged(ids[i]);
        if (!wanted && plugged) testbed.Unplug(ids[i]);
        if (wanted && !plugged) {
            const int id = testbed.Add(printers[i].get(), identities[i]);
            if (id == 0)
                std::fprintf(stderr, "qp40-emulator: cannot plug printer %zu in again\n", i + 1);
            else
                ids[i] = id;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    EmulatorOptions options;
    std::string error;
    if (!qp40::emu::ParseEmulatorOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "qp40-emulator: %s\n%s", error.c_str(),
                     qp40::emu::EmulatorUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(qp40::emu::EmulatorUsage().c_str(), stdout);
        return 0;
    }

    RunUnderUmockdevPreload(argv);

    // The signals are taken with sigwait: blocked before any thread starts,
    // so none of the testbed's threads is interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Declared first so the testbed, which serves them, goes before they do.
    std::vector<std::unique_ptr<EmulatedQP40>> printers;
    std::vector<qp40::emu::PrinterIdentity> identities;
    std::vector<int> ids;
    std::unique_ptr<qp40::emu::PrinterTestbed> testbed = qp40::emu::PrinterTestbed::Create();
    if (!testbed) {
        std::fprintf(stderr, "qp40-emulator: cannot create the umockdev testbed\n");
        return 1;
    }
    for (int i = 0; i < options.printers; ++i) {
        qp40::emu::PrinterState state = options.state;
        state.serial = qp40::emu::SerialOf(options, i);
        auto printer = std::make_unique<EmulatedQP40>(state);
        const std::string capture = qp40::emu::CaptureFileOf(options, i);
        if (!capture.empty() && !printer->CaptureBulkOut(capture)) {
            std::fprintf(stderr, "qp40-emulator: cannot write %s\n", capture.c_str());
            return 1;
        }
        if (options.unplugAfterBytes >= 0) {
            printer->UnplugAfterBulkOutBytes(size_t(options.unplugAfterBytes));
        }
        qp40::emu::PrinterIdentity identity;
        identity.serial = state.serial;
        const int id = testbed->Add(printer.get(), identity);
        if (id == 0) {
            std::fprintf(stderr, "qp40-emulator: cannot attach printer %d\n", i + 1);
            return 1;
        }
        std::printf("qp40-emulator: printer %d serial \"%s\" at %s\n", i + 1, state.serial.c_str(),
                    testbed->DeviceNode(id).c_str());
        printers.push_back(std::move(printer));
        identities.push_back(identity);
        ids.push_back(id);
    }
    if (!options.envFile.empty() &&
        !qp40::emu::WriteEnvFile(options.envFile, testbed->Directory())) {
        std::fprintf(stderr, "qp40-emulator: cannot write %s\n", options.envFile.c_str());
        return 1;
    }
    std::printf("UMOCKDEV_DIR=%s\n", testbed->Directory().c_str());
    std::fflush(stdout);

    // Signals, and a control file that changed since it was last read (a
    // program driving the printer need not know this process).
    std::string lastControl = ControlStamp(options);
    for (;;) {
        const timespec tick{0, 100 * 1000 * 1000};
        const int signal = sigtimedwait(&signals, nullptr, &tick);
        if (signal == SIGTERM || signal == SIGINT) break;
        if (signal == SIGUSR1) WriteAll(options, printers);
        const std::string stamp = ControlStamp(options);
        if (signal == SIGHUP || stamp != lastControl) {
            lastControl = stamp;
            ApplyControlFile(options, printers);
            FollowPlugs(*testbed, printers, identities, ids);
        }
    }
    const bool written = WriteAll(options, printers);
    testbed.reset();  // unplugs the printers before their models go
    return written ? 0 : 1;
}
