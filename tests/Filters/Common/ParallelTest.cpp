// The filter's threads: the job's thread count, row bands that cover every
// row once and end with the call, and a page's picture steps giving the
// same bytes on any number of threads.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "ImgLib.h"
#include "Parallel.h"
#include "PhotoImageBuffer.h"
#include "PhotoPrinterDeviceQP40.h"

namespace {

// Sets QP40_THREADS (or unsets it, for null) for one scope.
class ThreadsVariable {
  public:
    explicit ThreadsVariable(const char* value) {
        if (value != nullptr) {
            setenv("QP40_THREADS", value, 1);
        } else {
            unsetenv("QP40_THREADS");
        }
    }
    ~ThreadsVariable() { unsetenv("QP40_THREADS"); }
};

TEST(JobThreads, TheVariableOrTheOnlineProcessorsWithinTheCap) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const int machine = static_cast<int>(std::clamp<long>(online, 1, kMaxThreads));
    const std::pair<const char*, int> cases[] = {
        {nullptr, machine}, {"1", 1},         {"2", 2},       {"8", 8},
        {"9", kMaxThreads}, {"1000", 8},      {"0", machine}, {"-2", machine},
        {"", machine},      {"two", machine}, {"2x", machine}};
    for (const auto& [value, threads] : cases) {
        ThreadsVariable variable(value);
        EXPECT_EQ(JobThreads(), threads) << (value != nullptr ? value : "(unset)");
    }
}

TEST(ForEachBand, EveryRowOnceInBandsOfNearlyEqualHeight) {
    for (int threads : {1, 2, 3, 8, 20}) {
        for (int64_t rows : {1, 63, 64, 127, 128, 1000, 2437}) {
            std::mutex lock;
            std::vector<std::pair<int64_t, int64_t>> bands;
            std::vector<int> seen(static_cast<size_t>(rows), 0);
            ForEachBand(threads, rows, 64, [&](int64_t first, int64_t count) {
                for (int64_t r = first; r < first + count; ++r) ++seen[static_cast<size_t>(r)];
                std::lock_guard<std::mutex> guard(lock);
                bands.emplace_back(first, count);
            });
            const int expected = BandCount(threads, rows, 64);
            ASSERT_EQ(static_cast<int>(bands.size()), expected) << threads << " " << rows;
            EXPECT_LE(expected, std::min(threads, kMaxThreads) * kBandsPerThread);
            if (threads == 1) {
                EXPECT_EQ(expected, 1);
            }
            for (int v : seen) ASSERT_EQ(v, 1) << threads << " threads, " << rows << " rows";
            for (auto [first, count] : bands) {
                EXPECT_TRUE(count == rows || count >= 64) << count;
                EXPECT_LE(count, rows / expected + 1);
            }
        }
    }
    ForEachBand(2, 0, 64, [](int64_t, int64_t) { FAIL() << "no rows, no band"; });
}

// The threads of this process, as the kernel lists them.
size_t ProcessThreads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

TEST(ForEachBand, BandsRunSideBySideAndEndWithTheCall) {
    const size_t before = ProcessThreads();
    std::atomic<int> arrived{0};
    std::atomic<bool> together{true};
    std::mutex lock;
    std::set<std::thread::id> ids;
    ForEachBand(4, 400, 64, [&](int64_t, int64_t) {
        {
            std::lock_guard<std::mutex> guard(lock);
            ids.insert(std::this_thread::get_id());
        }
        // The first four bands wait here for each other: only bands that
        // run side by side get past (a generous limit keeps a failure finite).
        ++arrived;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (arrived.load() < 4) {
            if (std::chrono::steady_clock::now() > limit) {
                together = false;
                break;
            }
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(together.load());
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 1u);  // the caller takes bands too
    EXPECT_EQ(ProcessThreads(), before);
}

// A photo-like page buffer as the page loop hands it over.
unsigned char* PageBuffer(int w, int h, unsigned seed) {
    const int64_t row = ((int64_t{w} * 24 + 31) / 32) * 4;
    auto* b = static_cast<unsigned char*>(GlobalAlloc(0, static_cast<size_t>(row * h)));
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < row; ++i) {
            const int smooth = (i * 255 / static_cast<int>(row) + y * 255 / h) / 2;
            b[y * row + i] = static_cast<unsigned char>(
                i < w * 3 ? std::clamp(smooth + static_cast<int>(rng() % 41) - 20, 0, 255) : 0);
        }
    }
    return b;
}

struct StepsCase {
    const char* name;
    int64_t resolutionMode;
    bool paperRotate;
    int width, height;
};

// Every picture step on, with one to three threads: the same picture.
TEST(ColorProcessThreads, SameBytesOnAnyNumberOfThreads) {
    const StepsCase cases[] = {{"plain", 0, false, 700, 1300},
                               {"turned", 0, true, 900, 500},
                               {"300x600 turned", 1, true, 500, 700},
                               {"600x600", 2, false, 1200, 1100},
                               {"small", 0, false, 40, 30}};
    for (const StepsCase& c : cases) {
        std::vector<std::vector<unsigned char>> results;
        for (int threads : {1, 2, 3}) {
            DeviceMediaBufferInfo medium;
            DeviceEntry_QP40 device;
            device.SetMediaInfo(medium, 3, 1.53);
            PhotoImageBuffer b;
            b.Alloc(medium);
            b.border = true;
            b.icm = false;
            b.sharpness = 750;
            b.colorAdjustment = true;
            const int32_t gamma[3] = {140, 90, 100}, intensity[3] = {20, -10, 0},
                          contrast[3] = {100, 0, -50};
            std::memcpy(b.gamma, gamma, sizeof gamma);
            std::memcpy(b.intensity, intensity, sizeof intensity);
            std::memcpy(b.contrast, contrast, sizeof contrast);
            b.saturation = 300;
            b.resolutionMode = c.resolutionMode;
            b.paperRotate = c.paperRotate;
            b.threads = threads;
            _tagBITMAPHANDLE* out =
                b.ColorProcess(PageBuffer(c.width, c.height, 7), c.width, c.height, 0);
            ASSERT_NE(out, nullptr) << c.name;
            std::vector<unsigned char> pixels;
            for (int32_t y = 0; y < out->nHeight; ++y) {
                const unsigned char* row = out->pBits + int64_t{y} * out->nRowBytes;
                pixels.insert(pixels.end(), row, row + out->nWidth * 3);
            }
            results.push_back(std::move(pixels));
            ReleasePicture(out);
        }
        EXPECT_TRUE(results[0] == results[1]) << c.name << ": two threads differ";
        EXPECT_TRUE(results[0] == results[2]) << c.name << ": three threads differ";
    }
}

// Working memory (the resize's and the sharpen's rows) refused, pictures
// granted: every border strip is left out, as when each strip was resized
// whole, so the canvas stays white, and the sharpen leaves the rows as they
// are - on any number of threads.
void* NoWorkingMemory(size_t size) {
    // The tone tables' one-pixel planes are smaller, the pictures larger.
    const bool working = size >= (size_t{16} << 10) && size < (size_t{1} << 20);
    return working ? nullptr : std::malloc(size);
}

TEST(ColorProcessThreads, WithoutWorkingMemoryTheStripsAreLeftOut) {
    std::vector<std::vector<unsigned char>> results;
    for (int threads : {1, 2, 3}) {
        DeviceMediaBufferInfo medium;
        DeviceEntry_QP40 device;
        device.SetMediaInfo(medium, 3, 1.53);
        PhotoImageBuffer b;
        b.Alloc(medium);
        b.border = true;
        b.icm = false;
        b.sharpness = 750;
        b.threads = threads;
        unsigned char* page = PageBuffer(600, 1300, 9);
        qp40::imglib::SetAllocFunction(NoWorkingMemory);
        _tagBITMAPHANDLE* out = b.ColorProcess(page, 600, 1300, 0);
        qp40::imglib::SetAllocFunction(nullptr);
        ASSERT_NE(out, nullptr);
        std::vector<unsigned char> pixels;
        for (int32_t y = 0; y < out->nHeight; ++y) {
            const unsigned char* row = out->pBits + int64_t{y} * out->nRowBytes;
            pixels.insert(pixels.end(), row, row + out->nWidth * 3);
        }
        ReleasePicture(out);
        // White through the saturation's round trip: one value everywhere.
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), pixels[0]),
                  static_cast<std::ptrdiff_t>(pixels.size()))
            << threads << " threads";
        results.push_back(std::move(pixels));
    }
    EXPECT_TRUE(results[0] == results[1]);
    EXPECT_TRUE(results[0] == results[2]);
}

}  // namespace
