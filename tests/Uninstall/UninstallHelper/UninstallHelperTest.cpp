// The uninstall helper against a package tree under QP40_ROOT: what it
// deletes, what it leaves, whom it serves, and the program as systemd runs it.
#include <fcntl.h>
#include <spawn.h>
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
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Paths.h"
#include "Process.h"
#include "UninstallHelper.h"

extern char** environ;

namespace qp40::uninstall {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using Argv = std::vector<std::string>;

constexpr uid_t kNobody = 65534;

// Everything the package installs, as installed paths.
const std::vector<std::string_view> kPackageFiles = {
    paths::kCupsBackend,          paths::kIccProfile,      paths::kPpdFile,
    paths::kCupsFilter,           paths::kStatusUtility,   paths::kStatusInfo,
    paths::kStatusDaemon,         paths::kDaemonUnit,      paths::kUninstallSocketUnit,
    paths::kUninstallServiceUnit, paths::kUninstallHelper, paths::kCupsModelLink,
    paths::kTmpfilesConf,         paths::kUninstallTool,   paths::kDesktopEntry,
    paths::kIccCacheTool,         paths::kIccCacheUnit,    paths::kPrinterApp,
    paths::kPrinterAppUnit,       paths::kPhotoFilter,     paths::kPhotoMimeTypes,
    paths::kPrinterAppPamFile,
};

const Argv kStopDaemon = {"/usr/bin/systemctl", "disable", "--now", "infoqp40.service",
                          "qp40-icc-cache.service", "qp40-printer-app.service"};
const Argv kDisableSocket = {"/usr/bin/systemctl", "disable", "UninstallHelperQP40.socket"};

// The folder an installed path is in.
std::string Parent(std::string_view installed) {
    return fs::path(installed).parent_path().string();
}

// Folders that hold more than the package and so stay.
std::vector<std::string> SystemFolders() {
    return {Parent(paths::kCacheParent),     Parent(paths::kIccTableCacheParent),
            std::string(paths::kSystemdUnitDir),
            Parent(paths::kStatusUtility),   Parent(paths::kCupsBackend),
            Parent(paths::kPpdFolder),       Parent(paths::kIccFolder),
            Parent(paths::kCupsModelFolder), Parent(paths::kTmpfilesConf),
            Parent(paths::kUninstallTool),   Parent(paths::kDesktopEntry),
            Parent(paths::kPrinterAppStateDir), Parent(paths::kPhotoMimeTypes),
            Parent(paths::kPrinterAppPamFile)};
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string MakeTempDir(const char* pattern) {
    std::string dir = std::string("/tmp/") + pattern + "-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return {};
    chmod(dir.c_str(), 0755);  // the unprivileged peer must reach the socket
    return dir;
}

void WriteFile(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// A package tree under QP40_ROOT, a folder outside it that planted links
// point at, and the list of what is left after a run.
class UninstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = MakeTempDir("qp40-uninstall");
        outside_ = MakeTempDir("qp40-outside");
        ASSERT_FALSE(root_.empty());
        ASSERT_FALSE(outside_.empty());
        setenv("QP40_ROOT", root_.c_str(), 1);
        WriteFile(outside_ + "/precious");
    }
    void TearDown() override {
        unsetenv("QP40_ROOT");
        fs::remove_all(root_);
        fs::remove_all(outside_);
    }

    std::string At(std::string_view installed) const { return paths::Resolve(installed); }

    // The installed package, with content in the folders it removes whole
    // and links that point out of the tree.
    void Populate() {
        for (std::string_view file : kPackageFiles) WriteFile(At(file));
        WriteFile(At(paths::kPackageDataDir) + "/icons/morvane-qp40.png");
        WriteFile(paths::CacheFolder() + "/QP-40_QP4%200012.log");
        WriteFile(paths::CacheFolder() + "/_UTIL", "");
        WriteFile(At(paths::kIccTableCache) + "/0123abcd.lut");
        WriteFile(At(paths::kPrinterAppStateFile));
        WriteFile(At(paths::kPrinterAppSpool) + "/p00001-qp40/j00001.jpg");
        fs::create_directory_symlink(outside_, paths::CacheFolder() + "/escape");
        fs::create_directory_symlink(outside_, At(paths::kPackageDataDir) + "/icons/link");
        fs::create_symlink(outside_ + "/precious", paths::CacheFolder() + "/file-link");
    }

    // Every entry left in the tree, relative to it, links not followed.
    std::set<std::string> Left() const {
        std::set<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(root_))
            left.insert(e.path().string().substr(root_.size()));
        return left;
    }

    // Parent folders of `paths` up to the root of the tree, as installed paths.
    static std::set<std::string> WithParents(const std::vector<std::string>& files) {
        std::set<std::string> all;
        for (fs::path p : files) {
            for (; p != "/" && !p.empty(); p = p.parent_path()) all.insert(p.string());
        }
        return all;
    }

    bool OutsideIntact() const { return fs::exists(outside_ + "/precious"); }

    std::string root_;
    std::string outside_;
    platform::RecordingRunner runner_;
};

// Sends `request` on one end of a socket pair, serves the other end as root
// and returns what the client received.
std::string Exchange(platform::ProcessRunner& runner, const std::string& request,
                     Outcome* outcome) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return "socketpair";
    if (!request.empty()) {
        EXPECT_EQ(write(sv[1], request.data(), request.size()),
                  static_cast<ssize_t>(request.size()));
    }
    shutdown(sv[1], SHUT_WR);
    *outcome = ServeConnection(sv[0], runner);
    close(sv[0]);
    std::string reply;
    char buffer[64];
    for (ssize_t n; (n = read(sv[1], buffer, sizeof(buffer))) > 0;) reply.append(buffer, n);
    close(sv[1]);
    return reply;
}

TEST_F(UninstallTest, RootRequestRemovesThePackageAndNothingElse) {
    Populate();
    // What other software put in the shared folders stays, and so do they.
    WriteFile(At(paths::kVendorLibDir) + "/rz07/inforz07");
    WriteFile(At(paths::kIccFolder) + "/RZ07.icc");
    WriteFile(root_ + "/usr/lib/cups/filter/rastertorz07");

    Outcome outcome;
    EXPECT_EQ(Exchange(runner_, std::string(kRequest), &outcome), "reply=1\n");
    EXPECT_EQ(outcome, Outcome::kUninstalled);
    EXPECT_EQ(Left(), WithParents(Plus(SystemFolders(),
                                       {std::string(paths::kVendorLibDir) + "/rz07/inforz07",
                                        std::string(paths::kIccFolder) + "/RZ07.icc",
                                        Parent(paths::kCupsFilter) + "/rastertorz07"})));
    EXPECT_TRUE(OutsideIntact());
    EXPECT_THAT(
        runner_.Calls(),
        ElementsAre(Argv{root_ + kStopDaemon[0], "disable", "--now", "infoqp40.service",
                         "qp40-icc-cache.service", "qp40-printer-app.service"},
                    Argv{root_ + kDisableSocket[0], "disable", "UninstallHelperQP40.socket"}));
}

// The backend is shared with the maker's other models: it stays while any of
// their description files is there.
TEST_F(UninstallTest, BackendStaysWhileASiblingModelUsesIt) {
    for (const char* sibling : {"QP-40W.gz", "RV.gz", "RZ-07.gz", "TK500LX.gz"}) {
        SCOPED_TRACE(sibling);
        Populate();
        WriteFile(At(paths::kPpdFolder) + "/" + sibling);
        EXPECT_TRUE(Uninstall(runner_));
        EXPECT_EQ(Left(),
                  WithParents(Plus(SystemFolders(), {std::string(paths::kCupsBackend),
                                                     std::string(paths::kPpdFolder) + "/" + sibling,
                                                     Parent(paths::kCupsFilter)})));
        for (const auto& e : fs::directory_iterator(root_)) fs::remove_all(e.path());
    }
}

TEST_F(UninstallTest, PartlyRemovedPackageStillSucceeds) {
    Populate();
    fs::remove(At(paths::kCupsFilter));
    fs::remove_all(paths::CacheFolder());
    fs::remove(At(paths::kUninstallSocketUnit));
    EXPECT_TRUE(Uninstall(runner_));
    for (std::string_view file : kPackageFiles) EXPECT_FALSE(fs::exists(At(file))) << file;
    EXPECT_EQ(runner_.Calls().size(), 2u);
    // Nothing installed at all is also a finished uninstall.
    EXPECT_TRUE(Uninstall(runner_));
}

// A product file that cannot be removed: the deletions stop there, the
// daemon is stopped anyway, and the reply is false. Run as an unprivileged
// user in a child, with the filter's folder left to root.
TEST_F(UninstallTest, FailedDeletionStopsTheRestButStillStopsTheDaemon) {
    Populate();
    for (const auto& e : fs::recursive_directory_iterator(root_))
        lchown(e.path().c_str(), kNobody, kNobody);
    const std::string filterDir = fs::path(At(paths::kCupsFilter)).parent_path();
    ASSERT_EQ(chown(filterDir.c_str(), 0, 0), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
        platform::RecordingRunner runner;
        const bool result = Uninstall(runner);
        const auto calls = runner.Calls();
        const bool daemonStopped =
            calls.size() == 2 && calls[0][1] == "disable" && calls[0][3] == "infoqp40.service";
        _exit((result ? 1 : 0) | (daemonStopped ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << "result false, daemon stopped";

    // Before the filter: gone. The filter and everything after it: still there.
    for (std::string_view gone :
         {paths::kCupsBackend, paths::kIccProfile, paths::kPpdFile, paths::kCupsModelLink})
        EXPECT_FALSE(fs::exists(At(gone))) << gone;
    for (std::string_view kept :
         {paths::kCupsFilter, paths::kPackageDataDir, paths::kStatusUtility, paths::kStatusInfo,
          paths::kCacheFolder, paths::kStatusDaemon, paths::kDaemonUnit,
          paths::kUninstallSocketUnit, paths::kUninstallServiceUnit, paths::kTmpfilesConf,
          paths::kUninstallTool, paths::kUninstallHelper})
        EXPECT_TRUE(fs::exists(At(kept))) << kept;
    EXPECT_TRUE(OutsideIntact());
}

TEST_F(UninstallTest, DeleteFilesNeverFollowsLinks) {
    const std::string dir = root_ + "/d";
    WriteFile(dir + "/a/b/c");
    fs::create_directory_symlink(outside_, dir + "/a/out");
    fs::create_symlink(outside_ + "/precious", dir + "/a/b/file-link");
    fs::create_directory_symlink(outside_, root_ + "/top-link");

    EXPECT_TRUE(DeleteFiles(root_ + "/top-link"));  // the link goes, not its target
    EXPECT_TRUE(DeleteFiles(dir));
    EXPECT_TRUE(DeleteFiles(dir));                   // nothing there: success
    EXPECT_TRUE(DeleteFiles(root_ + "/no/such/x"));  // nor its parent
    EXPECT_FALSE(DeleteFiles("relative"));
    EXPECT_FALSE(DeleteFiles(root_ + "/"));
    EXPECT_TRUE(Left().empty());
    EXPECT_TRUE(OutsideIntact());
    EXPECT_TRUE(fs::is_directory(outside_));
}

TEST(PeerCheck, OnlyRootIsAuthorised) {
    struct Case {
        uid_t uid;
        bool authorised;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{1000, false}, Case{kNobody, false},
                          Case{static_cast<uid_t>(-1), false}}) {
        EXPECT_EQ(PeerIsAuthorised(PeerCredentials{42, c.uid, 0}), c.authorised) << c.uid;
    }
}

TEST_F(UninstallTest, InjectedNonRootPeerGetsNothing) {
    Populate();
    const std::set<std::string> before = Left();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(write(sv[1], kRequest.data(), kRequest.size()),
              static_cast<ssize_t>(kRequest.size()));
    const PeerCredentials user{1234, 1000, 1000};
    EXPECT_EQ(ServeConnection(sv[0], runner_, &user), Outcome::kRefusedPeer);
    close(sv[0]);
    char c;
    EXPECT_LE(read(sv[1], &c, 1), 0);  // no reply: closed (reset, as the request is unread)
    close(sv[1]);
    EXPECT_EQ(Left(), before);
    EXPECT_TRUE(runner_.Calls().empty());
}

// A real unprivileged client on a real listening socket: refused by its
// kernel-reported credentials, without a reply, and nothing is touched.
TEST_F(UninstallTest, UnprivilegedClientIsRefused) {
    Populate();
    const std::set<std::string> before = Left();
    const std::string socketPath = outside_ + "/helper.sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(chmod(socketPath.c_str(), 0777), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
        _exit(RequestUninstall(socketPath) + 10);  // -1 -> 9, 0 -> 10, 1 -> 11
    }
    const int fd = accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    PeerCredentials peer;
    ASSERT_TRUE(ReadPeerCredentials(fd, &peer));
    EXPECT_EQ(peer.uid, kNobody);
    EXPECT_EQ(peer.pid, child);
    EXPECT_EQ(ServeConnection(fd, runner_), Outcome::kRefusedPeer);
    close(fd);
    close(listener);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9) << "the client saw no reply";
    EXPECT_EQ(Left(), before);
    EXPECT_TRUE(runner_.Calls().empty());
}

TEST_F(UninstallTest, MalformedRequestsAreRefused) {
    Populate();
    const std::set<std::string> before = Left();
    for (const std::string& request :
         {std::string(), std::string("uninstall"), std::string("UNINSTALL\n"),
          std::string("uninstall \n"), std::string("uninstall\r\n"),
          std::string("uninstall\nuninstall\n"), std::string("\n"), std::string(200, 'u'),
          std::string("uninstall\0\n", 11)}) {
        SCOPED_TRACE(request);
        Outcome outcome;
        EXPECT_EQ(Exchange(runner_, request, &outcome), "");
        EXPECT_EQ(outcome, Outcome::kMalformed);
    }
    EXPECT_EQ(Left(), before);
    EXPECT_TRUE(runner_.Calls().empty());
}

TEST(ServeConnection, SomethingOtherThanASocketHasNoPeer) {
    platform::RecordingRunner runner;
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ServeConnection(fd, runner), Outcome::kNoCredentials);
    close(fd);
    EXPECT_TRUE(runner.Calls().empty());
}

// Starts the built helper as systemd does: `stdinFd` as its standard input,
// QP40_ROOT in its environment. Returns posix_spawn's result.
int RunHelper(int stdinFd, int* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    char program[] = QP40_UNINSTALL_PROGRAM;
    char* argv[] = {program, nullptr};
    const int rc = posix_spawn(pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The program serves one request, answers on its connection, runs the
// daemon commands through the real process start, and ends.
TEST_F(UninstallTest, ProgramServesOneRequestAndEnds) {
    Populate();
    const std::string log = outside_ + "/systemctl.log";
    WriteFile(At(paths::kSystemctl), "#!/bin/sh\necho \"$@\" >> " + log + "\n");
    chmod(At(paths::kSystemctl).c_str(), 0755);

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    pid_t pid = 0;
    ASSERT_EQ(RunHelper(sv[0], &pid), 0);
    close(sv[0]);
    ASSERT_EQ(write(sv[1], kRequest.data(), kRequest.size()),
              static_cast<ssize_t>(kRequest.size()));
    std::string reply;
    char buffer[64];
    for (ssize_t n; (n = read(sv[1], buffer, sizeof(buffer))) > 0;) reply.append(buffer, n);
    close(sv[1]);
    EXPECT_EQ(reply, "reply=1\n");
    EXPECT_EQ(WaitExit(pid), 0);

    std::ifstream in(log);
    std::stringstream commands;
    commands << in.rdbuf();
    EXPECT_EQ(commands.str(),
              "disable --now infoqp40.service qp40-icc-cache.service qp40-printer-app.service\n"
              "disable UninstallHelperQP40.socket\n");
    EXPECT_EQ(Left(), WithParents(Plus(SystemFolders(), {std::string(paths::kSystemctl),
                                                         Parent(paths::kCupsFilter)})));
    EXPECT_TRUE(OutsideIntact());
}

TEST(Program, WithoutASocketItEndsWithStatusOne) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    pid_t pid = 0;
    ASSERT_EQ(RunHelper(fd, &pid), 0);
    close(fd);
    EXPECT_EQ(WaitExit(pid), 1);
}

// The socket unit listens where the client and Paths.h look.
TEST(Units, SocketUnitListensOnThePathsSocket) {
    std::ifstream in(QP40_UNINSTALL_SOCKET_UNIT);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_THAT(text.str(), ::testing::HasSubstr(
                                "\nListenStream=" + std::string(paths::kUninstallSocket) + "\n"));
    EXPECT_THAT(text.str(), ::testing::HasSubstr("\nAccept=yes\n"));
    EXPECT_THAT(text.str(), ::testing::HasSubstr("\nSocketMode=0600\n"));
}

}  // namespace
}  // namespace qp40::uninstall
