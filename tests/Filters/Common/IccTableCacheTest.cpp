// The ICC table cache: root's tool writes an entry per profile, the filter
// takes it instead of setting LittleCMS up, and anything damaged, foreign
// or planted is no entry (the bytes stay LittleCMS's either way).
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ColorTransform.h"
#include "IccCacheTool.h"
#include "IccProfiles.h"
#include "IccTableCache.h"
#include "Paths.h"

namespace {

namespace fs = std::filesystem;

struct TransformReleaser {
    void operator()(void* t) const { releaseTransform(t); }
};
using UniqueTransform = std::unique_ptr<void, TransformReleaser>;

std::vector<unsigned char> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A temporary tree as QP40_ROOT with the package's profile folder holding
// one lookup-table profile.
class IccTableCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qp40-icccache-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        ::setenv("QP40_ROOT", root_.c_str(), 1);
        const fs::path folder = qp40::paths::Resolve(qp40::paths::kIccFolder);
        fs::create_directories(folder);
        profile_ = folder / "QP4_0101.icc";
        ASSERT_TRUE(qp40::testing::WriteLutProfileV2(profile_.string()));
        cacheFolder_ = qp40::paths::Resolve(qp40::paths::kIccTableCache);
        entry_ = cacheFolder_ / qp40::icc::CacheEntryName(ReadAll(profile_));
    }
    void TearDown() override {
        ::unsetenv("QP40_ROOT");
        fs::remove_all(root_);
    }

    // The tool's output and exit status.
    int RunTool(std::vector<std::string> args, std::string* output = nullptr) {
        args.insert(args.begin(), "qp40-icc-cache");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        std::FILE* out = std::tmpfile();
        const int status = RunIccCacheTool(static_cast<int>(argv.size()), argv.data(), out);
        if (output != nullptr) {
            std::rewind(out);
            char buf[4096];
            const size_t n = std::fread(buf, 1, sizeof buf, out);
            output->assign(buf, n);
        }
        std::fclose(out);
        return status;
    }

    // Whether the filter took the profile's tables from the cache, and
    // whether its conversion of a spread of colours equals LittleCMS's.
    bool FromCacheAndExact() {
        UniqueTransform t(get_colord_transform_func(profile_.c_str()));
        EXPECT_NE(t, nullptr);
        std::vector<uint8_t> in(3 * 8192), out(in.size()), expected(in.size());
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 131 + i / 7);
        ConvertRGB8(t.get(), in.data(), 3 * 8192, out.data(), 3 * 8192, 8192, 1);
        cmsHTRANSFORM lcms = qp40::testing::LittleCmsTransform(profile_.string());
        cmsDoTransform(lcms, in.data(), expected.data(), 8192);
        cmsDeleteTransform(lcms);
        EXPECT_EQ(out, expected);
        return TablesFromCache(t.get());
    }

    fs::path root_, profile_, cacheFolder_, entry_;
};

// The tool makes the package's profiles' entries (0644, root's, in a 0755
// folder); the filter takes them; a second run leaves them alone.
TEST_F(IccTableCacheTest, ToolWritesEntriesTheFilterTakes) {
    EXPECT_FALSE(FromCacheAndExact());
    std::string output;
    ASSERT_EQ(0, RunTool({}, &output)) << output;
    EXPECT_NE(output.find("written"), std::string::npos) << output;
    struct stat st {};
    ASSERT_EQ(0, ::stat(entry_.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    ASSERT_EQ(0, ::stat(cacheFolder_.c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 07777);
    EXPECT_TRUE(FromCacheAndExact());

    UniqueTransform t(get_colord_transform_func(profile_.c_str()));
    const auto verified = VerifiedTablesOfProfile(profile_.c_str());
    ASSERT_TRUE(verified.has_value());
    EXPECT_TRUE(*ExactTablesOf(t.get()) == *verified);

    ASSERT_EQ(0, RunTool({}, &output));
    EXPECT_NE(output.find("up to date"), std::string::npos) << output;
}

// Damaged, foreign and planted entries are no entry: the filter sets the
// transform up itself (same bytes), and the tool writes the entry again.
TEST_F(IccTableCacheTest, DamagedForeignAndPlantedEntriesAreIgnored) {
    ASSERT_EQ(0, RunTool({}));
    const std::vector<unsigned char> good = ReadAll(entry_);
    ASSERT_GT(good.size(), 1000u);

    struct Case {
        const char* what;
        std::function<void()> plant;
        bool rebuild = false;  // run the tool (a second each) rather than restore by hand
    };
    const fs::path elsewhere = root_ / "good.lut";
    const std::vector<Case> cases = {
        {"a byte of the tables changed",
         [&] {
             auto b = good;
             b[b.size() / 2] ^= 0x10;
             WriteAll(entry_, b);
         },
         true},
        {"truncated", [&] { WriteAll(entry_, {good.begin(), good.begin() + good.size() / 3}); }},
        {"another LittleCMS version",
         [&] {
             auto b = good;
             b[12] ^= 1;
             WriteAll(entry_, b);
         },
         true},
        {"another profile's entry",
         [&] {
             auto b = good;
             b[16] ^= 1;  // the profile digest
             WriteAll(entry_, b);
         }},
        {"owned by another user",
         [&] {
             WriteAll(entry_, good);
             ASSERT_EQ(0, ::chown(entry_.c_str(), 65534, 65534));
         }},
        {"writable by others",
         [&] {
             WriteAll(entry_, good);
             fs::permissions(entry_, fs::perms(0666));
         }},
        {"a link to a good entry",
         [&] {
             WriteAll(elsewhere, good);
             fs::create_symlink(elsewhere, entry_);
         },
         true},
        {"a second name of a good entry",
         [&] {
             WriteAll(entry_, good);
             fs::create_hard_link(entry_, elsewhere);
         }},
        {"a folder writable by others",
         [&] {
             WriteAll(entry_, good);
             fs::permissions(cacheFolder_, fs::perms(0777));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(entry_);
        fs::remove(elsewhere);
        fs::permissions(cacheFolder_, fs::perms(0755));
        c.plant();
        EXPECT_FALSE(FromCacheAndExact());
        fs::permissions(cacheFolder_, fs::perms(0755));
        if (c.rebuild) {
            ASSERT_EQ(0, RunTool({profile_.string()}));
            EXPECT_TRUE(FromCacheAndExact()) << "the tool did not write the entry again";
        }
    }
}

// Only root makes entries: the filter trusts root's alone.
TEST_F(IccTableCacheTest, ToolRefusesOtherUsersAndOptions) {
    EXPECT_EQ(2, RunTool({"--all"}));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(99);
        std::FILE* out = std::tmpfile();
        char name[] = "qp40-icc-cache";
        char* argv[] = {name, nullptr};
        std::_Exit(RunIccCacheTool(1, argv, out));
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(2, WEXITSTATUS(status));
    EXPECT_FALSE(fs::exists(entry_));
}

}  // namespace
