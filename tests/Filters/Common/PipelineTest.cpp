// Whole jobs through the page loop with one thread and with two: several
// pages, copies, two-up, a skipped bad page, 300 x 600 and 600 x 600 dpi,
// rotation and a cancel. Both runs must give the same stream, and that
// stream must be the one the filter wrote before it used threads (kept
// here as digests). A job with an ICC profile is compared between the two
// thread counts only, so the colour step may change on its own.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FilterTestSupport.h"

namespace {

using namespace qp40test;

// Every adjustment on, no ICC.
const std::string kAll =
    "QelBorder=Enable QelSharpness=3 QelColorAdjustment=Enable QelGamma=20 QelBrightness=10 "
    "QelContrast=15 QelChroma=20 QelICM=None";

// A photo-like page: gradients, grain and hard edges, different per seed.
RasterPage Photo(unsigned width, unsigned height, unsigned copies, uint32_t seed) {
    RasterPage page;
    page.width = width;
    page.height = height;
    page.copies = copies;
    page.pixel = [width, height, seed](unsigned x, unsigned y, int s) {
        uint32_t n = (x * 73856093u) ^ (y * 19349663u) ^ (static_cast<uint32_t>(s) * 83492791u) ^
                     (seed * 2654435761u);
        n ^= n >> 13;
        n *= 0x5bd1e995u;
        n ^= n >> 15;
        const unsigned base = s == 0   ? x * 255 / width
                              : s == 1 ? y * 255 / height
                                       : (x + y) * 255 / (width + height);
        const bool edge = (x / 37 + y / 53 + seed) % 4 == 0;
        const int v = static_cast<int>(base) + static_cast<int>(n & 31) - 16 + (edge ? 50 : 0);
        return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    return page;
}

// FNV-1a, 64 bits: enough to tell two streams apart.
uint64_t Digest(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Sets QP40_THREADS for one run of the filter.
class ThreadsVariable {
  public:
    explicit ThreadsVariable(int threads) {
        setenv("QP40_THREADS", std::to_string(threads).c_str(), 1);
    }
    ~ThreadsVariable() { unsetenv("QP40_THREADS"); }
};

// Collects the stream and raises the cancel flag once the given number of
// prints (START frames) went out, as SIGTERM could between two prints.
class CancellingOutput final : public FilterOutput {
  public:
    explicit CancellingOutput(int prints) : prints_(prints) {}
    bool Write(const void* data, size_t len) override {
        bytes.append(static_cast<const char*>(data), len);
        if (len >= 32 && std::string(static_cast<const char*>(data) + 8, 5) == "START" &&
            ++started_ == prints_) {
            Canceled.store(1);
        }
        return true;
    }
    std::string bytes;

  private:
    int prints_;
    int started_ = 0;
};

// The whole filter in-process with `threads` threads; cancelAfter > 0
// cancels the job once that many prints were written.
std::string RunJob(int threads, const std::string& raster, const std::string& options,
                   int cancelAfter = 0) {
    ThreadsVariable variable(threads);
    if (cancelAfter == 0) return RunFilter(raster, options).stream;
    MemoryRaster memory{reinterpret_cast<const unsigned char*>(raster.data()), raster.size(), 0};
    CancellingOutput out(cancelAfter);
    FilterEnvironment env;
    env.output = &out;
    env.readRaster = MemoryRaster::Read;
    env.readContext = &memory;
    env.sleepFn = NoSleep;
    env.ppdPath = "";
    env.installSignalHandler = false;
    std::vector<std::string> args = {"rastertoqp40", "42", "user", "title", "1", options};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    RasterToQp40Main(static_cast<int>(argv.size()), argv.data(), env);
    return out.bytes;
}

struct JobCase {
    const char* name;
    const char* loaded;  // MEDIA_SIZE of the job file, or null for none
    int remainHalf;
    std::string options;
    std::vector<RasterPage> pages;
    int cancelAfter;
    int prints;          // prints in the stream
    const char* digest;  // of the stream the filter wrote before it used threads
};

void PrintTo(const JobCase& c, std::ostream* os) {
    *os << c.name;
}

RasterPage Oversized() {
    RasterPage page;
    page.width = kMaxPageDimension + 1;
    page.height = 2;
    return page;
}

std::vector<JobCase> Jobs() {
    return {
        {"SeveralPagesAndCopies",
         nullptr,
         0,
         kAll + " PageSize=153x102mm",
         {Photo(900, 1100, 1, 1), Photo(700, 1240, 2, 2), Photo(1000, 600, 1, 3)},
         0,
         4,
         "69184ccb0da7e2d7"},
        {"TwoUpFirstAlone",
         "00400",
         1,
         kAll + " PageSize=153x102mm",
         {Photo(800, 1100, 3, 4), Photo(640, 1050, 2, 5)},
         0,
         3,
         "2019f6ef50cea13c"},
        {"SkippedBadPageAndNoCopies",
         nullptr,
         0,
         kAll + " PageSize=153x102mm",
         {Photo(600, 1100, 1, 6), Oversized(), Photo(300, 200, 0, 7), Photo(500, 1020, 2, 8)},
         0,
         3,
         "e50bd57fc66f0ac3"},
        {"Rotated300x600",
         nullptr,
         0,
         kAll + " PageSize=102x153mm Resolution=300x600dpi",
         {Photo(700, 1050, 1, 9), Photo(620, 900, 1, 10)},
         0,
         2,
         "93858dd5ef8f1609"},
        {"At600x600",
         nullptr,
         0,
         kAll + " PageSize=153x102mm Resolution=600x600dpi",
         {Photo(1400, 2200, 1, 11), Photo(1200, 1000, 1, 12)},
         0,
         2,
         "5f0655ebee445eea"},
        {"CanceledAfterTwoPrints",
         nullptr,
         0,
         kAll + " PageSize=153x102mm",
         {Photo(700, 1100, 2, 13), Photo(600, 1000, 2, 14), Photo(500, 900, 1, 15)},
         2,
         2,
         "3a15c263301a5e95"},
    };
}

class JobStreamTest : public ::testing::TestWithParam<JobCase> {};

TEST_P(JobStreamTest, OneAndTwoThreadsWriteTheEarlierStream) {
    const JobCase& c = GetParam();
    TempRoot root;
    if (c.loaded != nullptr) root.WriteLoaded("42", c.loaded, c.remainHalf);
    const std::string raster = WriteRaster(c.pages);
    const std::string one = RunJob(1, raster, c.options, c.cancelAfter);
    const std::string two = RunJob(2, raster, c.options, c.cancelAfter);
    EXPECT_EQ(Sequence(SplitFrames(one)), Prints(c.prints));
    EXPECT_EQ(Hex(Digest(one)), c.digest) << one.size() << " bytes";
    EXPECT_EQ(one.size(), two.size());
    EXPECT_TRUE(one == two) << "the two-thread stream differs";
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobStreamTest, ::testing::ValuesIn(Jobs()),
                         [](const auto& info) { return std::string(info.param.name); });

// An RGB output profile unlike sRGB, so the conversion changes every pixel.
std::string WriteProfile(const std::string& folder) {
    const std::string path = folder + "/wide.icc";
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE primaries = {{0.70, 0.29, 1}, {0.17, 0.79, 1}, {0.13, 0.04, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
    cmsFreeToneCurve(gamma);
    return path;
}

TEST(JobStream, IccJobIsTheSameWithOneAndTwoThreads) {
    TempRoot root;
    const std::string profile = WriteProfile(root.Dir());
    const std::string options =
        "PageSize=153x102mm QelBorder=Enable QelSharpness=3 QelICCProfile=" + profile;
    const std::string raster = WriteRaster({Photo(900, 1100, 2, 21), Photo(800, 700, 1, 22)});
    const std::string one = RunJob(1, raster, options);
    const std::string two = RunJob(2, raster, options);
    EXPECT_EQ(Sequence(SplitFrames(one)), Prints(3));
    EXPECT_TRUE(one == two) << "the two-thread stream differs";
    // The profile was used: the same job without it is another stream.
    EXPECT_NE(Digest(one), Digest(RunJob(1, raster, options + " QelICM=None")));
}

// A page of many copies: a cancel after the third print stops the copies
// at once, with either thread count.
TEST(JobStream, CancelDuringManyCopiesStopsAfterThePrintInFlight) {
    TempRoot root;
    const std::string raster = WriteRaster({Photo(300, 400, 9999, 31), Photo(300, 400, 1, 32)});
    const std::string options = kAll + " PageSize=153x102mm";
    const std::string one = RunJob(1, raster, options, 3);
    const std::string two = RunJob(2, raster, options, 3);
    EXPECT_EQ(Sequence(SplitFrames(one)), Prints(3));
    EXPECT_TRUE(one == two) << "the two-thread stream differs";
}

// Reads from memory and raises the cancel flag once `after` bytes are gone,
// as SIGTERM would while a page is read.
struct CancellingReader {
    MemoryRaster memory;
    size_t after;
    static ssize_t Read(void* ctx, unsigned char* buffer, size_t bytes) {
        auto* self = static_cast<CancellingReader*>(ctx);
        const ssize_t n = MemoryRaster::Read(&self->memory, buffer, std::min<size_t>(bytes, 4096));
        if (self->memory.pos >= self->after) Canceled.store(1);
        return n;
    }
};

// A cancel while the third page is read: the two pages made before it are
// printed, nothing after it is, and the rest of the raster is not read.
TEST(JobStream, CancelWhileAPageIsReadKeepsThePagesMadeBeforeIt) {
    TempRoot root;
    const std::vector<RasterPage> pages = {Photo(600, 900, 1, 41), Photo(500, 800, 1, 42),
                                           Photo(600, 900, 1, 43), Photo(600, 900, 1, 44)};
    const std::string raster = WriteRaster(pages);
    const size_t twoPages = WriteRaster({pages[0], pages[1]}).size();
    std::string streams[2];
    for (int threads : {1, 2}) {
        ThreadsVariable variable(threads);
        CancellingReader reader{
            {reinterpret_cast<const unsigned char*>(raster.data()), raster.size(), 0},
            twoPages + 100000};
        const FilterRun run =
            RunFilter("", kAll + " PageSize=153x102mm", "42", "", CancellingReader::Read, &reader);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Sequence(run.frames), Prints(2)) << threads << " threads";
        EXPECT_LT(reader.memory.pos, raster.size()) << threads << " threads";
        streams[threads - 1] = run.stream;
    }
    EXPECT_TRUE(streams[0] == streams[1]) << "the two-thread stream differs";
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

TEST(JobStream, NoThreadOutlivesTheJob) {
    TempRoot root;
    const size_t before = ProcessThreads();
    const std::string raster = WriteRaster({Photo(400, 700, 2, 51), Photo(400, 700, 1, 52)});
    const std::string options = kAll + " PageSize=153x102mm";
    EXPECT_EQ(Sequence(SplitFrames(RunJob(2, raster, options))), Prints(3));
    EXPECT_EQ(ProcessThreads(), before);
    EXPECT_EQ(Sequence(SplitFrames(RunJob(2, raster, options, 1))), Prints(1));
    EXPECT_EQ(ProcessThreads(), before);
}

}  // namespace
