// The shared folder's safe forms: which folders are used, how files are
// read and replaced with hostile entries at their names, and markers held
// by a live process.
#include "SharedFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "HostileEntries.h"
#include "Paths.h"

namespace qp40::platform {
namespace {

using test::Hostile;

// Each test gets a fresh temporary root, exported as QP40_ROOT, under which paths::CacheFolder and
// paths::CacheParent are expected to resolve; outside_ is a file beyond the shared folder that
// hostile entries point at, and its forged text must never change.
class SharedFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the array must be writable and afterwards holds
        // the created path.
        char pattern[] = "/tmp/qp40-shared-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Overwrite flag 1 replaces any value inherited from the environment, so every folder the
        // code under test touches lies inside this test's root.
        setenv("QP40_ROOT", root_.c_str(), 1);
        outside_ = test::MakeOutsideFile(root_);
    }
    void TearDown() override {
        // Unset before removing the tree so nothing later resolves into a deleted root; the
        // error_code overload keeps remove_all from throwing on a partly removed tree.
        unsetenv("QP40_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string Folder() const { return paths::CacheFolder(); }
    std::string At(const std::string& name) const { return Folder() + "/" + name; }
    // lstat reports a link itself rather than its target; if the call fails, st stays zeroed and
    // the result is 0, which fails every mode comparison below.
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mode;
    }
    size_t Entries() const {
        size_t n = 0;
        // Every entry is counted because no path is empty; directory_iterator never yields "." or
        // "..", so the result is the number of real entries.
        for (const auto& e : std::filesystem::directory_iterator(Folder())) n += !e.path().empty();
        return n;
    }

    std::string root_;
    std::string outside_;
};

// Opening without create fails on a fresh root; with create, the parent ends 0755 and the folder
// 01777 even under umask 077, so modes are set explicitly rather than left to mkdir; a folder
// found with a narrower mode is accepted and its mode left alone.
TEST_F(SharedFolderTest, FoldersAreMadeStickyWhateverTheUmaskAndFoundOnesKept) {
    EXPECT_FALSE(OpenSharedFolder(false));
    // Under umask 077 a plain mkdir with 0777 would yield 0700, so the expected 0755 and 01777
    // show the mode does not come from the umask.
    const mode_t old = umask(077);
    EXPECT_TRUE(OpenSharedFolder(true));
    umask(old);
    EXPECT_EQ(Mode(paths::CacheParent()) & 07777, 0755u);
    EXPECT_EQ(Mode(Folder()) & 07777, 01777u);
    chmod(Folder().c_str(), 0700);
    EXPECT_TRUE(OpenSharedFolder(true));
    EXPECT_EQ(Mode(Folder()) & 07777, 0700u);
}

// A folder on the way that someone else could change is not used, and
// nothing is made through it.
TEST_F(SharedFolderTest, FoldersOthersControlAreRefused) {
    // Each case first lets the folder be made properly, then spoils it in one way; both opening
    // forms must then refuse it.
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> spoil;
    };
    const std::string elsewhere = root_ + "/elsewhere";
    const Case cases[] = {
        {"swapped for a link", [&](const std::string& f) { test::SwapFolder(f, elsewhere); }},
        {"world-writable, not sticky", [](const std::string& f) { chmod(f.c_str(), 0777); }},
        {"owned by another user", [](const std::string& f) { ASSERT_EQ(chown(f.c_str(), test::kNobody, 0), 0); }},
        {"vendor folder owned by another user",
         [](const std::string&) { ASSERT_EQ(chown(paths::CacheParent().c_str(), test::kNobody, 0), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no folder under root_/run and an empty elsewhere, so a case never
        // inherits the previous one's damage.
        std::filesystem::remove_all(root_ + "/run");
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(elsewhere);
        ASSERT_TRUE(OpenSharedFolder(true));
        c.spoil(Folder());
        EXPECT_FALSE(OpenSharedFolder(false));
        EXPECT_FALSE(OpenSharedFolder(true));
        // Creating through a folder swapped for a link would put entries in elsewhere; its staying
        // empty shows nothing was made through the link.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
}

// Reading accepts regular files up to kMaxSharedFileBytes and refuses larger files, missing names
// and names that are empty, "." , ".." or climb out; root-only trust also refuses files others may
// write.
TEST_F(SharedFolderTest, ReadersTakeOnlySmallRegularFilesAndNeverBlock) {
    const UniqueFd folder = OpenSharedFolder(true);
    ASSERT_TRUE(folder);
    std::ofstream(At("good")) << "MEDIA_SIZE=\"00400\"\n";
    EXPECT_EQ(ReadSharedFile(folder.get(), "good", FileTrust::kRootOnly), "MEDIA_SIZE=\"00400\"\n");
    // The limit is inclusive: exactly kMaxSharedFileBytes is read in full, while one byte more is
    // refused.
    std::ofstream(At("limit")) << std::string(kMaxSharedFileBytes, 'x');
    EXPECT_EQ(ReadSharedFile(folder.get(), "limit", FileTrust::kAnyOwner)->size(), kMaxSharedFileBytes);
    std::ofstream(At("over")) << std::string(kMaxSharedFileBytes + 1, 'x');
    EXPECT_FALSE(ReadSharedFile(folder.get(), "over", FileTrust::kAnyOwner));
    EXPECT_FALSE(ReadSharedFile(folder.get(), "missing", FileTrust::kAnyOwner));
    for (const char* bad : {"", ".", "..", "../outside-victim"})
        EXPECT_FALSE(ReadSharedFile(folder.get(), bad, FileTrust::kAnyOwner)) << bad;

    // Root's file that others may write is no root file.
    std::ofstream(At("open")) << "x";
    // 0666 grants write to group and others, which is what the root-only reader turns down while
    // the any-owner reader still accepts it.
    chmod(At("open").c_str(), 0666);
    EXPECT_FALSE(ReadSharedFile(folder.get(), "open", FileTrust::kRootOnly));
    EXPECT_EQ(ReadSharedFile(folder.get(), "open", FileTrust::kAnyOwner), "x");

    // Each hostile kind is read under both trusts inside RunBounded, so a read that blocks or
    // crashes shows up as an empty result instead of hanging the suite.
    for (Hostile kind : test::kAllHostile) {
        SCOPED_TRACE(test::Name(kind));
        const std::string name = std::string("planted-") + test::Name(kind);
        test::Plant(kind, At(name), outside_);
        for (FileTrust trust : {FileTrust::kAnyOwner, FileTrust::kRootOnly}) {
            const auto read = test::RunBounded([&] {
                // The folder is opened inside the bounded run, without create, so the whole path
                // from open to read is covered by the bound.
                const UniqueFd dir = OpenSharedFolder(false);
                const auto content = ReadSharedFile(dir.get(), name, trust);
                return content ? "read:" + *content : std::string("none");
            });
            ASSERT_TRUE(read.has_value()) << "hung or crashed";
            // Only small regular files are readable, and only by a reader
            // that takes any owner's files.
            const bool readable =
                trust == FileTrust::kAnyOwner &&
                (kind == Hostile::kOtherUsersFile || kind == Hostile::kHardLinkToRoot);
            EXPECT_EQ(*read, readable ? "read:" + test::kForgedText : "none");
        }
    }
}

// Whatever hostile kind sits at the name, the replace must succeed, leave a regular 0644 file
// holding the new text, leave outside_ untouched and leave no extra entry.
TEST_F(SharedFolderTest, WritersReplaceWhateverIsAtTheNameAndNeverWriteThroughIt) {
    for (Hostile kind : test::kAllHostile) {
        SCOPED_TRACE(test::Name(kind));
        std::filesystem::remove_all(root_ + "/run");
        ASSERT_TRUE(OpenSharedFolder(true));
        test::Plant(kind, At("QP-40_S.log"), outside_);
        // A file made under umask 077 would end 0600, so the expected 0644 shows the mode is set
        // explicitly.
        const mode_t old = umask(077);
        const auto done = test::RunBounded([] {
            const UniqueFd dir = OpenSharedFolder(true);
            return ReplaceSharedFile(dir.get(), "QP-40_S.log", "TEXT\n") ? "ok" : "failed";
        });
        umask(old);
        ASSERT_EQ(done, "ok");
        EXPECT_EQ(test::ReadAll(At("QP-40_S.log")), "TEXT\n");
        // Mode returns the whole st_mode, so S_IFREG also rules out a link, FIFO or other node
        // still being at the name.
        EXPECT_EQ(Mode(At("QP-40_S.log")), S_IFREG | 0644u);
        EXPECT_EQ(test::ReadAll(outside_), test::kForgedText);
        EXPECT_EQ(Entries(), 1u);  // no temporary left behind
    }
    // A folder with content at the name cannot be replaced: the write fails
    // and leaves nothing of its own.
    std::filesystem::remove(At("QP-40_S.log"));
    // A directory with content cannot be removed or renamed over by a file, so the replace has no
    // way to succeed here.
    std::filesystem::create_directories(At("QP-40_S.log") + "/inner");
    const UniqueFd dir = OpenSharedFolder(false);
    EXPECT_FALSE(ReplaceSharedFile(dir.get(), "QP-40_S.log", "TEXT\n"));
    // The single entry is the directory itself; a leftover temporary would make it two.
    EXPECT_EQ(Entries(), 1u);
}

// Creation only makes a new entry: an existing file or a link at the name gives kExists without
// writing through it, and an escaping name gives kFailed; removal deletes a link, not its target,
// and a missing name counts as success.
TEST_F(SharedFolderTest, CreatedFilesNeedAFreeName) {
    const UniqueFd dir = OpenSharedFolder(true);
    EXPECT_EQ(CreateSharedFile(dir.get(), "m"), CreateResult::kCreated);
    EXPECT_EQ(Mode(At("m")), S_IFREG | 0644u);
    EXPECT_EQ(CreateSharedFile(dir.get(), "m"), CreateResult::kExists);
    ASSERT_EQ(symlink(outside_.c_str(), At("l").c_str()), 0);
    EXPECT_EQ(CreateSharedFile(dir.get(), "l"), CreateResult::kExists);
    EXPECT_EQ(test::ReadAll(outside_), test::kForgedText);
    EXPECT_EQ(CreateSharedFile(dir.get(), "../escape"), CreateResult::kFailed);
    EXPECT_TRUE(RemoveSharedEntry(dir.get(), "l"));
    EXPECT_TRUE(std::filesystem::exists(outside_));
    EXPECT_TRUE(RemoveSharedEntry(dir.get(), "never-there"));
}

TEST_F(SharedFolderTest, AMarkerIsLiveWhileItsHolderLives) {
    const UniqueFd dir = OpenSharedFolder(true);
    HeldMarker held;
    EXPECT_EQ(ProbeMarker(dir.get(), "w").state, MarkerProbe::kAbsent);
    ASSERT_TRUE(held.Acquire(dir.get(), "w"));
    EXPECT_TRUE(held.Held(dir.get()));
    EXPECT_EQ(ProbeMarker(dir.get(), "w").state, MarkerProbe::kLive);
    EXPECT_EQ(ProbeMarker(dir.get(), "w").owner, geteuid());
    HeldMarker second;
    // A live marker cannot be acquired by a second holder, even within the same process.
    EXPECT_FALSE(second.Acquire(dir.get(), "w"));
    held.Release(dir.get());
    EXPECT_EQ(ProbeMarker(dir.get(), "w").state, MarkerProbe::kAbsent);

    // Taken away while held (the daemon saw it unlocked for a moment): the
    // holder notices and takes it again.
    ASSERT_TRUE(held.Acquire(dir.get(), "w"));
    // With the file unlinked under it, Held reports false although the holder still keeps its own
    // state, so Held checks what is at the name.
    ASSERT_EQ(unlink(At("w").c_str()), 0);
    EXPECT_FALSE(held.Held(dir.get()));
    ASSERT_TRUE(held.Acquire(dir.get(), "w"));
    EXPECT_EQ(ProbeMarker(dir.get(), "w").state, MarkerProbe::kLive);
    // A holder that lost its marker to another one never removes the other's.
    ASSERT_EQ(unlink(At("w").c_str()), 0);
    // The second holder now owns a new marker at the name; the first one's Release afterwards must
    // leave that marker live.
    ASSERT_TRUE(second.Acquire(dir.get(), "w"));
    held.Release(dir.get());
    EXPECT_EQ(ProbeMarker(dir.get(), "w").state, MarkerProbe::kLive);
}

TEST_F(SharedFolderTest, AKilledHolderLeavesAStaleMarkerThatIsTakenOver) {
    const UniqueFd dir = OpenSharedFolder(true);
    // The pipe lets the parent wait until the child reports its Acquire result, so the probe never
    // races the child's acquisition.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HeldMarker held;
        const char ok = held.Acquire(dir.get(), "w") ? '1' : '0';
        // _exit skips the test framework's teardown and static destructors in the forked copy.
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        // pause keeps the child, and so its marker, alive until the SIGKILL.
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    EXPECT_EQ(ProbeMarker(dir.get(), "w").state, MarkerProbe::kLive);
    // SIGKILL gives the holder no chance to release; waitpid makes sure it is gone before probing.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    // The file is still present but nobody holds it, which is what makes it kStale rather than
    // kAbsent.
    EXPECT_EQ(ProbeMarker(dir.get(), "w").state, MarkerProbe::kStale);
    HeldMarker next;
    EXPECT_TRUE(next.Acquire(dir.get(), "w"));
    EXPECT_EQ(ProbeMarker(dir.get(), "w").state, MarkerProbe::kLive);
}

// Nothing planted at a marker's name looks like a live window, and testing
// it never blocks or follows a link.
TEST_F(SharedFolderTest, HostileEntriesAtAMarkerNameAreStale) {
    for (Hostile kind : test::kAllHostile) {
        SCOPED_TRACE(test::Name(kind));
        std::filesystem::remove_all(root_ + "/run");
        ASSERT_TRUE(OpenSharedFolder(true));
        test::Plant(kind, At("w"), outside_);
        const auto probed = test::RunBounded([] {
            const UniqueFd dir = OpenSharedFolder(false);
            // The probe's outcome is turned into text so the bounded run can return it across its
            // boundary.
            return ProbeMarker(dir.get(), "w").state == MarkerProbe::kStale ? "stale" : "other";
        });
        EXPECT_EQ(probed, "stale");
        const UniqueFd dir = OpenSharedFolder(false);
        // Each planted entry must be removable, and outside_ keeping its forged text shows the
        // removal did not follow a link.
        EXPECT_TRUE(RemoveSharedEntry(dir.get(), "w"));
        EXPECT_EQ(test::ReadAll(outside_), test::kForgedText);
    }
}

}  // namespace
}  // namespace qp40::platform
