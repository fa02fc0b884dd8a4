/*
 * Sets up and drives the printer application under test, in a temporary work folder that holds the
 * ICC profile tree, the emulator's output, capture, control file and logs. Start launches the
 * emulator, reads the umockdev folder it reports, then launches the application with an
 * environment pointing at that folder and a loopback port. The IPP and HTTP helpers open a fresh
 * libcups connection to that port for every request. The work folder, port and umockdev folder are
 * set once in Start and used by every later call; the destructor stops both processes and removes
 * the folder.
 */
#include "AppRig.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "Paths.h"
#include "PrivateCups.h"

namespace qp40::testing {

namespace fs = std::filesystem;

namespace {

// Polls every 100 ms until done() holds. A last check after the deadline means a condition met
// during the final sleep still counts, and a zero timeout still checks once.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

}  // namespace


// On any failure the partly built rig is destroyed on return, so its destructor stops a running
// emulator and removes the work folder.
std::unique_ptr<AppRig> AppRig::Start(const AppRigConfig& config, std::string* error) {
    std::unique_ptr<AppRig> rig(new AppRig());
    rig->config_ = config;
    std::string templ = "/tmp/qp40-app-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of templ is passed.
    if (mkdtemp(templ.data()) == nullptr) {
        *error = "cannot create a work folder";
        return nullptr;
    }
    rig->work_ = templ;
    const std::string& w = rig->work_;
    // Directory and copy errors land in ec and are not checked; a missing folder shows up later as
    // a failed start or a missing file.
    std::error_code ec;
    fs::create_directories(w + "/out", ec);
    fs::create_directories(w + "/home", ec);
    if (!config.iccProfile.empty()) {
        // The profile goes under work/root, the folder given to the application as QP40_ROOT, at
        // the path the filter looks it up by.
        const std::string to = w + "/root" + std::string(paths::kIccProfile);
        fs::create_directories(fs::path(to).parent_path(), ec);
        fs::copy_file(config.iccProfile, to, ec);
    }

    const std::string envFile = w + "/emulator.env";
    std::vector<std::string> argv = {config.emulator, "--env-file", envFile, "--out", w + "/out",
                                     "--capture", rig->capturePath(), "--control",
                                     w + "/control"};
    argv.insert(argv.end(), config.emulatorArgs.begin(), config.emulatorArgs.end());
    // The env file is complete only once its content starts with the key. Until then, or while it
    // does not exist yet, the prefix test fails and WaitFor keeps polling for up to 20 s.
    if (!rig->emulator_.Start(argv, ChildEnv{}, w + "/emulator.log") ||
        !WaitFor([&] { return ReadTextFile(envFile).find("UMOCKDEV_DIR=") == 0; },
                 std::chrono::seconds(20))) {
        *error = "qp40-emulator did not come up: " + ReadTextFile(w + "/emulator.log");
        return nullptr;
    }
    // Strips the key and trailing line ends: "UMOCKDEV_DIR=/tmp/umockdev.ab\n" becomes
    // "/tmp/umockdev.ab".
    std::string dir = ReadTextFile(envFile).substr(std::string("UMOCKDEV_DIR=").size());
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
    rig->umockdevDir_ = dir;

    // The port is fixed before the application starts, because the server options below and every
    // later URI use it.
    rig->port_ = FreeLoopbackPort();
    std::vector<std::string> appArgv = {config.app, "server", "-o",
                                        "server-port=" + std::to_string(rig->port_), "-o",
                                        "listen-hostname=127.0.0.1", "-o", "server-options=no-tls",
                                        "-o", "log-level=debug", "-o", "log-file=" + rig->appLog()};
    appArgv.insert(appArgv.end(), config.appArgs.begin(), config.appArgs.end());
    if (!rig->app_.Start(appArgv, rig->AppEnv(), w + "/app.out")) {
        *error = "qp40-printer-app did not start: " + ReadTextFile(w + "/app.out");
        return nullptr;
    }
    return rig;
}

AppRig::~AppRig() {
    Stop();
    // Setting QP40_KEEP_TREE to any value keeps the work folder for inspection after a run.
    if (!work_.empty() && std::getenv("QP40_KEEP_TREE") == nullptr) {
        std::error_code ec;
        fs::remove_all(work_, ec);
    }
}

std::string AppRig::appLog() const {
    return work_ + "/app.log";
}

ChildEnv AppRig::AppEnv() const {
    ChildEnv env;
    // LD_PRELOAD with UMOCKDEV_DIR makes the application see the emulated bus. When no print
    // server is configured, CUPS_SERVER names a socket in the work folder that nothing listens on.
    env.set = {"QP40_ROOT=" + qp40Root(),
               "HOME=" + work_ + "/home",
               "TMPDIR=" + work_,
               "XDG_STATE_HOME=" + work_ + "/state",
               "LD_PRELOAD=libumockdev-preload.so.0",
               "UMOCKDEV_DIR=" + umockdevDir_,
               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
               "CUPS_SERVER=" + (config_.cupsServer.empty() ? work_ + "/no-cupsd.sock"
                                                             : config_.cupsServer)};
    return env;
}

std::string AppRig::PrinterWebPath() const {
    // PAPPL's resource: the name with blanks as "_".
    std::string resource = "/";
    // Only blanks are replaced: "QP-40 (QP4 0012 345)" becomes "/QP-40_(QP4_0012_345)".
    for (char c : std::string(kPrinterName)) resource += c == ' ' ? '_' : c;
    return resource;
}

std::string AppRig::PrinterUri() const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print" + PrinterWebPath();
}

std::string AppRig::WebPage(const std::string& path, const char* language) {
    http_t* http = Connect();
    if (http == nullptr) return "";
    std::string body;
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_ACCEPT_LANGUAGE, language);
    if (httpGet(http, path.c_str()) == 0) {
        http_status_t status;
        // httpUpdate is repeated until the status is final. The body is then read even for an
        // error status and cleared afterwards, so an error page comes back as "".
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        char buffer[8192];
        ssize_t n;
        while ((n = httpRead2(http, buffer, sizeof buffer)) > 0) body.append(buffer, size_t(n));
        if (status != HTTP_STATUS_OK) body.clear();
    }
    httpClose(http);
    return body;
}

http_t* AppRig::Connect() {
    return httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000,
                        nullptr);
}

ipp_t* AppRig::PrinterAttributes(const std::vector<const char*>& names) {
    http_t* http = Connect();
    if (http == nullptr) return nullptr;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri().c_str());
    // With no names, no requested-attributes is sent and the server answers with its default set.
    if (!names.empty())
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(names.size()), nullptr, names.data());
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    httpClose(http);
    // An IPP error status counts as failure, the same as no response at all.
    if (response != nullptr && ippGetStatusCode(response) >= IPP_STATUS_ERROR_BAD_REQUEST) {
        ippDelete(response);
        return nullptr;
    }
    return response;
}

std::vector<std::string> AppRig::PrinterStateReasons() {
    std::vector<std::string> reasons;
    ipp_t* response = PrinterAttributes({"printer-state-reasons"});
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(a); ++i) reasons.push_back(ippGetString(a, i, nullptr));
    ippDelete(response);
    return reasons;
}

bool AppRig::WaitForPrinter(std::chrono::milliseconds timeout) {
    // Any successful Get-Printer-Attributes on the printer's URI counts as the printer being
    // served.
    return WaitFor(
        [&] {
            ipp_t* response = PrinterAttributes({"printer-state"});
            const bool found = response != nullptr;
            ippDelete(response);
            return found;
        },
        timeout);
}

int AppRig::Print(const std::string& file, const std::string& format,
                  const std::vector<std::pair<std::string, std::string>>& attributes,
                  std::string* error) {
    http_t* http = Connect();
    if (http == nullptr) {
        *error = "cannot connect";
        return -1;
    }
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "test");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 format.c_str());
    cups_option_t* options = nullptr;
    int count = 0;
    for (const auto& [name, value] : attributes)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    // The same option list is encoded twice, once for the operation group and once for the job
    // group, so each option lands in the group it belongs to.
    cupsEncodeOptions2(request, count, options, IPP_TAG_OPERATION);  // compression, job-name
    cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    // Sends the file as the document and blocks until the server answers.
    ipp_t* response = cupsDoFileRequest(http, request, "/ipp/print", file.c_str());
    httpClose(http);
    int job = -1;
    // A missing response yields an error status here, so the error branch reports it through
    // cupsLastErrorString.
    if (ippGetStatusCode(response) < IPP_STATUS_ERROR_BAD_REQUEST) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            job = ippGetInteger(a, 0);
    } else {
        *error = cupsLastErrorString();
    }
    ippDelete(response);
    return job;
}

// A request to the printer as user "test".
ipp_t* AppRig::PrinterRequest(ipp_op_t operation) const {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "test");
    return request;
}

// Sends the request (and frees it); true when it succeeded.
bool AppRig::Succeeds(ipp_t* request) {
    http_t* http = Connect();
    if (http == nullptr) {
        ippDelete(request);
        return false;
    }
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    httpClose(http);
    const bool ok = response != nullptr && ippGetStatusCode(response) < IPP_STATUS_ERROR_BAD_REQUEST;
    ippDelete(response);
    return ok;
}

bool AppRig::SetPrinterDefaults(const std::vector<std::pair<std::string, std::string>>& defaults) {
    ipp_t* request = PrinterRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    for (const auto& [name, value] : defaults) {
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        // "300" becomes the integer 300. "6x4" stops strtol at 'x' and is sent as a keyword, and
        // so is an empty value.
        if (!value.empty() && *end == '\0')
            ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, name.c_str(), int(number));
        else
            ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, name.c_str(), nullptr, value.c_str());
    }
    return Succeeds(request);
}

bool AppRig::CancelJob(int job) {
    ipp_t* request = PrinterRequest(IPP_OP_CANCEL_JOB);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    return Succeeds(request);
}

// Returns 0 on time-out, because state is set only inside the poll.
int AppRig::WaitForJob(int job, std::chrono::milliseconds timeout) {
    int state = 0;
    WaitFor(
        [&] {
            http_t* http = Connect();
            if (http == nullptr) return false;
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                         PrinterUri().c_str());
            ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
            ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
            httpClose(http);
            int now = 0;
            if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
                now = ippGetInteger(a, 0);
            ippDelete(response);
            // Only the ended states (7 canceled, 8 aborted, 9 completed) stop the wait. Pending,
            // processing or held jobs, and failed requests, keep it polling.
            if (now >= IPP_JSTATE_CANCELED) state = now;
            return state != 0;
        },
        timeout);
    return state;
}

bool AppRig::ControlPrinter(const std::string& lines) {
    // The control file is written before the SIGHUP, so the emulator finds the new lines when
    // signalled. The result is false when the write fails, the pid is not positive, or kill fails.
    return WriteTextFile(work_ + "/control", lines) && emulator_.pid() > 0 &&
           kill(emulator_.pid(), SIGHUP) == 0;
}

int AppRig::Stop(std::chrono::seconds grace) {
    // PAPPL waits up to a minute for running jobs after SIGTERM; a test is done with them.
    const int status = app_.Stop(SIGTERM, grace);
    // The emulator gets a fixed 20 s whatever grace was given. Only the application's status is
    // returned.
    emulator_.Stop(SIGTERM, std::chrono::seconds(20));
    return status;
}

}  // namespace qp40::testing
