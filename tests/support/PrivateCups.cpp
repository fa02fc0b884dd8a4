/*
 * Sets up and drives a cupsd that runs as root inside a temporary tree. It also has small helpers
 * for files, ports and job-state names. Start calls Build once to lay out the tree, link the
 * system's CUPS programs, and install the filter, the backend wrapper, the PPD and an optional ICC
 * profile. It then repeats Configure (a fresh port and the config files) and Launch (check, start,
 * wait for an IPP answer) up to three times. Once it is running, queues are added with lpadmin and
 * jobs are sent with lp, both with CUPS_SERVER pointed at this scheduler. Job and printer states
 * are read over IPP on the loopback port. Stop ends cupsd and removes the tree unless it is kept.
 */
#include "PrivateCups.h"

#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Paths.h"

namespace qp40::testing {
namespace {

namespace fs = std::filesystem;

// These system locations are what the private tree links to or, for an installed driver, uses
// directly.
constexpr const char* kSystemServerBin = "/usr/lib/cups";
constexpr const char* kSystemDataDir = "/usr/share/cups";
constexpr const char* kCupsd = "/usr/sbin/cupsd";


// The explicit chmod sets the exact mode whatever the umask is, which matters for the sticky 01777
// folders.
bool MakeDir(const std::string& path, unsigned mode) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return !ec && chmod(path.c_str(), mode) == 0;
}

// Copies a program into the tree, owned by us (root under cupsd) and not
// writable by group or others: cupsd refuses to run anything else.
bool InstallProgram(const std::string& from, const std::string& to, unsigned mode) {
    std::error_code ec;
    // Any existing copy is overwritten, so building into a reused path replaces the old program.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec && chmod(to.c_str(), mode) == 0;
}

// Links every entry of a system folder into ours, except the names given.
bool LinkEntries(const std::string& from, const std::string& to,
                 const std::vector<std::string>& except) {
    std::error_code ec;
    // If the folder cannot be read, ec is set, the loop runs zero times and the final check
    // returns false.
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        std::string name = entry.path().filename().string();
        bool skip = false;
        // Linear search: the except lists passed in hold one or two names.
        for (const std::string& e : except) skip = skip || e == name;
        if (skip) continue;
        fs::create_symlink(entry.path(), fs::path(to) / name, ec);
        if (ec) return false;
    }
    return !ec;
}

// Quotes a value for a single-quoted sh string.
std::string ShellQuote(const std::string& s) {
    // Each quote is closed, escaped and reopened. For example, it's becomes 'it'\''s', and sh
    // reads that back as the original text.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string CupsFilesConf(const std::string& t, bool installed) {
    // For an installed driver, DataDir is the system's own data folder, so the system's model
    // folder and PPDs are used. Otherwise the tree's data folder holds the linked system data plus
    // our model.
    const std::string data = installed ? std::string(kSystemDataDir) : t + "/data";
    std::ostringstream o;
    o << "# Private cupsd for the QP-40 integration tests.\n"
      << "ServerRoot " << t << "/etc/cups\n"
      << "ServerBin " << t << "/serverbin\n"
      << "DataDir " << data << "\n"
      << "DocumentRoot " << data << "/doc-root\n"
      << "RequestRoot " << t << "/spool\n"
      << "TempDir " << t << "/spool/tmp\n"
      << "CacheDir " << t << "/cache\n"
      << "StateDir " << t << "/state\n"
      << "ErrorLog " << t << "/log/error_log\n"
      << "AccessLog " << t << "/log/access_log\n"
      << "PageLog " << t << "/log/page_log\n"
      << "LogFilePerm 0644\n"
      << "User lp\n"
      << "Group lp\n"
      << "SystemGroup root\n"
      << "FileDevice No\n";
    // QP40_ROOT is set only for the built driver. It points the driver's cache folder and ICC
    // profile lookup into the tree's root folder.
    if (!installed) o << "SetEnv QP40_ROOT " << t << "/root\n";
    return o.str();
}

// Nothing but the test is meant to reach it: it listens on loopback only, with no browsing and no
// encryption. ErrorPolicy abort-job makes a failed backend end the job (aborted) instead of
// stopping the queue.
std::string CupsdConf(int port) {
    std::ostringstream o;
    o << "# Loopback only, no sharing, no authentication: nothing but the test talks to it.\n"
      << "Listen 127.0.0.1:" << port << "\n"
      << "LogLevel debug\n"
      << "MaxLogSize 0\n"
      << "ErrorPolicy abort-job\n"
      << "Browsing No\n"
      << "BrowseLocalProtocols none\n"
      << "WebInterface No\n"
      << "DefaultEncryption Never\n"
      << "DefaultAuthType None\n"
      << "PreserveJobHistory Yes\n"
      // Every job stays known: a long campaign runs past the default 500.
      << "MaxJobs 0\n"
      << "PreserveJobFiles No\n"
      << "JobKillDelay 5\n"
      << "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
      << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    return o.str();
}

// cupsd drops LD_* variables from a backend's environment, so the preload
// of the emulated USB bus is set by this wrapper, which then runs the real
// backend. The testbed directory is read from the emulator's file each time.
std::string BackendWrapper(const std::string& realBackend, const std::string& envFile,
                           const std::string& captureDir, const std::string& cacheFolder) {
    std::ostringstream o;
    o << "#!/bin/sh\n"
      << "# Runs qelbackend against the emulated QP-40.\n";
    if (!envFile.empty()) {
        // The first UMOCKDEV_DIR= line of the env file is used. If there is none, the backend runs
        // with no preload and so does not see the emulated bus.
        o << "dir=$(sed -n 's/^UMOCKDEV_DIR=//p' " << ShellQuote(envFile) << " | head -n 1)\n"
          << "if [ -n \"$dir\" ]; then\n"
          << "  UMOCKDEV_DIR=$dir\n"
          << "  LD_PRELOAD=libumockdev-preload.so.0\n"
          << "  export UMOCKDEV_DIR LD_PRELOAD\n"
          << "fi\n";
    }
    // With verify_asan_link_order=0, an ASan-built backend still starts even though the umockdev
    // library is preloaded ahead of the ASan runtime. Leak reports are off.
    o << "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0\n"
      << "export ASAN_OPTIONS\n";
    if (!captureDir.empty()) {
        // A job run reading standard input (five arguments, numeric job id):
        // keep a copy of the stream on its way to the backend, and of the
        // job's information file, which the backend removes when it is done.
        std::string cap = ShellQuote(captureDir);
        // For example, "42" passes: tr deletes every digit and leaves nothing. Any other call
        // shape skips the capture, including a run with a file argument (six arguments) or one
        // with no arguments.
        o << "if [ $# -eq 5 ] && [ -n \"$1\" ] && [ -z \"$(printf %s \"$1\" | tr -d 0-9)\" ]; "
             "then\n"
          << "  jf=" << ShellQuote(cacheFolder) << "/Print_$1.log\n"
          << "  ( i=0; while [ $i -lt 1200 ]; do\n"
          << "      if [ -s \"$jf\" ]; then cp \"$jf\" " << cap << "/; exit 0; fi\n"
          << "      sleep 0.1; i=$((i + 1)); done ) &\n"
          << "  poller=$!\n"
          << "  tee " << cap << "/stream-\"$1\".bin | " << ShellQuote(realBackend) << " \"$@\"\n"
          << "  status=$?\n"
          << "  kill $poller 2>/dev/null\n"
          << "  exit $status\n"
          << "fi\n";
    }
    // Any call that is not captured replaces the shell with the backend itself.
    o << "exec " << ShellQuote(realBackend) << " \"$@\"\n";
    return o.str();
}

}  // namespace

// A port that was free a moment ago: bind to port 0 and let the kernel pick.
int FreeLoopbackPort() {
    // It returns 0 if the socket or bind fails. The port is released again on close, so cupsd can
    // lose it to another process; that is why Start retries.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

const char* JobStateName(JobState state) {
    switch (state) {
        case JobState::kPending:
            return "pending";
        case JobState::kHeld:
            return "held";
        case JobState::kProcessing:
            return "processing";
        case JobState::kStopped:
            return "processing-stopped";
        case JobState::kCanceled:
            return "canceled";
        case JobState::kAborted:
            return "aborted";
        case JobState::kCompleted:
            return "completed";
        default:
            return "unknown";
    }
}

bool WriteTextFile(const std::string& path, const std::string& text, unsigned mode) {
    // The file is replaced or created, and the mode is set after writing. A write or close error
    // returns false before chmod is tried.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return out.good() && chmod(path.c_str(), mode) == 0;
}

// A file that is missing or unreadable gives an empty string.
std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::unique_ptr<PrivateCups> PrivateCups::Start(const CupsPrograms& programs, std::string* error) {
    std::unique_ptr<PrivateCups> cups(new PrivateCups());
    // QP40_KEEP_TREE=1 keeps the tree (logs, spool, received data) for a post-mortem.
    cups->keepTree_ = programs.keepTree || std::getenv("QP40_KEEP_TREE") != nullptr;
    cups->ppdModelName_ = programs.ppdModelName;
    cups->installed_ = programs.installed;
    cups->cupsdLines_ = programs.cupsdLines;
    cups->cupsFilesLines_ = programs.cupsFilesLines;
    bool built = cups->Build(programs, error);
    bool started = false;
    // The port was free when chosen; should another process take it before
    // cupsd binds it, cupsd ends at once and the next port is tried.
    for (int attempt = 0; built && !started && attempt < 3; ++attempt) {
        if (!cups->Configure(error)) break;
        started = cups->Launch(error);
        if (!started && cups->cupsd_.Running()) break;  // alive but silent: no retry
    }
    if (!started) {
        // Keep the tree of a failed start for the post-mortem.
        cups->keepTree_ = true;
        if (error != nullptr) *error += " (tree kept at " + cups->tree_ + ")";
        // Stop ends any cupsd that was started but keeps the tree, because keepTree_ was just set.
        cups->Stop();
        return nullptr;
    }
    return cups;
}

PrivateCups::~PrivateCups() {
    Stop();
}

std::string PrivateCups::cacheFolder() const {
    // The installed driver uses its absolute cache path. The built one finds the same relative
    // path under qp40Root(), which matches the QP40_ROOT that CupsFilesConf sets.
    if (installed_) return std::string(qp40::paths::kCacheFolder);
    return qp40Root() + std::string(qp40::paths::kCacheFolder);
}

// The tree: etc/cups (configuration), serverbin (filters, backends, helper
// programs), data (DataDir, with our model folder), spool, cache, state,
// log, and root (QP40_ROOT of the driver: cache folder, ICC profile).
// Filters run as lp, so every folder on their way is traversable by others.
bool PrivateCups::Build(const CupsPrograms& p, std::string* error) {
    // cupsd must start as root: it runs filters as lp and the backend as root.
    if (geteuid() != 0) {
        *error = "the private cupsd needs root (filters run as lp, the backend as root)";
        return false;
    }
    std::string templ = p.treeParent + "/qp40-cups-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        *error = "cannot create the private tree under " + p.treeParent;
        return false;
    }
    tree_ = templ;
    const std::string& t = tree_;
    std::string cache = cacheFolder();
    // The spool tmp folder and the cache are 01777, writable by all but sticky, so the lp filters
    // and the root backend can both create files there. The cache's parent is made traversable
    // too.
    bool ok = chmod(t.c_str(), 0755) == 0 && MakeDir(t + "/etc/cups/ppd", 0755) &&
              MakeDir(t + "/etc/cups/ssl", 0700) && MakeDir(t + "/serverbin/filter", 0755) &&
              MakeDir(t + "/serverbin/backend", 0755) && MakeDir(t + "/data/model", 0755) &&
              MakeDir(t + "/spool/tmp", 01777) && MakeDir(t + "/cache", 0755) &&
              MakeDir(t + "/state/certs", 0711) && MakeDir(t + "/log", 0755) &&
              MakeDir(t + "/programs", 0755) && MakeDir(t + "/root", 0755) &&
              (p.installed || (MakeDir(cache, 01777) && chmod((cache + "/..").c_str(), 0755) == 0));
    if (!ok) {
        *error = "cannot lay out the private tree " + t;
        return false;
    }
    // ServerBin: the system's helper programs and filters (imagetoraster,
    // pdftopdf, gstoraster, cups-exec, ...) plus ours.
    for (const char* sub : {"daemon", "cgi-bin", "monitor", "notifier", "driver"}) {
        std::error_code ec;
        std::string from = std::string(kSystemServerBin) + "/" + sub;
        // The helper folders that exist are linked; a missing one is skipped, and a link failure
        // is ignored.
        if (fs::exists(from, ec)) fs::create_symlink(from, t + "/serverbin/" + sub, ec);
    }
    for (const std::string& name : p.systemBackends) {
        std::error_code ec;
        // Only the link itself is checked; a backend name with no system file still gives a
        // dangling link, not an error.
        fs::create_symlink(std::string(kSystemServerBin) + "/backend/" + name,
                           t + "/serverbin/backend/" + name, ec);
        if (ec) {
            *error = "cannot link the system's backend " + name;
            return false;
        }
    }
    // The installed path returns before anything is linked, so the serverbin filter folder is
    // still empty for BuildInstalled to replace.
    if (p.installed) return BuildInstalled(p, error);
    // Our two filter names are left out so the installed copies below are not shadowed by a system
    // link of the same name. The system's model folder is left out so the tree's own data/model
    // holds only our PPD.
    if (!LinkEntries(std::string(kSystemServerBin) + "/filter", t + "/serverbin/filter",
                     {"rastertoqp40", "imagetoqp40"}) ||
        !LinkEntries(kSystemDataDir, t + "/data", {"model"})) {
        *error = "cannot link the system's CUPS programs and data";
        return false;
    }
    if (!InstallProgram(p.filter, t + "/serverbin/filter/rastertoqp40", 0755) ||
        !InstallProgram(p.backend, t + "/programs/qelbackend", 0755)) {
        *error = "cannot install the filter " + p.filter + " or the backend " + p.backend;
        return false;
    }
    // The MIME types file is copied into the tree's configuration only when a path is given.
    if (!InstallProgram(p.photoFilter, t + "/serverbin/filter/imagetoqp40", 0755) ||
        (!p.photoTypes.empty() &&
         !WriteTextFile(t + "/etc/cups/qp40-photo.types", ReadTextFile(p.photoTypes), 0644))) {
        *error = "cannot install the photo filter " + p.photoFilter;
        return false;
    }
    // Mode 0700: cupsd runs the backend as root, as it must to reach USB.
    if (!WriteTextFile(t + "/serverbin/backend/qelbackend",
                       BackendWrapper(t + "/programs/qelbackend", p.umockdevEnvFile, p.captureDir,
                                      cacheFolder()),
                       0700)) {
        *error = "cannot write the backend wrapper";
        return false;
    }
    // ppdModelName may contain subfolders, so its parent folders are created first. The same name
    // is what AddQueue passes to lpadmin -m.
    std::string model = t + "/data/model/" + p.ppdModelName;
    std::error_code ec;
    fs::create_directories(fs::path(model).parent_path(), ec);
    fs::copy_file(p.ppd, model, fs::copy_options::overwrite_existing, ec);
    if (ec || chmod(model.c_str(), 0644) != 0) {
        *error = "cannot install the PPD " + p.ppd;
        return false;
    }
    if (!p.iccProfile.empty()) {
        std::string icc = qp40Root() + std::string(qp40::paths::kIccProfile);
        fs::create_directories(fs::path(icc).parent_path(), ec);
        fs::copy_file(p.iccProfile, icc, fs::copy_options::overwrite_existing, ec);
        if (ec || chmod(icc.c_str(), 0644) != 0) {
            *error = "cannot install the ICC profile " + p.iccProfile;
            return false;
        }
        // Each folder between the profile and qp40Root() becomes 0755 so the lp filters can reach
        // the file. For example, root/a/b/p.icc chmods root/a/b and then root/a, and stops at
        // root, whose path is not longer than qp40Root().
        for (fs::path d = fs::path(icc).parent_path(); d.string().size() > qp40Root().size();
             d = d.parent_path())
            chmod(d.c_str(), 0755);
    }
    return true;
}

// The installed driver: the system's filter folder as it is, and the
// installed backend behind the wrapper that puts it on the emulated bus.
bool PrivateCups::BuildInstalled(const CupsPrograms& p, std::string* error) {
    const std::string& t = tree_;
    std::error_code ec;
    // The empty filter folder made by Build is swapped for a link to the system's, so cupsd runs
    // the installed filters as they are.
    fs::remove(t + "/serverbin/filter", ec);
    fs::create_symlink(std::string(kSystemServerBin) + "/filter", t + "/serverbin/filter", ec);
    if (ec ||
        !WriteTextFile(t + "/serverbin/backend/qelbackend",
                       BackendWrapper(p.backend, p.umockdevEnvFile, p.captureDir, cacheFolder()),
                       0700)) {
        *error = "cannot set up the installed filter folder or the backend wrapper";
        return false;
    }
    return true;
}

// A fresh loopback port and the configuration that listens on it.
bool PrivateCups::Configure(std::string* error) {
    const std::string& t = tree_;
    // Port 0 means no port could be found. It is checked together with the file writes, so a
    // failed pick aborts the attempt.
    port_ = FreeLoopbackPort();
    std::string files = CupsFilesConf(t, installed_), cupsd = CupsdConf(port_);
    // Extra lines go after the defaults, so for directives where the last setting wins they can
    // override ours.
    for (const std::string& line : cupsFilesLines_) files += line + "\n";
    for (const std::string& line : cupsdLines_) cupsd += line + "\n";
    if (port_ == 0 || !WriteTextFile(t + "/etc/cups/cups-files.conf", files) ||
        !WriteTextFile(t + "/etc/cups/cupsd.conf", cupsd)) {
        *error = "cannot write the cupsd configuration";
        return false;
    }
    return true;
}

bool PrivateCups::Launch(std::string* error) {
    const std::string& t = tree_;
    ChildEnv env{true, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"}};
    std::vector<std::string> conf = {"-c", t + "/etc/cups/cupsd.conf", "-s",
                                     t + "/etc/cups/cups-files.conf"};
    // cupsd -t only checks the configuration. A bad config fails here with cupsd's message instead
    // of as a silent exit.
    std::vector<std::string> check = {kCupsd, "-t"};
    check.insert(check.end(), conf.begin(), conf.end());
    std::string out;
    if (RunProgram(check, env, &out) != 0) {
        *error = "cupsd -t rejects the configuration: " + out;
        return false;
    }
    // -f keeps cupsd in the foreground so that the Child tracks the scheduler process itself.
    std::vector<std::string> run = {kCupsd, "-f"};
    run.insert(run.end(), conf.begin(), conf.end());
    if (!cupsd_.Start(run, env, t + "/log/cupsd.out")) {
        *error = "cupsd did not start: " + ReadTextFile(t + "/log/cupsd.out") + ErrorLogTail();
        return false;
    }
    // Ready when the scheduler answers on its port.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!cupsd_.Running()) break;
        http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                    1000, nullptr);
        if (http != nullptr) {
            ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
            ipp_t* response = cupsDoRequest(http, request, "/");
            ippDelete(response);
            // Success or client-error-not-found (no default printer yet) both show that the
            // scheduler is serving IPP. Connection and server errors lie above that and count as
            // not ready.
            bool answered = cupsLastError() <= IPP_STATUS_ERROR_NOT_FOUND;
            httpClose(http);
            if (answered) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    *error = "cupsd does not answer on port " + std::to_string(port_) + ": " + ErrorLogTail();
    return false;
}

void PrivateCups::Stop() {
    cupsd_.Stop();
    if (!tree_.empty() && !keepTree_) {
        std::error_code ec;
        fs::remove_all(tree_, ec);
        tree_.clear();
    }
}

ChildEnv PrivateCups::ClientEnv() const {
    return ChildEnv{false, {"CUPS_SERVER=" + server(), "CUPS_ENCRYPTION=Never", "LANG=C"}};
}

bool PrivateCups::AddQueue(const std::string& name, const std::string& description,
                           const std::string& uri, std::string* error) {
    // -E enables the queue and makes it accept jobs. The PPD is chosen by the model name installed
    // in Build.
    std::string out;
    int rc = RunProgram({std::string(qp40::paths::kLpadmin), "-p", name, "-E", "-D", description,
                         "-m", ppdModelName_, "-v", uri, "-o", "printer-is-shared=false"},
                        ClientEnv(), &out);
    if (rc != 0) {
        *error = "lpadmin failed (" + std::to_string(rc) + "): " + out + ErrorLogTail();
        return false;
    }
    return true;
}

bool PrivateCups::AddDriverlessQueue(const std::string& name, const std::string& uri,
                                     std::string* error) {
    std::string out;
    // The "everywhere" model makes cupsd query the printer at uri over IPP and make the PPD from
    // its answer.
    const int rc = RunProgram({std::string(qp40::paths::kLpadmin), "-p", name, "-E", "-m",
                               "everywhere", "-v", uri, "-o", "printer-is-shared=false"},
                              ClientEnv(), &out);
    if (rc != 0) *error = "lpadmin failed (" + std::to_string(rc) + "): " + out + ErrorLogTail();
    return rc == 0;
}

bool PrivateCups::SetQueueDefault(const std::string& queue, const std::string& name,
                                  const std::string& value, std::string* error) {
    std::string out;
    // For example, queue Q, name "print-quality" and value "5" run lpadmin -p Q -o
    // print-quality-default=5.
    int rc = RunProgram(
        {std::string(qp40::paths::kLpadmin), "-p", queue, "-o", name + "-default=" + value},
        ClientEnv(), &out);
    if (rc != 0) *error = "lpadmin failed (" + std::to_string(rc) + "): " + out;
    return rc == 0;
}

int PrivateCups::Print(const std::string& queue, const std::string& file,
                       const std::vector<std::pair<std::string, std::string>>& options,
                       std::string* error) {
    std::string lp = FindProgram("lp");
    std::vector<std::string> argv = {lp.empty() ? "/usr/bin/lp" : lp, "-d", queue};
    for (const auto& [name, value] : options) {
        argv.push_back("-o");
        // An empty value passes the name alone, as a bare option. For example, {"PageSize",
        // "153x102mm"} becomes -o PageSize=153x102mm.
        argv.push_back(value.empty() ? name : name + "=" + value);
    }
    argv.push_back(file);
    std::string out;
    int rc = RunProgram(argv, ClientEnv(), &out);
    // "request id is QUEUE-42 (1 file(s))"
    size_t at = out.find("request id is " + queue + "-");
    if (rc != 0 || at == std::string::npos) {
        *error = "lp failed (" + std::to_string(rc) + "): " + out;
        return -1;
    }
    // 15 is the length of "request id is " (14) plus the dash. For queue Q and "request id is Q-42
    // (1 file(s))", at is 0, the offset is 16, and atoi reads 42.
    return std::atoi(out.c_str() + at + 15 + queue.size());
}

JobState PrivateCups::GetJobState(int job) {
    // A new connection per call with a 5 s timeout, so a call also works after cupsd has been
    // restarted.
    http_t* http =
        httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return JobState::kUnknown;
    // The one job's attributes: Get-Jobs answers at most 500 jobs.
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
    // cupsDoRequest frees the request. A missing response or attribute leaves kUnknown.
    ipp_t* response = cupsDoRequest(http, request, "/");
    JobState state = JobState::kUnknown;
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        state = static_cast<JobState>(ippGetInteger(a, 0));
    ippDelete(response);
    httpClose(http);
    return state;
}

std::vector<std::string> PrivateCups::PrinterStateReasons(const std::string& queue) {
    std::vector<std::string> reasons;
    http_t* http =
        httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return reasons;
    char uri[HTTP_MAX_URI];
    // The queue name is percent-encoded as needed inside the printer URI.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state-reasons");
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(a); ++i) reasons.push_back(ippGetString(a, i, nullptr));
    ippDelete(response);
    httpClose(http);
    return reasons;
}

void PrivateCups::CancelJob(int job) {
    http_t* http =
        httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return;
    // Purge is 0, so the job is canceled but stays in the history.
    cupsCancelJob2(http, nullptr, job, 0);
    httpClose(http);
}

JobState PrivateCups::WaitForJob(int job, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    JobState state = JobState::kUnknown;
    while (std::chrono::steady_clock::now() < deadline) {
        state = GetJobState(job);
        if (state == JobState::kCompleted || state == JobState::kCanceled ||
            state == JobState::kAborted)
            return state;
        // A stopped job cannot finish on its own, so waiting ends early.
        if (state == JobState::kStopped) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Reached on timeout or a stopped job. The job is canceled so it does not occupy the queue for
    // later jobs. The last state seen is returned, which is kUnknown if the timeout ran out before
    // the first poll.
    CancelJob(job);
    return state;
}

std::string PrivateCups::ErrorLogTail(size_t bytes) const {
    std::string log = ReadTextFile(errorLogPath());
    // Only the last `bytes` bytes are kept, marked with a leading "...". A missing log gives just
    // the header.
    if (log.size() > bytes) log = "..." + log.substr(log.size() - bytes);
    return "\n--- cupsd error_log ---\n" + log;
}

}  // namespace qp40::testing
