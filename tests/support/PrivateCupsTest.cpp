// The private cupsd and the PPD under real CUPS, with stand-ins for the
// filter (passes the raster through) and the backend (keeps it): a photo
// submitted with lp must reach the driver as one 24-bit RGB raster page at
// exactly the medium's dot count, with the copies in its header.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "PrivateCups.h"
#include "TestPhotos.h"

namespace qp40::testing {
namespace {

struct RasterPage {
    unsigned width = 0, height = 0, bitsPerPixel = 0, colorSpace = 0, copies = 0;
    unsigned xdpi = 0, ydpi = 0;
};

std::vector<RasterPage> ReadRaster(const std::string& path) {
    std::vector<RasterPage> pages;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    std::vector<unsigned char> line;
    while (r != nullptr && cupsRasterReadHeader2(r, &h)) {
        pages.push_back({h.cupsWidth, h.cupsHeight, h.cupsBitsPerPixel, h.cupsColorSpace,
                         h.NumCopies, h.HWResolution[0], h.HWResolution[1]});
        line.resize(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y)
            if (cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine) == 0) break;
    }
    if (r != nullptr) cupsRasterClose(r);
    close(fd);
    return pages;
}

class PrivateCupsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        CupsPrograms p;
        p.filter = QP40_SOURCE_DIR "/tests/support/standins/rastertoqp40";
        p.backend = QP40_SOURCE_DIR "/tests/support/standins/qelbackend";
        p.ppd = QP40_PPD_GZ;
        std::string error;
        cups_ = PrivateCups::Start(p, &error).release();
        ASSERT_NE(cups_, nullptr) << error;
        ASSERT_TRUE(cups_->AddQueue("MORVANE_SYSTEMS_QP_40", "MORVANE SYSTEMS QP-40",
                                    "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=STANDIN", &error))
            << error;
        photos_ = cups_->tree() + "/photos";
        std::filesystem::create_directories(photos_);
    }
    static void TearDownTestSuite() {
        delete cups_;
        cups_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(cups_, nullptr); }

    // Prints a quadrant photo of w x h pixels (as JPEG, PNG or PDF) and
    // returns the raster pages the backend received.
    std::vector<RasterPage> PrintPhoto(const std::string& kind, int w, int h,
                                       const std::vector<std::pair<std::string, std::string>>& opts,
                                       double wPt, double hPt) {
        std::string base = photos_ + "/photo-" + std::to_string(w) + "x" + std::to_string(h);
        std::string png = base + ".png", jpg = base + ".jpg", pdf = base + ".pdf";
        EXPECT_TRUE(WritePng(MakeQuadrantPhoto(w, h), png));
        std::string file = png;
        if (kind != "png") {
            EXPECT_TRUE(PngToJpeg(png, jpg));
            file = jpg;
        }
        if (kind == "pdf") {
            EXPECT_TRUE(JpegToPdf(jpg, w, h, wPt, hPt, pdf));
            file = pdf;
        }
        std::string error;
        int job = cups_->Print("MORVANE_SYSTEMS_QP_40", file, opts, &error);
        EXPECT_GT(job, 0) << error;
        if (job <= 0) return {};
        JobState state = cups_->WaitForJob(job, std::chrono::seconds(60));
        EXPECT_EQ(state, JobState::kCompleted) << JobStateName(state) << cups_->ErrorLogTail();
        return ReadRaster(cups_->qp40Root() + "/received-" + std::to_string(job) + ".bin");
    }

    static PrivateCups* cups_;
    static std::string photos_;
};
PrivateCups* PrivateCupsTest::cups_ = nullptr;
std::string PrivateCupsTest::photos_;

struct SizeCase {
    const char* kind;  // jpg, png or pdf
    const char* pageSize;
    const char* resolution;
    int copies;
    unsigned width, height;  // raster dots expected
};

// Every page size at 300 dpi from one source kind or another, the two
// 600-line modes, and copies: the raster must be the medium's exact dots.
const SizeCase kSizes[] = {
    {"jpg", "153x102mm", "300x300dpi", 2, 1844, 1240},
    {"png", "102x153mm", "300x300dpi", 1, 1240, 1844},
    {"pdf", "127x89mm", "300x300dpi", 3, 1548, 1088},
    {"jpg", "89x127mm", "300x300dpi", 1, 1088, 1548},
    {"png", "127x127mm", "300x300dpi", 1, 1548, 1540},
    {"jpg", "127x178mm", "300x300dpi", 1, 1548, 2138},
    {"pdf", "153x115mm", "300x300dpi", 1, 1844, 1386},
    {"jpg", "115x153mm", "300x300dpi", 1, 1386, 1844},
    {"png", "153x153mm", "300x300dpi", 1, 1844, 1836},
    {"pdf", "153x204mm", "300x300dpi", 2, 1844, 2436},
    {"jpg", "153x229mm", "300x300dpi", 1, 1844, 2740},
    {"jpg", "153x102mm", "300x600dpi", 1, 1844, 2480},
    {"pdf", "102x153mm", "600x600dpi", 1, 2480, 3688},
};

TEST_F(PrivateCupsTest, EveryPageSizeReachesTheFilterAtTheMediumsDotsWithCopiesInTheHeader) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.pageSize + " " + c.resolution);
        // The photo has the page's shape at 300 dpi, so CUPS neither turns
        // nor crops it.
        unsigned w300 = c.width * 300 / (c.resolution[0] == '6' ? 600 : 300);
        unsigned h300 = c.height * 300 / (c.resolution[4] == '6' ? 600 : 300);
        std::vector<RasterPage> pages = PrintPhoto(c.kind, int(w300) / 2, int(h300) / 2,
                                                   {{"PageSize", c.pageSize},
                                                    {"Resolution", c.resolution},
                                                    {"copies", std::to_string(c.copies)}},
                                                   w300 * 72.0 / 300, h300 * 72.0 / 300);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].width, c.width);
        EXPECT_EQ(pages[0].height, c.height);
        EXPECT_EQ(pages[0].bitsPerPixel, 24u);
        EXPECT_EQ(pages[0].colorSpace, unsigned(CUPS_CSPACE_RGB));
        EXPECT_EQ(pages[0].copies, unsigned(c.copies));
    }
}

TEST_F(PrivateCupsTest, JobsRunWithTheDriversRootAndTheTreeIsPrivate) {
    // The filter and backend see QP40_ROOT pointing into the private tree
    // (the stand-in backend wrote below it), and the cache folder is there
    // for the backend to write and the filter to read.
    struct stat st {};
    ASSERT_EQ(stat(cups_->cacheFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    EXPECT_NE(cups_->tree().find("/qp40-cups-"), std::string::npos);
    EXPECT_NE(ReadTextFile(cups_->tree() + "/etc/cups/cupsd.conf").find("Listen 127.0.0.1:"),
              std::string::npos);
}

TEST(PrivateCupsStop, StoppingRemovesTheTreeAndTheDaemon) {
    CupsPrograms p;
    p.filter = QP40_SOURCE_DIR "/tests/support/standins/rastertoqp40";
    p.backend = QP40_SOURCE_DIR "/tests/support/standins/qelbackend";
    p.ppd = QP40_PPD_GZ;
    std::string error;
    auto cups = PrivateCups::Start(p, &error);
    ASSERT_NE(cups, nullptr) << error;
    std::string tree = cups->tree();
    int port = cups->port();
    cups->Stop();
    EXPECT_FALSE(std::filesystem::exists(tree));
    http_t* http =
        httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 500, nullptr);
    EXPECT_EQ(http, nullptr) << "cupsd still answers after Stop";
    if (http != nullptr) httpClose(http);
}

TEST(PrivateCupsFailure, AJobWhoseFilterFailsIsReportedAndCancelledNotWaitedFor) {
    // ErrorPolicy abort-job: the job ends at once instead of stopping the
    // queue, and the next job on the same queue still runs.
    CupsPrograms p;
    p.filter = QP40_SOURCE_DIR "/tests/support/standins/failing-filter";
    p.backend = QP40_SOURCE_DIR "/tests/support/standins/qelbackend";
    p.ppd = QP40_PPD_GZ;
    std::string error;
    auto cups = PrivateCups::Start(p, &error);
    ASSERT_NE(cups, nullptr) << error;
    ASSERT_TRUE(cups->AddQueue("MORVANE_SYSTEMS_QP_40", "MORVANE SYSTEMS QP-40",
                               "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=STANDIN", &error))
        << error;
    std::string png = cups->tree() + "/photo.png";
    ASSERT_TRUE(WritePng(MakeQuadrantPhoto(922, 620), png));
    for (int round = 0; round < 2; ++round) {
        int job = cups->Print("MORVANE_SYSTEMS_QP_40", png, {{"PageSize", "153x102mm"}}, &error);
        ASSERT_GT(job, 0) << error;
        auto start = std::chrono::steady_clock::now();
        JobState state = cups->WaitForJob(job, std::chrono::seconds(60));
        EXPECT_TRUE(state == JobState::kAborted || state == JobState::kStopped)
            << JobStateName(state);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        // The harness cancelled a stopped job; CUPS ends it shortly.
        JobState after = JobState::kUnknown;
        for (int i = 0; i < 100; ++i) {
            after = cups->GetJobState(job);
            if (after == JobState::kAborted || after == JobState::kCanceled) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(after == JobState::kAborted || after == JobState::kCanceled)
            << JobStateName(after);
    }
}

}  // namespace
}  // namespace qp40::testing
