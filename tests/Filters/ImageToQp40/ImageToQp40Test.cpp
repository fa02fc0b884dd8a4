// The photo filter in-process: the page it hands to rastertoqp40's
// pipeline, the same stream as a raster of that page, and files it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FilterOutput.h"
#include "ImageToQp40.h"
#include "PhotoFixtures.h"

namespace qp40::phototest {
namespace {

const std::string kPpd = QP40_SOURCE_DIR "/packaging/QP-40.ppd";

void NoSleep(unsigned) {}

struct JobRun {
    int status = -1;
    std::string stream;
};

FilterEnvironment Environment(FilterOutput* out) {
    FilterEnvironment env;
    env.output = out;
    env.sleepFn = NoSleep;
    env.ppdPath = kPpd.c_str();
    env.installSignalHandler = false;
    return env;
}

std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return argv;
}

// imagetoqp40 on a file (job-id "photo": no job file is waited for).
JobRun RunPhoto(const Bytes& file, const std::string& options, const std::string& copies = "1") {
    // One file per test process: ctest runs this binary's tests side by side,
    // and the filter maps its input (a file rewritten under it would fault).
    const std::string path = ::testing::TempDir() + "/photo-input-" + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    StringOutput out;
    std::vector<std::string> args = {"imagetoqp40", "photo", "user", "title", copies, options, path};
    std::vector<char*> argv = Argv(args);
    JobRun r;
    r.status = ImageToQp40Main(int(argv.size()), argv.data(), Environment(&out));
    std::remove(path.c_str());
    r.stream = out.bytes;
    return r;
}

ssize_t AppendBytes(void* ctx, unsigned char* buffer, size_t bytes) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<char*>(buffer), bytes);
    return ssize_t(bytes);
}

// rastertoqp40 on a raster of one page holding image.
JobRun RunRaster(const RgbImage& image, double xdpi, double ydpi, const std::string& options) {
    std::string raster;
    cups_raster_t* ras = cupsRasterOpenIO(AppendBytes, &raster, CUPS_RASTER_WRITE_COMPRESSED);
    cups_page_header2_t h{};
    h.HWResolution[0] = unsigned(xdpi);
    h.HWResolution[1] = unsigned(ydpi);
    h.cupsWidth = unsigned(image.width);
    h.cupsHeight = unsigned(image.height);
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsBytesPerLine = unsigned(image.width) * 3;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.NumCopies = 1;
    cupsRasterWriteHeader2(ras, &h);
    cupsRasterWritePixels(ras, const_cast<uint8_t*>(image.pixels.data()), unsigned(image.pixels.size()));
    cupsRasterClose(ras);
    MemoryRaster memory{reinterpret_cast<const unsigned char*>(raster.data()), raster.size(), 0};
    StringOutput out;
    FilterEnvironment env = Environment(&out);
    env.readRaster = MemoryRaster::Read;
    env.readContext = &memory;
    std::vector<std::string> args = {"rastertoqp40", "photo", "user", "title", "1", options};
    std::vector<char*> argv = Argv(args);
    JobRun r;
    r.status = RasterToQp40Main(int(argv.size()), argv.data(), env);
    r.stream = out.bytes;
    return r;
}

// The page each sheet and resolution gets: the PPD's size in points at the
// resolution, as CUPS's raster has it.
TEST(ImageToQp40, PageSizeAndResolutionFromOptionsOverThePpd) {
    struct Case {
        std::string options;
        int width, height;
        double xdpi, ydpi;
        int orientation;
    };
    const std::vector<Case> cases = {
        {"", 1844, 1240, 300, 300, 0},
        {"PageSize=102x153mm", 1240, 1844, 300, 300, 0},
        {"media=127x178mm Resolution=600x600dpi", 3096, 4276, 600, 600, 0},
        {"Resolution=300x600dpi", 1844, 2480, 300, 600, 0},
        {"orientation-requested=4 print-scaling=fill", 1844, 1240, 300, 300, 4},
    };
    for (const Case& c : cases) {
        cups_option_t* options = nullptr;
        const int n = cupsParseOptions(c.options.c_str(), 0, &options);
        const photo::PrintRequest r = PhotoRequest(kPpd.c_str(), n, options);
        cupsFreeOptions(n, options);
        EXPECT_EQ(r.pageWidth, c.width) << c.options;
        EXPECT_EQ(r.pageHeight, c.height) << c.options;
        EXPECT_EQ(r.xdpi, c.xdpi) << c.options;
        EXPECT_EQ(r.ydpi, c.ydpi) << c.options;
        EXPECT_EQ(r.orientationRequested, c.orientation) << c.options;
    }
}

// A photo of exactly the page's dots goes through the raster filter's
// pipeline unchanged: the stream is the one a raster of it gives, for each
// sheet and border.
TEST(ImageToQp40, APageSizedPhotoGivesTheStreamOfItsRaster) {
    struct Case {
        std::string options;
        int width, height;
        double xdpi, ydpi;
    };
    const std::vector<Case> cases = {
        {"", 1844, 1240, 300, 300},
        {"PageSize=102x153mm Border=True", 1240, 1844, 300, 300},
    };
    for (const Case& c : cases) {
        const RgbImage page = Quadrants(c.width, c.height);
        const JobRun photo = RunPhoto(EncodePng(page), c.options);
        const JobRun raster = RunRaster(page, c.xdpi, c.ydpi, c.options);
        EXPECT_EQ(photo.status, 0);
        ASSERT_FALSE(raster.stream.empty());
        EXPECT_TRUE(photo.stream == raster.stream) << c.options;
    }
}

TEST(ImageToQp40, CopiesBecomePrints) {
    const JobRun one = RunPhoto(EncodeJpeg(Quadrants(600, 400)), "");
    const JobRun two = RunPhoto(EncodeJpeg(Quadrants(600, 400)), "", "2");
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(two.status, 0);
    EXPECT_GT(two.stream.size(), one.stream.size() * 3 / 2);
}

// A damaged or huge file ends the job with an error and nothing written.
TEST(ImageToQp40, AFileThatCannotBePrintedWritesNothing) {
    const Bytes jpeg = EncodeJpeg(Quadrants(600, 400));
    const std::vector<Bytes> files = {
        Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 3),
        Bytes(1000, 0x42),
        {},
    };
    for (const Bytes& f : files) {
        const JobRun r = RunPhoto(f, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.stream.empty());
    }
}

}  // namespace
}  // namespace qp40::phototest
