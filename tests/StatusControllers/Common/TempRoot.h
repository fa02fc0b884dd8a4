// A private QP40_ROOT for one test: a temporary tree holding the shared
// runtime folder, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Paths.h"

namespace qp40::test {

class TempRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qp40-status-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("QP40_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QP40_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // Creates the shared folder the way an installed system has it.
    void MakeCache() {
        std::filesystem::create_directories(paths::CacheFolder());
        chmod(paths::CacheFolder().c_str(), 01777);
    }
    std::string Cache(const std::string& name) const { return paths::CacheFolder() + "/" + name; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
    static bool Exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    std::string root_;
};

}  // namespace qp40::test
