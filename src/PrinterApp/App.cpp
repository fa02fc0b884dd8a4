#include "App.h"
#include "Strings.h"

#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Auth.h"
#include "PrinterAccess.h"
#include "BuildConfig.h"
#include "CupsDestinations.h"
#include "Driver.h"
#include "Limits.h"
#include "Paths.h"
#include "PhotoJob.h"
#include "PrinterDefaults.h"
#include "PrinterPage.h"
#include "UsbScheme.h"
#include "WebPages.h"

namespace qp40::app {

namespace {

constexpr const char* kAppName = "qp40-printer-app";
constexpr int kScanSeconds = 5;

// Adds a printer for every QP-40 plugged in that no printer of the
// application serves yet, unless a CUPS queue of the package prints to it:
// the two would take turns at the printer's interface, and the queue was
// there first. Adding one by hand (web interface or "add") is the explicit
// choice that overrides this.
//
// PAPPL runs timers with the system locked, and a printer cannot be created
// from there; this thread asks the system over its own local socket, as the
// "autoadd" sub-command does, and so never touches the system object itself
// (which PAPPL deletes when the server ends).
class PrinterScanner {
  public:
    void Start(platform::UsbHost* host, std::string socketPath) {
        host_ = host;
        socketPath_ = std::move(socketPath);
        thread_ = std::thread(&PrinterScanner::Run, this);
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::seconds(kScanSeconds), [this] { return stop_; })) {
            lock.unlock();
            Scan();
            lock.lock();
        }
    }

    // What the scan knows of a device on the bus.
    struct Seen {
        FoundPrinter printer;
        bool served = false;        // a printer of the application has it
        bool leftToCups = false;    // said once: a CUPS queue prints to it
    };

    // Devices are opened only when new on the bus (opening claims the
    // interface for a moment); a printer left to a CUPS queue is looked at
    // again at every scan, through the print server alone, so it is taken
    // as soon as its queue is gone.
    void Scan() {
        std::map<std::string, Seen> present;
        for (const auto& ref : host_->Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID)) {
            const std::string key = ref.Key();
            if (auto it = seen_.find(key); it != seen_.end()) {
                present.insert(*it);
                continue;
            }
            Seen seen;
            if (!IdentifyPrinter(*host_, ref, &seen.printer)) continue;  // busy or silent: next scan
            present[key] = seen;
        }
        seen_ = present;  // unplugged printers are looked at afresh when they come back
        if (std::all_of(seen_.begin(), seen_.end(), [](const auto& s) { return s.second.served; }))
            return;
        std::unique_ptr<http_t, void (*)(http_t*)> http(
            httpConnect2(socketPath_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000,
                         nullptr),
            httpClose);
        if (!http) return;  // the server is not up yet, or ending
        const std::vector<std::string> served = ServedUris(http.get());
        const std::vector<std::string> queueUris = CupsQueueUris();
        for (auto& [key, seen] : seen_) {
            if (seen.served) continue;
            const FoundPrinter& p = seen.printer;
            if (std::find(served.begin(), served.end(), p.uri) != served.end()) {
                seen.served = true;
            } else if (UsedByCupsQueue(p.serial, queueUris)) {
                if (!seen.leftToCups) Log(p.info + " is printed to by a CUPS queue; not added.");
                seen.leftToCups = true;
            } else {
                seen.served = Add(http.get(), p);
            }
        }
    }

    // A request to the system object, as from its own user.
    static ipp_t* SystemRequest(ipp_op_t operation) {
        ipp_t* request = ippNewRequest(operation);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr,
                     "ipp://localhost/ipp/system");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        return request;
    }

    static std::vector<std::string> ServedUris(http_t* http) {
        ipp_t* request = SystemRequest(IPP_OP_GET_PRINTERS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "smi55357-device-uri");
        ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
        std::vector<std::string> uris;
        for (ipp_attribute_t* a = ippFindAttribute(response, "smi55357-device-uri", IPP_TAG_URI);
             a != nullptr; a = ippFindNextAttribute(response, "smi55357-device-uri", IPP_TAG_URI))
            uris.emplace_back(ippGetString(a, 0, nullptr));
        ippDelete(response);
        return uris;
    }

    static bool Add(http_t* http, const FoundPrinter& found) {
        const std::string name = "QP-40 (" + access::Unescape20(found.serial) + ")";
        ipp_t* request = SystemRequest(IPP_OP_CREATE_PRINTER);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "printer-service-type", nullptr,
                     "print");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "smi55357-driver", nullptr,
                     kDriverName);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "smi55357-device-uri", nullptr,
                     found.uri.c_str());
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name.c_str());
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-device-id", nullptr,
                     found.deviceId.c_str());
        ippDelete(cupsDoRequest(http, request, "/ipp/system"));
        const bool ok = cupsLastError() < IPP_STATUS_ERROR_BAD_REQUEST;
        Log((ok ? "Added " : "Cannot add ") + found.info + (ok ? "." : ": " + std::string(cupsLastErrorString())));
        return ok;
    }

    static std::vector<std::string> CupsQueueUris() {
        std::vector<std::string> uris;
        std::vector<platform::CupsDestination> destinations;
        auto cups = platform::CreateLibcupsDestinations();
        if (cups && cups->List(&destinations))
            for (const auto& d : destinations) uris.push_back(d.deviceUri);
        return uris;
    }

    static void Log(const std::string& line) {
        std::fprintf(stderr, "%s: %s\n", kAppName, line.c_str());
    }

    platform::UsbHost* host_ = nullptr;
    std::string socketPath_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::map<std::string, Seen> seen_;  // by UsbDeviceRef::Key()
};

struct AppState {
    std::unique_ptr<platform::UsbHost> host;
    std::string stateFile;
    PrinterScanner scanner;
};

AppState& State() {
    static AppState state;
    return state;
}

// Makes a folder and its parents (owner only), as the state and spool need.
bool MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

std::string UserFolder() {
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/" + kAppName;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/" + kAppName;
    return "/tmp/" + std::string(kAppName) + "-" + std::to_string(getuid());
}

pappl_loglevel_t LogLevel(const char* value) {
    if (value == nullptr) return PAPPL_LOGLEVEL_WARN;
    const std::pair<const char*, pappl_loglevel_t> levels[] = {
        {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR},
        {"warn", PAPPL_LOGLEVEL_WARN},   {"info", PAPPL_LOGLEVEL_INFO},
        {"debug", PAPPL_LOGLEVEL_DEBUG}};
    for (const auto& [name, level] : levels)
        if (std::strcmp(value, name) == 0) return level;
    return PAPPL_LOGLEVEL_WARN;
}

pappl_soptions_t ServerOptions(const char* value) {
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
    if (value == nullptr) return options;
    const std::pair<const char*, pappl_soptions_t> known[] = {
        {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST},   {"web-log", PAPPL_SOPTIONS_WEB_LOG},
        {"web-network", PAPPL_SOPTIONS_WEB_NETWORK}, {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE},
        {"web-security", PAPPL_SOPTIONS_WEB_SECURITY}, {"no-tls", PAPPL_SOPTIONS_NO_TLS}};
    std::string list = value;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(start, end - start);
        if (word == "none") options = PAPPL_SOPTIONS_NONE;
        if (word == "no-web-interface") options &= ~PAPPL_SOPTIONS_WEB_INTERFACE;
        for (const auto& [name, bit] : known)
            if (word == name) options |= bit;
        start = end + 1;
    }
    return options;
}

// Loopback only unless the administrator opens the service to the network:
// "*" for every address, or one name or address.
const char* ListenAddress(const char* option) {
    if (option == nullptr) return "localhost";
    return std::strcmp(option, "*") == 0 ? nullptr : option;
}

// The local socket in a folder only its owner can enter (libcups makes
// the socket itself 0777). A root instance's is its runtime folder, which
// PAPPL takes when $SNAP_COMMON names it; each QP40_ROOT has its own, so two
// instances never share one. A user's instance puts it (as PAPPL does) in
// $TMPDIR, which becomes the user's runtime folder, or state folder.
bool PlaceLocalSocket() {
    const bool root = getuid() == 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = root ? paths::Resolve(paths::kPrinterAppRuntimeDir)
                               : runtime != nullptr && runtime[0] == '/'
                                   ? std::string(runtime) + "/" + kAppName
                                   : UserFolder();
    return MakeFolders(folder) && chmod(folder.c_str(), 0700) == 0 &&
           setenv(root ? "SNAP_COMMON" : "TMPDIR", folder.c_str(), 1) == 0;
}

// The system PAPPL serves: PAPPL's own server options, with the spool and
// state of the service in the package's folders (under QP40_ROOT) when run
// as root, and in the user's state folder otherwise.
pappl_system_t* CreateSystem(int numOptions, cups_option_t* options, void* data) {
    const bool root = getuid() == 0;
    const char* spoolOption = cupsGetOption("spool-directory", numOptions, options);
    const std::string folder = root ? paths::Resolve(paths::kPrinterAppStateDir) : UserFolder();
    const std::string spool = spoolOption != nullptr ? spoolOption
                              : root                 ? paths::Resolve(paths::kPrinterAppSpool)
                                                     : folder + "/spool";
    AppState& app = State();
    app.stateFile =
        root ? paths::Resolve(paths::kPrinterAppStateFile) : folder + "/" + kAppName + ".state";
    if (!MakeFolders(spool) || !MakeFolders(folder)) {
        std::fprintf(stderr, "%s: cannot make %s or %s: %s\n", kAppName, spool.c_str(),
                     folder.c_str(), std::strerror(errno));
        return nullptr;
    }

    int port = 0;
    if (const char* value = cupsGetOption("server-port", numOptions, options)) {
        char* end = nullptr;
        port = static_cast<int>(std::strtol(value, &end, 10));
        if (port < 0 || port > 65535 || *end != '\0') {
            std::fprintf(stderr, "%s: bad server-port \"%s\"\n", kAppName, value);
            return nullptr;
        }
    }
    if (const char* value = cupsGetOption("stall-timeout", numOptions, options)) {
        char* end = nullptr;
        const double seconds = std::strtod(value, &end);
        if (!(seconds >= 1 && seconds <= 3600) || *end != '\0') {
            std::fprintf(stderr, "%s: bad stall-timeout \"%s\"\n", kAppName, value);
            return nullptr;
        }
        SetStallSeconds(seconds);
    }
    // PAPPL's own authentication ("auth-service") would ask every printing
    // client for a password too; ours (Auth.h) is used instead.
    const char* logFile = cupsGetOption("log-file", numOptions, options);
    pappl_system_t* system = papplSystemCreate(
        ServerOptions(cupsGetOption("server-options", numOptions, options)), kAppName, port,
        "_print,_universal", spool.c_str(), logFile != nullptr ? logFile : "-",
        LogLevel(cupsGetOption("log-level", numOptions, options)), nullptr, false);
    if (system == nullptr) return nullptr;
    if (const char* host = cupsGetOption("server-hostname", numOptions, options))
        papplSystemSetHostName(system, host);
    // TLS credentials in the state folder, which the unit leaves writable,
    // instead of libcups's /etc/cups/ssl for root.
    const std::string ssl = folder + "/ssl";
    char hostName[256];
    if (MakeFolders(ssl))
        cupsSetServerCredentials(ssl.c_str(), papplSystemGetHostName(system, hostName, sizeof hostName), 1);
    // A server without its port would serve no one: say so and end.
    if (cupsGetOption("private-server", numOptions, options) == nullptr &&
        !papplSystemAddListeners(system, ListenAddress(cupsGetOption("listen-hostname", numOptions, options)))) {
        std::fprintf(stderr, "%s: cannot listen on port %d; is another program using it?\n",
                     kAppName, port);
        papplSystemDelete(system);
        return nullptr;
    }

    papplSystemSetPrinterDrivers(system, 1, gDrivers, AutoAddCallback,
                                 [](pappl_printer_t* printer, void*) {
                                     ApplyPrinterLimits(printer);
                                     GuardPrinterHome(printer);
                                     AddPrinterPage(printer);
                                 },
                                 DriverCallback, data);
    SetUpWebPages(system);
    AddDriverStrings(system);
    papplSystemLoadState(system, app.stateFile.c_str());
    // After the state, which keeps values of its own for these.
    SetUpAuthentication(system, cupsGetOption("admin-group", numOptions, options));
    ApplySystemLimits(system);
    AddPhotoFilters(system);
    papplSystemIteratePrinters(system, [](pappl_printer_t* printer, void*) {
        ApplyPrinterLimits(printer);
        ValidateVendorDefaults(printer);
    }, nullptr);
    // Defaults are checked whenever the configuration is saved, which PAPPL
    // does within a second of a change (a request cannot be checked before:
    // PAPPL has no hook there).
    papplSystemSetSaveCallback(system, [](pappl_system_t* s, void* file) {
        papplSystemIteratePrinters(s, [](pappl_printer_t* printer, void*) {
            ValidateVendorDefaults(printer);
        }, nullptr);
        return papplSystemSaveState(s, static_cast<const char*>(file));
    }, const_cast<char*>(app.stateFile.c_str()));
    // The scanner's own way in: a socket in the spool folder (owner only).
    const std::string socketPath = spool + "/scan.sock";
    if (app.host && papplSystemAddListeners(system, socketPath.c_str()))
        app.scanner.Start(app.host.get(), socketPath);
    return system;
}

}  // namespace

bool UsedByCupsQueue(const std::string& serial, const std::vector<std::string>& queueUris) {
    for (const std::string& uri : queueUris) {
        const auto queueSerial = access::SerialFromUri(uri.c_str());
        if (queueSerial && access::SameSerial(*queueSerial, serial)) return true;
    }
    return false;
}

int PrinterAppMain(int argc, char* argv[]) {
    // Sockets, spool and state: the owner's alone.
    umask(077);
    if (!LimitFileSize() || !PlaceLocalSocket()) {
        std::fprintf(stderr, "%s: cannot set up: %s\n", kAppName, std::strerror(errno));
        return 1;
    }
    AppState& app = State();
    app.host = platform::CreateLibusbHost();
    if (app.host) RegisterUsbScheme(app.host.get());
    const int status = papplMainloop(argc, argv, QP40_VERSION, nullptr, 1, gDrivers,
                                     AutoAddCallback, DriverCallback, nullptr, nullptr,
                                     CreateSystem, nullptr, nullptr);
    app.scanner.Stop();
    return status;
}

}  // namespace qp40::app
