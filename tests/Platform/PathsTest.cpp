#include "Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Paths, RootIsPutInFrontOfEveryPath) {
    ::unsetenv("QP40_ROOT");
    EXPECT_EQ(qp40::paths::CacheFolder(), "/Library/Caches/Morvane/QP-40");
    ::setenv("QP40_ROOT", "/tmp/tree/", 1);
    EXPECT_EQ(qp40::paths::CacheFolder(), "/tmp/tree/Library/Caches/Morvane/QP-40");
    EXPECT_EQ(qp40::paths::CacheParent(), "/tmp/tree/Library/Caches/Morvane");
    EXPECT_EQ(qp40::paths::Resolve(qp40::paths::kPpdFile),
              "/tmp/tree" + std::string(qp40::paths::kPpdFile));
    ::setenv("QP40_ROOT", "/", 1);
    EXPECT_EQ(qp40::paths::CacheFolder(), "/Library/Caches/Morvane/QP-40");
    ::unsetenv("QP40_ROOT");
}

}  // namespace
