/*
 * Checks how the QP40_ROOT prefix is put in front of each path, and checks that the packaged
 * tmpfiles entry creates exactly the two cache folders, owned by root, with the modes the platform
 * code declares.
 */
#include "Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "SharedFolder.h"

namespace {

// The variable is cleared before and after so each check starts unset. A trailing slash and a bare
// "/" must add no doubled or extra slash.
TEST(Paths, RootIsPutInFrontOfEveryPath) {
    ::unsetenv("QP40_ROOT");
    EXPECT_EQ(qp40::paths::CacheFolder(), "/run/morvane/QP-40");
    ::setenv("QP40_ROOT", "/tmp/tree/", 1);
    EXPECT_EQ(qp40::paths::CacheFolder(), "/tmp/tree/run/morvane/QP-40");
    EXPECT_EQ(qp40::paths::CacheParent(), "/tmp/tree/run/morvane");
    EXPECT_EQ(qp40::paths::Resolve(qp40::paths::kPpdFile),
              "/tmp/tree" + std::string(qp40::paths::kPpdFile));
    ::setenv("QP40_ROOT", "/", 1);
    EXPECT_EQ(qp40::paths::CacheFolder(), "/run/morvane/QP-40");
    ::unsetenv("QP40_ROOT");
}

// systemd-tmpfiles makes at boot exactly the folders, owners and modes the
// programs expect (and would make themselves).
TEST(Paths, TmpfilesEntryMakesTheSharedFolders) {
    std::ifstream in(QP40_SOURCE_DIR "/packaging/tmpfiles/morvane-qp40.conf");
    ASSERT_TRUE(in);
    std::map<std::string, std::string> modes;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string type, path, mode, user, group, age;
        // Fields are separated by whitespace: type, path, mode, user, group, age.
        fields >> type >> path >> mode >> user >> group >> age;
        EXPECT_EQ(type, "d") << line;
        EXPECT_EQ(user + ":" + group, "root:root") << line;
        modes[path] = mode;
    }
    using qp40::paths::kCacheFolder;
    using qp40::paths::kCacheParent;
    // Exactly these two folders: the parent is 0755 and the cache folder 1777, which is
    // world-writable with the sticky bit.
    EXPECT_EQ(modes, (std::map<std::string, std::string>{
                         {std::string(kCacheParent), "0755"}, {std::string(kCacheFolder), "1777"}}));
    EXPECT_EQ(qp40::platform::kVendorFolderMode, 0755u);
    EXPECT_EQ(qp40::platform::kSharedFolderMode, 01777u);
}

}  // namespace
