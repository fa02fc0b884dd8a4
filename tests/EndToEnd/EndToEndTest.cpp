// A photo submitted with lp comes out of the emulated QP-40 exactly right.
//
// Each test runs the whole path: the built filter, backend and PPD are
// installed into a private cupsd, the emulated printer sits on a umockdev
// USB bus, the queue is made as the status daemon makes it, and a photo
// (JPEG, PNG or PDF, made here with a distinct colour in each quadrant) is
// printed with lp. Then the test looks at what arrived: the stream the
// backend carried (decoded frame by frame), the prints the printer accepted
// (its previews and summary), and the photo in each print's planes: size,
// orientation from the quadrant colours, and colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "BuiltPrintPath.h"
#include "EmulatedRig.h"
#include "StreamDecoder.h"
#include "TestPhotos.h"

namespace qp40::testing {
namespace {

namespace fs = std::filesystem;
using Options = std::vector<std::pair<std::string, std::string>>;

// The settings every print carries, as the printer sees them.
struct Controls {
    long long cutter, overcoat, retry, speed;
};

// What one job must produce.
struct Expected {
    size_t prints;        // prints on the wire (and accepted by the printer)
    int mediaCode;        // IMAGE/MULTICUT of each print
    uint32_t planeLines;  // lines of each plane (paper length at the print's dpi)
    int dpiY;
    int slots;  // pictures per print
    Controls controls;
    bool turned;                     // portrait page turned a quarter onto the medium
    int pictureWidth, pictureLines;  // the photo's extent on the plane, in dots
    // Prints of different layouts in one job: medium code, plane lines and
    // slots of each print (mediaCode, planeLines and slots then unused).
    std::vector<std::array<int, 3>> shapes = {};
};

// Quadrant of the source that shows at each preview quadrant. The filter
// turns a portrait page counter-clockwise onto the medium.
std::array<Quadrant, 4> SourceAt(bool turned) {
    if (!turned) return {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    return {kTopRight, kBottomRight, kTopLeft, kBottomLeft};
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
    std::map<std::string, std::string> out;
    std::istringstream in(ReadTextFile(path));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line.find(' ') > eq)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// The part of a preview band (rows y0..y1) that is not white paper.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};
Box InkBox(const RgbImage& img, int bandTop, int bandBottom) {
    Box b{img.width, bandBottom, -1, -1};
    for (int y = bandTop; y < bandBottom; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = img.At(x, y);
            if (std::min({p[0], p[1], p[2]}) < 235) {
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            }
        }
    return b;
}

RgbImage Crop(const RgbImage& img, const Box& b) {
    RgbImage out;
    out.width = std::max(0, b.Width());
    out.height = std::max(0, b.Height());
    out.pixels.resize(size_t(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(img.At(b.x0, b.y0 + y), size_t(out.width) * 3,
                    &out.pixels[size_t(y) * out.width * 3]);
    return out;
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RigConfig config = BuiltRigConfig();
        config.emulatorArgs = EmulatorArgs();
        std::string error;
        rig_ = EmulatedRig::Start(config, &error);
        ASSERT_NE(rig_, nullptr) << error;
        photos_ = rig_->workDir() + "/photos";
        fs::create_directories(photos_);
    }

    // A 6x8 ribbon (two 6x4 to a sheet) with an even count of half sheets.
    virtual std::vector<std::string> EmulatorArgs() const {
        return {"--media", "310", "--remain", "150", "--remain-half", "300"};
    }

    // A quadrant photo with the page's shape: w x h dots at 300 dpi, made
    // at half that size (CUPS scales it up to the page) in the given format.
    std::string MakePhoto(const std::string& kind, int w, int h, RgbImage* source, int pages = 1) {
        *source = MakeQuadrantPhoto(w / 2, h / 2);
        std::string base = photos_ + "/photo-" + std::to_string(w) + "x" + std::to_string(h);
        EXPECT_TRUE(WritePng(*source, base + ".png"));
        if (kind == "png") return base + ".png";
        EXPECT_TRUE(PngToJpeg(base + ".png", base + ".jpg"));
        if (kind == "jpg") return base + ".jpg";
        EXPECT_TRUE(JpegToPdf(base + ".jpg", w / 2, h / 2, w * 72.0 / 300, h * 72.0 / 300,
                              base + ".pdf", pages));
        return base + ".pdf";
    }

    // Prints and waits until CUPS reports the job completed.
    int PrintJob(const std::string& file, const Options& options) {
        std::string error;
        int job = rig_->Print(file, options, &error);
        EXPECT_GT(job, 0) << error;
        if (job <= 0) return job;
        JobState state = rig_->WaitForJob(job, std::chrono::seconds(150));
        EXPECT_EQ(state, JobState::kCompleted)
            << "job " << job << " ended " << JobStateName(state) << rig_->cups().ErrorLogTail();
        return job;
    }

    // Everything one job must show; firstPrint is the printer's number of
    // the job's first print (prints are numbered across jobs).
    void CheckJob(int job, const RgbImage& source, const Expected& e, size_t firstPrint) {
        SCOPED_TRACE("job " + std::to_string(job));
        // The backend wrote the job's printer information file that the
        // filter read the loaded medium from.
        std::string info = ReadTextFile(rig_->jobFile(job));
        EXPECT_NE(info.find("MEDIA_SIZE=\"00310\""), std::string::npos) << info;
        EXPECT_NE(info.find("MEDIA_REMAIN_HALF="), std::string::npos) << info;

        // The stream: well-formed frames, grouped into complete prints.
        std::vector<uint8_t> bytes = ReadBytes(rig_->capturedStream(job));
        ASSERT_FALSE(bytes.empty()) << "no stream reached the backend";
        decode::Stream s = decode::Decode(bytes.data(), bytes.size());
        ASSERT_TRUE(s.Ok()) << s.problems[0].message << " at " << s.problems[0].offset;
        ASSERT_EQ(s.prints.size(), e.prints);

        std::array<Rgb, 4> sourceMeans;
        for (int q = 0; q < 4; ++q) sourceMeans[q] = QuadrantMean(source, Quadrant(q));
        for (size_t i = 0; i < s.prints.size(); ++i) {
            const decode::Print& p = s.prints[i];
            SCOPED_TRACE("print " + std::to_string(i + 1));
            Expected shape = e;
            if (i < e.shapes.size()) {
                shape.mediaCode = e.shapes[i][0];
                shape.planeLines = uint32_t(e.shapes[i][1]);
                shape.slots = e.shapes[i][2];
            }
            EXPECT_TRUE(p.complete);
            EXPECT_EQ(p.mediaCode, shape.mediaCode);
            // Each print is preceded by its own finishing commands.
            std::vector<std::string> order;
            for (const decode::Control& c : p.controls) order.push_back(c.parameter);
            EXPECT_EQ(order,
                      (std::vector<std::string>{"CUTTER", "OVERCOAT", "BUFFCNTRL", "PRINTSPEED"}));
            EXPECT_EQ(p.Setting("CUTTER"), e.controls.cutter);
            EXPECT_EQ(p.Setting("OVERCOAT"), e.controls.overcoat);
            EXPECT_EQ(p.Setting("BUFFCNTRL"), e.controls.retry);
            EXPECT_EQ(p.Setting("PRINTSPEED"), e.controls.speed);
            for (const decode::Plane& plane : p.planes) {
                EXPECT_TRUE(plane.present);
                EXPECT_EQ(plane.width, decode::kHeadWidthDots);
                EXPECT_EQ(plane.height, shape.planeLines);
                EXPECT_EQ(plane.DpiY(), e.dpiY);
            }

            // The printer got exactly this print: its preview equals the
            // preview of the stream the backend was handed.
            std::string printed =
                rig_->outDir() + "/print-" + std::to_string(firstPrint + i) + ".png";
            std::string fromStream = rig_->workDir() + "/stream-print.png";
            ASSERT_TRUE(decode::WritePreviewPng(p, fromStream));
            RgbImage got, want;
            ASSERT_TRUE(ReadPng(printed, &got)) << printed;
            ASSERT_TRUE(ReadPng(fromStream, &want));
            EXPECT_TRUE(got.width == want.width && got.height == want.height &&
                        got.pixels == want.pixels)
                << printed << " differs from the stream";

            CheckPhoto(got, shape, sourceMeans);
        }
    }

    // The photo in each slot: its extent, which quadrant shows where, and
    // its colours.
    void CheckPhoto(const RgbImage& preview, const Expected& e,
                    const std::array<Rgb, 4>& sourceMeans) {
        std::array<Quadrant, 4> at = SourceAt(e.turned);
        int band = preview.height / e.slots;
        for (int slot = 0; slot < e.slots; ++slot) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            Box box = InkBox(preview, slot * band, (slot + 1) * band);
            EXPECT_NEAR(box.Width(), e.pictureWidth, 2);
            EXPECT_NEAR(box.Height(), e.pictureLines, 2);
            // Centred across the head.
            EXPECT_NEAR(box.x0, (int(decode::kHeadWidthDots) - e.pictureWidth) / 2, 2);
            RgbImage picture = Crop(preview, box);
            for (int q = 0; q < 4; ++q) {
                Rgb mean = QuadrantMean(picture, Quadrant(q));
                EXPECT_EQ(NearestColour(mean, sourceMeans), int(at[q]))
                    << "preview quadrant " << q << " shows the wrong part of the photo";
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(mean[c], sourceMeans[at[q]][c], 12.0)
                        << "quadrant " << q << " channel " << c;
            }
        }
    }

    // Ends the printer and checks its own account: every print accepted.
    void StopPrinterAndCheck(size_t prints) {
        std::string error;
        ASSERT_TRUE(rig_->StopPrinter(&error)) << error;
        auto summary = ReadKeyValues(rig_->outDir() + "/summary.txt");
        EXPECT_EQ(summary["prints_received"], std::to_string(prints));
        EXPECT_EQ(summary["prints_printed"], std::to_string(prints));
        EXPECT_EQ(summary["problems"], "0");
    }

    std::unique_ptr<EmulatedRig> rig_;
    std::string photos_;
};

TEST_F(EndToEndTest, TwoCopiesOf6x4ComeOutTwoToA6x8SheetWithMatteFinish) {
    RgbImage source;
    std::string photo = MakePhoto("jpg", 1844, 1240, &source);
    int job = PrintJob(
        photo, {{"PageSize", "153x102mm"}, {"copies", "2"}, {"QelOvercoatFinish", "Matte"}});
    ASSERT_GT(job, 0);
    StopPrinterAndCheck(1);
    // Two 1240-line slots with the 18-line gap: 2498 lines, medium code 12.
    CheckJob(job, source, {1, 12, 2498, 300, 2, {0, 1, 1, 0}, false, 1844, 1240}, 1);
}

TEST_F(EndToEndTest, PortraitPngIsTurnedOntoTheMediumInsideAWhiteBorder) {
    RgbImage source;
    std::string photo = MakePhoto("png", 1240, 1844, &source);
    int job = PrintJob(photo, {{"PageSize", "102x153mm"},
                               {"QelBorder", "Enable"},
                               {"QelOvercoatFinish", "Luster"},
                               {"QelPrintRetry", "Disable"}});
    ASSERT_GT(job, 0);
    StopPrinterAndCheck(1);
    // Turned to 1844 x 1240, then shrunk by min(1724/1844, 1120/1240) so the
    // border is 60 dots at the ends: 1665 x 1119 dots of photo.
    CheckJob(job, source, {1, 402, 1240, 300, 1, {0, 22, 0, 0}, true, 1665, 1119}, 1);
}

TEST_F(EndToEndTest, Pdf5x7WithFineMatteAndNoCutOnAMediumThatCannotCut) {
    RgbImage source;
    std::string photo = MakePhoto("pdf", 1548, 2138, &source);
    int job = PrintJob(
        photo,
        {{"PageSize", "127x178mm"}, {"QelOvercoatFinish", "FineMatte"}, {"Qel2InchCut", "Enable"}});
    ASSERT_GT(job, 0);
    StopPrinterAndCheck(1);
    CheckJob(job, source, {1, 3, 2138, 300, 1, {0, 21, 1, 0}, false, 1548, 2138}, 1);
}

TEST_F(EndToEndTest, HighSpeed300x600With2InchCutDoublesTheLines) {
    RgbImage source;
    std::string photo = MakePhoto("jpg", 1844, 1240, &source);
    int job = PrintJob(photo, {{"PageSize", "153x102mm"},
                               {"Resolution", "300x600dpi"},
                               {"QelPrintSpeed", "Enable"},
                               {"Qel2InchCut", "Enable"}});
    ASSERT_GT(job, 0);
    StopPrinterAndCheck(1);
    CheckJob(job, source, {1, 402, 2480, 600, 1, {120, 0, 1, 30}, false, 1844, 2480}, 1);
}

TEST_F(EndToEndTest, QueueDefaultsSetWithLpadminAndTheMediaOptionReachTheFilter) {
    // The queue's own defaults live in its copy of the PPD, which cupsd
    // rewrites; the filter reads them from there.
    std::string error;
    ASSERT_TRUE(
        rig_->cups().SetQueueDefault(EmulatedRig::kQueue, "QelOvercoatFinish", "Luster", &error))
        << error;
    ASSERT_TRUE(rig_->cups().SetQueueDefault(EmulatedRig::kQueue, "QelBorder", "Enable", &error))
        << error;
    RgbImage source;
    std::string photo = MakePhoto("jpg", 1240, 1844, &source);
    int job = PrintJob(photo, {{"media", "102x153mm"}});
    ASSERT_GT(job, 0);
    StopPrinterAndCheck(1);
    CheckJob(job, source, {1, 402, 1240, 300, 1, {0, 22, 1, 0}, true, 1665, 1119}, 1);
}

// An odd count of half sheets: a half sheet is left over from an earlier
// 6x4, so the job's first picture goes alone onto it, and the next two
// share a fresh sheet.
class EndToEndOddHalfSheetTest : public EndToEndTest {
  protected:
    std::vector<std::string> EmulatorArgs() const override {
        return {"--media", "310", "--remain", "150", "--remain-half", "301"};
    }
};

TEST_F(EndToEndOddHalfSheetTest, ThreePagesUseTheLeftOverHalfSheetFirstThenTwoToASheet) {
    RgbImage source;
    std::string photo = MakePhoto("pdf", 1844, 1240, &source, 3);
    int job = PrintJob(photo, {{"PageSize", "153x102mm"}});
    ASSERT_GT(job, 0);
    StopPrinterAndCheck(2);
    Expected e{2, 0, 0, 300, 0, {0, 0, 1, 0}, false, 1844, 1240, {{402, 1240, 1}, {12, 2498, 2}}};
    CheckJob(job, source, e, 1);
}

}  // namespace
}  // namespace qp40::testing
