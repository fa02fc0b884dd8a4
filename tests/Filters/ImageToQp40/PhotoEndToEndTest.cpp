// Photos submitted with lp to a private cupsd reach the emulated QP-40
// through imagetoqp40 (chosen by the PPD's *cupsFilter2 lines): the zone
// plate without false rings, every EXIF orientation upright, tagged colours
// as LittleCMS converts them, HEIF by our MIME type, and a damaged file
// with nothing printed. The prints are compared through the previews of the
// streams the backend was handed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "EmulatedRig.h"
#include "PhotoFixtures.h"
#include "StreamDecoder.h"
#include "TestPhotos.h"

namespace qp40::phototest {
namespace {

namespace fs = std::filesystem;
using qp40::testing::EmulatedRig;
using qp40::testing::JobState;
using Options = std::vector<std::pair<std::string, std::string>>;

// One rig (private cupsd, filter, backend and emulator) serves every test in the suite: it is
// started once in SetUpTestSuite and kept in the static rig_, so the tests run one after another
// against the same queue and work directory.
class PhotoEndToEndTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qp40::testing::RigConfig config;
        config.filter = QP40_FILTER;
        config.backend = QP40_BACKEND;
        config.emulator = QP40_EMULATOR;
        config.ppd = QP40_PPD_GZ;
        config.iccProfile = QP40_ICC_PROFILE;
        config.emulatorArgs = {"--media", "310", "--remain", "150", "--remain-half", "300"};
        std::string error;
        // Start hands back an owning pointer, which is released into the raw static so
        // TearDownTestSuite can delete it; a null result stays in rig_, and the ASSERT below only
        // ends this static function.
        rig_ = EmulatedRig::Start(config, &error).release();
        ASSERT_NE(rig_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    // A failed start only stops SetUpTestSuite, so each test checks the rig itself and stops at
    // once instead of using a null rig.
    void SetUp() override { ASSERT_NE(rig_, nullptr); }

    // Writes the file, prints it and returns the job's first print as a
    // preview, or fails.
    RgbImage PrintPhoto(const std::string& name, const Bytes& file, const Options& options = {}) {
        // Files go in the rig's work directory under the given name, so two calls with the same
        // name overwrite each other; the preview later lands beside it as name.preview.png.
        const std::string path = rig_->workDir() + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    std::streamsize(file.size()));
        std::string error;
        const int job = rig_->Print(path, options, &error);
        EXPECT_GT(job, 0) << error;
        // From here on failures are EXPECTs, not ASSERTs, so a job that fails or times out still
        // goes through the decoding steps and reports each problem, with the error log's tail
        // attached.
        const JobState state = rig_->WaitForJob(job, std::chrono::seconds(120));
        EXPECT_EQ(state, JobState::kCompleted) << name << rig_->cups().ErrorLogTail();
        std::ifstream in(rig_->capturedStream(job), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const auto stream = decode::Decode(bytes.data(), bytes.size());
        EXPECT_TRUE(stream.Ok());
        if (stream.prints.empty()) {
            ADD_FAILURE() << name << ": no print";
            return {};
        }
        // The preview goes through a PNG on disk, and its samples are then copied into the photo
        // library's RgbImage, the type the measures in PhotoFixtures take.
        const std::string png = rig_->workDir() + "/" + name + ".preview.png";
        EXPECT_TRUE(decode::WritePreviewPng(stream.prints[0], png));
        qp40::testing::RgbImage preview;
        EXPECT_TRUE(qp40::testing::ReadPng(png, &preview));
        return RgbImage{preview.width, preview.height,
                        photo::Samples(preview.pixels.begin(), preview.pixels.end())};
    }

    static EmulatedRig* rig_;
};
EmulatedRig* PhotoEndToEndTest::rig_ = nullptr;

// The picture's extent on the preview: where any channel is below 235.
struct Box {
    int x0, y0, x1, y1;
};
// The box starts inverted (x0 = width, x1 = -1), so a preview with no sample under 235 comes back
// with x1 < x0; a preview inked only at (100,50) and (900,700) gives x 100..900, y 50..700.
Box InkBox(const RgbImage& img) {
    Box b{img.width, img.height, -1, -1};
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 3];
            if (std::min({p[0], p[1], p[2]}) < 235) {
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            }
        }
    }
    return b;
}

// The largest difference of block means (blocks x blocks grid over the
// picture's box) between two previews of the same layout.
double WorstBlock(const RgbImage& a, const RgbImage& b, int blocks) {
    if (a.width != b.width || a.height != b.height) return 999;
    const Box box = InkBox(a);
    const int bw = (box.x1 - box.x0 + 1) / blocks, bh = (box.y1 - box.y0 + 1) / blocks;
    double worst = 0;
    for (int j = 0; j < blocks; ++j) {
        for (int i = 0; i < blocks; ++i) {
            const auto ma = Mean(a, box.x0 + i * bw, box.y0 + j * bh, bw, bh);
            const auto mb = Mean(b, box.x0 + i * bw, box.y0 + j * bh, bw, bh);
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(ma[c] - mb[c]));
        }
    }
    return worst;
}

// The plate swings 45 each side of 128, so 90 levels from peak to trough: a spread of at least 70
// in the centre means the coarse rings survive, and at most 8 at the corners means the finest
// rings were smoothed rather than folded into new ones.
TEST_F(PhotoEndToEndTest, ZonePlateHasNoFalseRingsAndKeepsItsCentre) {
    JpegOptions o;
    o.quality = 92;
    const RgbImage preview = PrintPhoto("zone.jpg", EncodeJpeg(ZonePlate(6000, 4000), o),
                                        {{"PageSize", "153x102mm"}});
    const Box box = InkBox(preview);
    ASSERT_GT(box.x1 - box.x0, 1000);
    const int cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    EXPECT_GE(Spread(preview, cx - 20, cy - 20, 40, 40), 70);
    // The four corners of the photo, where the rings are three times finer than the dots.
    for (auto [x, y] : {std::pair{box.x0 + 40, box.y0 + 40}, {box.x1 - 80, box.y0 + 40},
                        {box.x0 + 40, box.y1 - 80}, {box.x1 - 80, box.y1 - 80}}) {
        EXPECT_LE(Spread(preview, x, y, 40, 40), 8) << x << "," << y;
    }
}

// Each stored file holds the upright picture under the inverse of its orientation, so applying the
// EXIF tag must reproduce the reference print; full chroma keeps colour at full resolution, so
// turned and mirrored files don't blur the quadrant edges differently from the reference.
TEST_F(PhotoEndToEndTest, EveryExifOrientationPrintsAsTheUprightPhoto) {
    const RgbImage upright = Quadrants(1500, 1000);
    JpegOptions o;
    o.fullChroma = true;
    const RgbImage reference = PrintPhoto("upright.jpg", EncodeJpeg(upright, o));
    for (int orientation = 2; orientation <= 8; ++orientation) {
        o.orientation = orientation;
        const std::string name = "stored-" + std::to_string(orientation) + ".jpg";
        const RgbImage printed = PrintPhoto(name, EncodeJpeg(StoreForOrientation(upright, orientation), o));
        EXPECT_LE(WorstBlock(printed, reference, 8), 2.0) << name;
    }
}

// For each profile the chart tagged with it is printed beside an untagged chart of the same
// colours already converted to sRGB by LittleCMS; 6x6 blocks over a 3x2 patch grid keep each block
// inside one patch.
TEST_F(PhotoEndToEndTest, TaggedChartsPrintAsTheirLittleCmsConversion) {
    const std::vector<std::array<uint8_t, 3>> colours = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 150, 100}, {90, 160, 220}, {128, 128, 128}};
    for (const auto& [name, icc] : {std::pair{"adobe-rgb", AdobeRgbProfile()}, {"display-p3", DisplayP3Profile()}}) {
        std::vector<std::array<uint8_t, 3>> converted;
        for (const auto& c : colours) converted.push_back(ToSrgbByLcms(icc, c));
        PngOptions tagged;
        tagged.icc = icc;
        const RgbImage got = PrintPhoto(std::string(name) + ".png", EncodePng(Chart(1500, 1000, 3, 2, colours), tagged));
        const RgbImage want = PrintPhoto(std::string(name) + "-converted.png", EncodePng(Chart(1500, 1000, 3, 2, converted)));
        EXPECT_LE(WorstBlock(got, want, 6), 2.0) << name;
    }
}

// Only the .heic name and content set this file apart from the PNG, so the print shows that the
// MIME typing in front of the filter takes it; the threshold is looser than elsewhere because HEVC
// at quality 100 can still shift colours.
TEST_F(PhotoEndToEndTest, HeifIsTakenByOurMimeTypeAndPrintsLikeThePng) {
    const RgbImage upright = Quadrants(900, 600);
    const RgbImage fromHeif = PrintPhoto("quadrants.heic", EncodeHeif(upright));
    const RgbImage fromPng = PrintPhoto("quadrants.png", EncodePng(upright));
    EXPECT_LE(WorstBlock(fromHeif, fromPng, 4), 3.0);
}

// Last: a job that fails stops the queue.
TEST_F(PhotoEndToEndTest, ZDamagedFileEndsTheJobWithNothingPrinted) {
    const Bytes jpeg = EncodeJpeg(Quadrants(900, 600));
    const std::string path = rig_->workDir() + "/damaged.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                std::streamsize(jpeg.size() / 2));
    std::string error;
    const int job = rig_->Print(path, {}, &error);
    ASSERT_GT(job, 0) << error;
    const JobState state = rig_->WaitForJob(job, std::chrono::seconds(60));
    EXPECT_NE(state, JobState::kCompleted);
    std::error_code ec;
    // A missing capture file sets ec and counts the same as an empty one: either way no stream
    // reached the backend.
    EXPECT_EQ(fs::file_size(rig_->capturedStream(job), ec) > 0 && !ec, false)
        << "a stream reached the backend";
    // 1 << 20 takes 1 MiB of the log's tail; the job must leave the damaged-JPEG text there, not
    // merely end in a state other than completed.
    EXPECT_NE(rig_->cups().ErrorLogTail(1 << 20).find("JPEG file damaged"), std::string::npos);
}

}  // namespace
}  // namespace qp40::phototest
