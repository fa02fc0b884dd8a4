// Uninstall-QP40 against a package tree under QP40_ROOT: the built helper
// started as the socket unit would, the systemd path through a real listening
// socket, the Debian package's files left alone, and whom and what it asks.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CupsDestinations.h"
#include "Paths.h"
#include "Process.h"
#include "UninstallHelper.h"
#include "UninstallTool.h"

namespace qp40::uninstall {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Argv = std::vector<std::string>;

constexpr uid_t kNobody = 65534;

// Everything a cmake --install puts in place, as installed paths.
const std::vector<std::string_view> kPackageFiles = {
    paths::kCupsBackend,         paths::kIccProfile,           paths::kPpdFile,
    paths::kCupsModelLink,       paths::kCupsFilter,           paths::kStatusUtility,
    paths::kStatusInfo,          paths::kStatusDaemon,         paths::kDaemonUnit,
    paths::kUninstallSocketUnit, paths::kUninstallServiceUnit, paths::kTmpfilesConf,
    paths::kUninstallTool,       paths::kIccCacheTool,         paths::kIccCacheUnit,
    paths::kPrinterApp,          paths::kPrinterAppUnit,
};

const std::string kQp40Uri = "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345";

void WriteFile(const std::string& path, const std::string& text = "x", unsigned mode = 0644) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh temporary tree named in QP40_ROOT and a private dpkg database named in
// DPKG_ADMINDIR; out_ and err_ catch the tool's output, runner_ records the commands it runs, and
// destinations_ supplies the print queues it sees.
class UninstallToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so root_ must hold the pattern in a
        // writable buffer before the call.
        root_ = "/tmp/qp40-tool-XXXXXX";
        ASSERT_NE(mkdtemp(root_.data()), nullptr);
        setenv("QP40_ROOT", root_.c_str(), 1);
        // The log sits beside the tree rather than inside it, so FilesLeft and Everything never
        // count it.
        systemctlLog_ = root_ + "-systemctl.log";
        // dpkg-query asks a database of the test's own, empty until a test
        // installs the package into it; the machine's is never read.
        dpkgDb_ = root_ + "-dpkg";
        // The two folders and the empty status file make an empty database: no package is recorded
        // until DpkgInstalls appends one.
        fs::create_directories(dpkgDb_ + "/info");
        fs::create_directories(dpkgDb_ + "/updates");
        WriteFile(dpkgDb_ + "/status", "");
        setenv("DPKG_ADMINDIR", dpkgDb_.c_str(), 1);
    }
    // QP40_ROOT and DPKG_ADMINDIR are unset first, so no later code resolves paths into folders
    // that are about to be deleted.
    void TearDown() override {
        unsetenv("QP40_ROOT");
        unsetenv("DPKG_ADMINDIR");
        fs::remove_all(dpkgDb_);
        fs::remove_all(root_);
        fs::remove(systemctlLog_);
    }

    // With QP40_ROOT set, an installed path such as paths::kSystemctl maps to its copy under
    // root_; FilesLeft compares against the unresolved paths for that reason.
    std::string At(std::string_view installed) const { return paths::Resolve(installed); }

    // The installed package with the built helper in its place, the runtime
    // folder as systemd-tmpfiles makes it with an information file and a
    // marker, and a systemctl that only logs what it is asked.
    void Populate() {
        // Each package file gets the text "x" and mode 0644.
        for (std::string_view file : kPackageFiles) WriteFile(At(file));
        // overwrite_existing lets Populate run twice in one test while the helper is still in
        // place.
        fs::copy_file(QP40_UNINSTALL_PROGRAM, At(paths::kUninstallHelper),
                      fs::copy_options::overwrite_existing);
        // A log and an empty _UTIL marker give the runtime folder content, so its removal shows in
        // the results.
        WriteFile(paths::CacheFolder() + "/QP-40_QP4%200012%20345.log");
        WriteFile(paths::CacheFolder() + "/QP-40_QP4%200012%20345_UTIL", "");
        // This systemctl appends each call's arguments as one line to systemctlLog_; commands the
        // helper runs through the real process start land here, while runner_ sees only the tool's
        // own calls.
        WriteFile(At(paths::kSystemctl), "#!/bin/sh\necho \"$@\" >> " + systemctlLog_ + "\n", 0755);
    }

    // Every file left in the tree (folders aside), relative to it.
    std::set<std::string> FilesLeft() const {
        // The result keeps the leading slash after cutting root_, so entries compare directly with
        // installed paths.
        std::set<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            // is_directory follows links, so a link to a folder also passes this test and is kept;
            // only real folders are skipped.
            if (!e.is_directory() || e.is_symlink())
                left.insert(e.path().string().substr(root_.size()));
        }
        return left;
    }

    // Every entry in the tree, folders too.
    std::set<std::string> Everything() const {
        std::set<std::string> all;
        // The iterator does not enter linked folders, so a link is listed once and its target is
        // never walked.
        for (const auto& e : fs::recursive_directory_iterator(root_))
            all.insert(e.path().string().substr(root_.size()));
        return all;
    }

    // Both buffers are cleared so each check sees only this run; input becomes the tool's standard
    // input for its question, and an empty string means end of input.
    int Run(const ToolOptions& options, const std::string& input = "") {
        std::istringstream in(input);
        out_.str("");
        err_.str("");
        return RunUninstallTool(options, in, out_, err_, runner_, destinations_);
    }

    // Records `package` as installed, owning `files`, in the test's dpkg database.
    void DpkgInstalls(const std::string& package, const std::vector<std::string>& files) {
        // Each stanza ends with a blank line, so several packages can be appended one after
        // another.
        std::ofstream(dpkgDb_ + "/status", std::ios::app)
            << "Package: " << package << "\nStatus: install ok installed\nVersion: 1.0.0\n"
            << "Architecture: amd64\nMaintainer: M <m@example.org>\nDescription: d\n\n";
        // Each owned path goes on its own line; only an exact match of a driver path makes the
        // package the owner, as the ".old" case below shows.
        std::ofstream list(dpkgDb_ + "/info/" + package + ".list");
        list << "/.\n/usr\n";
        for (const std::string& file : files) list << file << "\n";
    }

    std::string root_;
    std::string systemctlLog_;
    std::string dpkgDb_;
    std::ostringstream out_, err_;
    platform::RecordingRunner runner_;
    platform::MemoryDestinations destinations_;
};

// ok says whether ParseToolArgs accepts the list; yes and help are checked only when it does.
// "--yes --help" sets both, while a bare "yes", an unknown "--force" and "--yes=1" are refused.
TEST(ToolArgs, OptionsAndRefusals) {
    struct Case {
        Argv args;
        bool ok, yes, help;
    };
    for (const Case& c :
         {Case{{}, true, false, false}, Case{{"--yes"}, true, true, false},
          Case{{"-y"}, true, true, false}, Case{{"--help"}, true, false, true},
          Case{{"--yes", "--help"}, true, true, true}, Case{{"yes"}, false, false, false},
          Case{{"--force"}, false, false, false}, Case{{"--yes=1"}, false, false, false}}) {
        ToolOptions options;
        EXPECT_EQ(ParseToolArgs(c.args, &options), c.ok) << ::testing::PrintToString(c.args);
        if (c.ok) {
            EXPECT_EQ(options.yes, c.yes);
            EXPECT_EQ(options.help, c.help);
        }
    }
}

// An empty serial still counts, but a missing "?serial=", the model QP-40W, another model or
// another scheme does not.
TEST(QueueUri, OnlyQp40QueuesOfTheBackend) {
    struct Case {
        std::string uri;
        bool qp40;
    };
    for (const Case& c :
         {Case{kQp40Uri, true}, Case{"qelbackend://MORVANE%20SYSTEMS/QP-40?serial=", true},
          Case{"qelbackend://MORVANE%20SYSTEMS/QP-40W?serial=1", false},
          Case{"qelbackend://MORVANE%20SYSTEMS/RZ-07?serial=1", false},
          Case{"qelbackend://MORVANE%20SYSTEMS/QP-40", false},
          Case{"usb://MORVANE%20SYSTEMS/QP-40?serial=1", false}, Case{"", false}}) {
        EXPECT_EQ(IsQp40QueueUri(c.uri), c.qp40) << c.uri;
    }
}

// Queue names are handed to lpadmin as one argument each, whatever they hold.
TEST(Queues, DeletesOnlyQp40QueuesAndReportsWhatWentAway) {
    // Two QP-40 queues that delete, one that fails, and three that are not QP-40 queues, one of
    // them without a URI.
    platform::MemoryDestinations destinations;
    destinations.Set({{"MORVANE_SYSTEMS_QP_40", "QP-40", kQp40Uri, true},
                      {"office", "Laser", "ipp://192.0.2.1/ipp/print", true},
                      {"qp40w", "QP-40W", "qelbackend://MORVANE%20SYSTEMS/QP-40W?serial=9", true},
                      {"no-uri", "", "", false},
                      {"odd;$(name)", "QP-40", kQp40Uri + "2", true},
                      {"stuck", "QP-40", kQp40Uri + "3", true}});
    platform::RecordingRunner runner;
    // lpadmin fails only for "stuck", so that queue is tried but left out of the result, which
    // lists only queues whose lpadmin call returned 0.
    runner.OnRun([](const Argv& argv) { return argv.back() == "stuck" ? 1 : 0; });
    EXPECT_THAT(DeleteQp40Queues(destinations, runner),
                ElementsAre("MORVANE_SYSTEMS_QP_40", "odd;$(name)"));
    // Calls follow the destination order, and the name with shell characters arrives unchanged as
    // a single argument.
    EXPECT_THAT(runner.Calls(),
                ElementsAre(Argv{"/usr/sbin/lpadmin", "-x", "MORVANE_SYSTEMS_QP_40"},
                            Argv{"/usr/sbin/lpadmin", "-x", "odd;$(name)"},
                            Argv{"/usr/sbin/lpadmin", "-x", "stuck"}));

    // No print server: nothing to delete, nothing run.
    platform::RecordingRunner quiet;
    // Fail(true) makes the queue listing fail, so no queue is found and no lpadmin call is made.
    destinations.Fail(true);
    EXPECT_TRUE(DeleteQp40Queues(destinations, quiet).empty());
    EXPECT_TRUE(quiet.Calls().empty());
}

// The real dpkg-query on a database of the test's own.
TEST_F(UninstallToolTest, DebianOwnerWhenDpkgOwnsAProgramOfTheDriver) {
    // With the empty database from SetUp there is no owner.
    EXPECT_EQ(DebianOwner(), "");
    DpkgInstalls("cups-filters", {"/usr/lib/cups/filter/rastertopdf"});
    // A path that only starts like one of ours is another file.
    DpkgInstalls("other", {std::string(paths::kStatusDaemon) + ".old"});
    EXPECT_EQ(DebianOwner(), "");
    DpkgInstalls("printer-driver-morvane-qp40", {std::string(paths::kStatusDaemon)});
    EXPECT_EQ(DebianOwner(), "printer-driver-morvane-qp40");
}

TEST_F(UninstallToolTest, WithoutSystemdTheHelperRemovesEverythingAsTheSocketUnitWould) {
    Populate();
    destinations_.Set({{"MORVANE_SYSTEMS_QP_40", "QP-40", kQp40Uri, true},
                       {"office", "Laser", "ipp://192.0.2.1/ipp/print", true}});
    // No run folder was created under the tree, so SystemdRuns is false and this test runs the
    // path without systemd.
    ASSERT_FALSE(SystemdRuns());

    // ToolOptions{true, false} means yes and no help, so no question is asked.
    EXPECT_EQ(Run(ToolOptions{true, false}), 0) << err_.str();
    EXPECT_THAT(out_.str(), HasSubstr("Deleted the print queue MORVANE_SYSTEMS_QP_40\n"));
    EXPECT_THAT(out_.str(), HasSubstr("has been removed"));
    EXPECT_EQ(err_.str(), "");
    // Only the stand-in systemctl is left; the runtime folder is gone.
    EXPECT_EQ(FilesLeft(), std::set<std::string>{std::string(paths::kSystemctl)});
    EXPECT_FALSE(fs::exists(At(paths::kCacheParent)));
    // These shared folders held only package files, so they are gone too.
    for (std::string_view folder :
         {paths::kPackageLibDir, paths::kVendorLibDir, paths::kPpdFolder, paths::kCupsModelFolder,
          paths::kIccFolder, paths::kVendorDataDir})
        EXPECT_FALSE(fs::exists(At(folder))) << folder;
    // The helper, not the tool, stopped the daemon; the tool only deleted the queue.
    EXPECT_EQ(ReadFile(systemctlLog_),
              "disable --now infoqp40.service qp40-icc-cache.service qp40-printer-app.service\n"
              "disable UninstallHelperQP40.socket\n");
    EXPECT_THAT(runner_.Calls(),
                ElementsAre(Argv{"/usr/sbin/lpadmin", "-x", "MORVANE_SYSTEMS_QP_40"}));
}

// Where systemd runs, the request goes through the socket the unit listens
// on: started before, stopped after (its file goes with it), then CUPS is
// restarted if it runs.
TEST_F(UninstallToolTest, WithSystemdTheRequestGoesThroughTheSocketUnit) {
    Populate();
    // The run folder under the tree makes SystemdRuns true.
    fs::create_directories(At(paths::kSystemdRunDir));
    const std::string socketPath = At(paths::kUninstallSocket);
    std::thread server;
    int listener = -1;
    // runner_ answers for systemctl: "start" binds and listens on the socket path and serves one
    // connection on a thread with the real ServeConnection; "stop" closes the listener and unlinks
    // the socket path.
    runner_.OnRun([&](const Argv& argv) {
        // The size check picks "systemctl start|stop unit" and skips daemon-reload, which has only
        // two arguments.
        if (argv.size() == 3 && argv[1] == "start") {
            listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socketPath.c_str());
            if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
                listen(listener, 1) != 0)
                return 1;
            // listener is copied into the thread when it is created, so closing it on "stop" does
            // not disturb the thread's copy.
            server = std::thread([listener] {
                const int fd = accept(listener, nullptr, nullptr);
                platform::RecordingRunner helperRunner;
                ServeConnection(fd, helperRunner);
                close(fd);
            });
        } else if (argv.size() == 3 && argv[1] == "stop") {
            close(listener);
            unlink(socketPath.c_str());  // RemoveOnStop=yes
        }
        return 0;
    });
    // bind needs the socket's folder to exist already.
    fs::create_directories(fs::path(socketPath).parent_path());

    EXPECT_EQ(Run(ToolOptions{true, false}), 0) << err_.str();
    // joinable is false when "start" never ran, so the join is skipped instead of throwing.
    if (server.joinable()) server.join();
    const std::string systemctl = At(paths::kSystemctl);
    EXPECT_THAT(runner_.Calls(), ElementsAre(Argv{systemctl, "daemon-reload"},
                                             Argv{systemctl, "start", "UninstallHelperQP40.socket"},
                                             Argv{systemctl, "stop", "UninstallHelperQP40.socket"},
                                             Argv{systemctl, "daemon-reload"},
                                             Argv{systemctl, "try-restart", "cups.service"}));
    EXPECT_EQ(FilesLeft(), std::set<std::string>{std::string(paths::kSystemctl)});
    EXPECT_FALSE(fs::exists(At(paths::kCacheParent)));
}

// The start call fails, so the tool stops before deleting anything, the queue included.
TEST_F(UninstallToolTest, ASocketThatDoesNotStartRemovesNothing) {
    Populate();
    destinations_.Set({{"MORVANE_SYSTEMS_QP_40", "QP-40", kQp40Uri, true}});
    fs::create_directories(At(paths::kSystemdRunDir));
    // Every call has at least two arguments here, so argv[1] is always valid.
    runner_.OnRun([](const Argv& argv) { return argv[1] == "start" ? 1 : 0; });
    const std::set<std::string> before = Everything();
    EXPECT_EQ(Run(ToolOptions{true, false}), 1);
    EXPECT_THAT(err_.str(), HasSubstr("systemctl start UninstallHelperQP40.socket failed"));
    EXPECT_EQ(Everything(), before);
    // The two calls are daemon-reload and the failing start; no stop, no reload after it and no
    // CUPS restart follow.
    EXPECT_EQ(runner_.Calls().size(), 2u);
}

// Cases where nothing may change, the queues included: the Debian
// package's files, a cancelled question, something the removal needs
// missing (checked before anything is deleted).
TEST_F(UninstallToolTest, NothingChangesWhenItMustNot) {
    struct Case {
        const char* name;
        bool debian, systemd;
        std::string_view missing;
        bool yes;
        std::string input, out, err;
    };
    for (const Case& c : {
             Case{"debian package", true, false, "", true, "",
                  "use apt remove printer-driver-morvane-qp40", ""},
             Case{"answered no", false, false, "", false, "n\n", "Nothing was removed.", ""},
             Case{"answered nothing", false, false, "", false, "", "Nothing was removed.", ""},
             Case{"answered something else", false, false, "", false, "sure\n",
                  "Nothing was removed.", ""},
             Case{"no helper", false, false, paths::kUninstallHelper, true, "", "", "is missing"},
             Case{"no helper socket unit", false, true, paths::kUninstallSocketUnit, true, "", "",
                  "UninstallHelperQP40.socket is missing"},
             Case{"no helper service unit", false, true, paths::kUninstallServiceUnit, true, "",
                  "", "UninstallHelperQP40@.service is missing"},
             Case{"no systemctl", false, true, paths::kSystemctl, true, "", "",
                  "systemctl is missing"},
         }) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree, so files removed by an earlier case cannot hide a
        // removal in this one.
        for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
        Populate();
        destinations_.Set({{"MORVANE_SYSTEMS_QP_40", "QP-40", kQp40Uri, true}});
        // The status is reset so the package recorded by the Debian case does not carry over into
        // later cases.
        WriteFile(dpkgDb_ + "/status", "");
        if (c.debian)
            DpkgInstalls("printer-driver-morvane-qp40", {std::string(paths::kCupsFilter)});
        if (c.systemd) fs::create_directories(At(paths::kSystemdRunDir));
        // The file is removed before the snapshot, so the comparison measures only what the tool
        // did.
        if (!c.missing.empty()) fs::remove(At(c.missing));
        const std::set<std::string> before = Everything();
        EXPECT_EQ(Run(ToolOptions{c.yes, false}, c.input), 1);
        EXPECT_THAT(out_.str(), HasSubstr(c.out));
        EXPECT_THAT(err_.str(), HasSubstr(c.err));
        EXPECT_EQ(Everything(), before);
        // No lpadmin call and no systemctl call: the queue survives as well as the files.
        EXPECT_TRUE(runner_.Calls().empty());
        EXPECT_FALSE(fs::exists(systemctlLog_));
    }
}

TEST_F(UninstallToolTest, AYesAnswerGoesAhead) {
    // "y", "YES" and "Yes" without a final newline all go ahead, so case is ignored and the
    // newline is optional. Populate refills the tree that the previous round emptied.
    for (const char* answer : {"y\n", "YES\n", "Yes"}) {
        SCOPED_TRACE(answer);
        Populate();
        EXPECT_EQ(Run(ToolOptions{}, answer), 0) << err_.str();
        EXPECT_THAT(out_.str(), HasSubstr("[y/N]"));
        EXPECT_EQ(FilesLeft(), std::set<std::string>{std::string(paths::kSystemctl)});
    }
}

// What the helper answers is what the tool reports, and its exit status.
TEST_F(UninstallToolTest, TheHelpersAnswerDecidesTheOutcome) {
    struct Case {
        const char* name;
        std::string script;  // the helper's stand-in; its standard input is the connection
        int status;
        std::string err;
    };
    for (const Case& c : {
             // Only "reply=1" gives status 0; "reply=0" reports files that could not be removed,
             // and silence or any other text reports that the helper did not answer.
             Case{"reply=0", "#!/bin/sh\nread r\nprintf 'reply=0\\n' >&0\n", 1,
                  "some files could not be removed"},
             Case{"no reply", "#!/bin/sh\nread r\n", 1, "did not answer"},
             Case{"garbage", "#!/bin/sh\nread r\nprintf 'reply=yes\\n' >&0\n", 1, "did not answer"},
             Case{"reply=1", "#!/bin/sh\nread r\nprintf 'reply=1\\n' >&0\n", 0, ""},
         }) {
        SCOPED_TRACE(c.name);
        Populate();
        // The script replaces the built helper that Populate copied; mode 0755 lets it run.
        WriteFile(At(paths::kUninstallHelper), c.script, 0755);
        EXPECT_EQ(Run(ToolOptions{true, false}), c.status);
        if (c.err.empty())
            EXPECT_EQ(err_.str(), "");
        else
            EXPECT_THAT(err_.str(), HasSubstr(c.err));
    }
}

TEST_F(UninstallToolTest, OnlyRootMayRunIt) {
    Populate();
    const std::set<std::string> before = Everything();
    // The identity change happens in a child, so the test process keeps root; the child reports
    // through its exit status, 100 if the change fails.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, since after setuid the process could no longer change it.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
        std::istringstream in;
        std::ostringstream out, err;
        platform::RecordingRunner runner;
        const int status =
            RunUninstallTool(ToolOptions{true, false}, in, out, err, runner, destinations_);
        const bool told = err.str().find("only root") != std::string::npos;
        // Exit 0 only if the tool returned 1, named root in its error, and ran no command.
        _exit(status == 1 && told && runner.Calls().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The refused run left every file and folder in the tree as it was.
    EXPECT_EQ(Everything(), before);
}

}  // namespace
}  // namespace qp40::uninstall
