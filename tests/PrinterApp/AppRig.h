// The printer application on one machine without a printer: the emulated
// QP-40 (qp40-emulator on a umockdev bus, every byte the host sends kept in
// a capture file) and qp40-printer-app serving it on a loopback port, with
// its state, spool and QP40_ROOT in a temporary folder. IPP requests go to
// it through libcups.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Subprocess.h"

namespace qp40::testing {

struct AppRigConfig {
    std::string app;       // built qp40-printer-app
    std::string emulator;  // built qp40-emulator
    std::string iccProfile;  // installed where the filter looks for it
    std::vector<std::string> emulatorArgs;
    // CUPS_SERVER for the application's look at the print server's queues;
    // empty: a socket where no server answers.
    std::string cupsServer;
    // More server options ("-o", "name=value", ...), after the rig's own.
    std::vector<std::string> appArgs;
};

class AppRig {
  public:
    static std::unique_ptr<AppRig> Start(const AppRigConfig& config, std::string* error);
    ~AppRig();
    AppRig(const AppRig&) = delete;
    AppRig& operator=(const AppRig&) = delete;

    static constexpr const char* kPrinterName = "QP-40 (QP4 0012 345)";
    const std::string& work() const { return work_; }
    std::string qp40Root() const { return work_ + "/root"; }
    int port() const { return port_; }
    // The application's process id (for its memory figures in /proc).
    pid_t appPid() const { return app_.pid(); }
    // ipp://127.0.0.1:<port>/ipp/print/<resource of kPrinterName>
    std::string PrinterUri() const;
    std::string capturePath() const { return work_ + "/capture.bin"; }
    std::string appLog() const;

    // Waits until the application serves the printer (added by its scan).
    bool WaitForPrinter(std::chrono::milliseconds timeout);
    // Get-Printer-Attributes for the named attributes; null on failure.
    ipp_t* PrinterAttributes(const std::vector<const char*>& names);
    // printer-state-reasons now; empty on failure.
    std::vector<std::string> PrinterStateReasons();
    // Print-Job with a document; the job id, or -1 (reason in *error).
    int Print(const std::string& file, const std::string& format,
              const std::vector<std::pair<std::string, std::string>>& attributes,
              std::string* error);
    // Set-Printer-Attributes: the printer's defaults ("media-default",
    // "overcoat-finish-default", ...), integers as integers, the rest as
    // keywords; false unless accepted.
    bool SetPrinterDefaults(const std::vector<std::pair<std::string, std::string>>& defaults);
    // Cancel-Job; false unless accepted.
    bool CancelJob(int job);
    // Polls the job until it ends; its job-state (9 completed), 0 on time-out.
    int WaitForJob(int job, std::chrono::milliseconds timeout);
    // A page of the web interface ("/" + printer resource + "/supplies", ...)
    // as a browser of the given language asks for it; empty unless it
    // answers 200.
    std::string WebPage(const std::string& path, const char* language = "en");
    // The web path of the printer: "/" + its resource name.
    std::string PrinterWebPath() const;
    // Changes the emulated printer (the emulator's --control lines).
    bool ControlPrinter(const std::string& lines);
    // The application's environment for other runs of the program.
    ChildEnv AppEnv() const;
    // Stops the application (SIGTERM, then SIGKILL after grace) and the
    // emulator; the application's wait status (-1 when it was not running).
    int Stop(std::chrono::seconds grace = std::chrono::seconds(5));

  private:
    AppRig() = default;
    http_t* Connect();
    ipp_t* PrinterRequest(ipp_op_t operation) const;
    bool Succeeds(ipp_t* request);

    AppRigConfig config_;
    std::string work_;
    int port_ = 0;
    Child emulator_;
    Child app_;
    std::string umockdevDir_;
};

}  // namespace qp40::testing
