// qp40-printer-app as clients meet it: on a loopback port with the emulated
// QP-40 behind it. CUPS's IPP Everywhere test file passes; a JPEG or PNG
// job reaches the printer with the planes imagetoqp40 makes of the same photo
// and settings, and a PWG or Apple raster job with those rastertoqp40 makes of
// the same page; supplies and state reasons follow the printer; and a
// private CUPS 2 server prints to it through a driverless queue.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AppRig.h"
#include "ImageToQp40.h"
#include "InfoFile.h"
#include "Paths.h"
#include "PhotoFixtures.h"
#include "PrivateCups.h"
#include "RasterToQp40.h"
#include "StreamDecoder.h"
#include "TestPhotos.h"

namespace qp40::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSixByFour = "om_qp40-153x102_156.13x104.99mm";
constexpr const char* kFourBySix = "om_qp40-102x153_104.99x156.13mm";
// The 6 x 4 sheet's page size in an everywhere queue's PPD (CUPS names a
// size no standard has by its millimetres).
constexpr const char* kEverywhereSixByFour = "156.13x104.99mm";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PrinterAppTest : public ::testing::Test {
  protected:
    void StartRig(std::vector<std::string> emulatorArgs = {}, std::string cupsServer = "") {
        AppRigConfig config;
        config.app = QP40_PRINTER_APP;
        config.emulator = QP40_EMULATOR;
        config.iccProfile = QP40_ICC_PROFILE;
        config.emulatorArgs = std::move(emulatorArgs);
        config.cupsServer = std::move(cupsServer);
        std::string error;
        rig_ = AppRig::Start(config, &error);
        ASSERT_TRUE(rig_) << error;
    }
    void WaitForPrinter() {
        ASSERT_TRUE(rig_->WaitForPrinter(30s)) << ReadFile(rig_->appLog());
    }
    void TearDown() override {
        if (HasFailure() && rig_) std::printf("--- app log ---\n%s\n", ReadFile(rig_->appLog()).c_str());
    }

    std::unique_ptr<AppRig> rig_;
};

// --- IPP Everywhere -------------------------------------------------------

// A PWG (or Apple) raster document of `pages` pages of a smooth picture.
// ydpi 0: the same as dpi.
bool WritePwg(const std::string& path, const char* media, const char* type, int dpi, int pages,
              cups_mode_t mode = CUPS_RASTER_WRITE_PWG, int ydpi = 0) {
    cups_page_header2_t header;
    if (!cupsRasterInitPWGHeader(&header, pwgMediaForPWG(media), type, dpi, ydpi != 0 ? ydpi : dpi,
                                 "one-sided", nullptr))
        return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    cups_raster_t* ras = cupsRasterOpen(fd, mode);
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = static_cast<unsigned>(pages);
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    bool ok = ras != nullptr;
    for (int page = 0; ok && page < pages; ++page) {
        ok = cupsRasterWriteHeader2(ras, &header) != 0;
        for (unsigned y = 0; ok && y < header.cupsHeight; ++y) {
            for (size_t i = 0; i < line.size(); ++i)
                line[i] = static_cast<unsigned char>((i / 7 + y / 5 + page * 40) & 0xFF);
            ok = cupsRasterWritePixels(ras, line.data(), header.cupsBytesPerLine) ==
                 header.cupsBytesPerLine;
        }
    }
    if (ras != nullptr) cupsRasterClose(ras);
    close(fd);
    return ok;
}

// A one-page PDF of the given size in points: a coloured rectangle.
bool WriteTinyPdf(const std::string& path, int width, int height) {
    const std::string content = "0.2 0.5 0.8 rg 72 72 " + std::to_string(width - 144) + " " +
                                std::to_string(height - 144) + " re f\n";
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + std::to_string(width) + " " +
            std::to_string(height) + "]/Contents 4 0 R>>",
        "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "endstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream out(path, std::ios::binary);
    return bool(out << pdf);
}

// The same page in PostScript.
bool WriteTinyPs(const std::string& path, int width, int height) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    std::ofstream out(path, std::ios::binary);
    return bool(out << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " << w << " " << h
                    << "\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n<< /PageSize [" << w << " " << h
                    << "] >> setpagedevice\n0.2 0.5 0.8 setrgbcolor 72 72 " << width - 144 << " "
                    << height - 144 << " rectfill\nshowpage\n%%EOF\n");
}

// A PWG raster sample of ipp-everywhere.test, by its path: the types and
// resolutions the printer takes are real pages, the rest empty files (their
// tests skip by the printer's attributes, but ipptool wants each readable).
bool WritePwgSample(const std::string& path, const std::smatch& name) {
    const int dpi = std::stoi(name[1].str());
    const std::string type = name[2].str(), document = name[3].str();
    if ((dpi != 300 && dpi != 600) || (type != "srgb-8" && type != "sgray-8"))
        return bool(std::ofstream(path));
    const char* media = document.find("-a4-") != std::string::npos       ? "iso_a4_210x297mm"
                        : document.find("-letter-") != std::string::npos ? "na_letter_8.5x11in"
                                                                         : "na_index-4x6_4x6in";
    const int pages = document.rfind("document-", 0) == 0 ? 2 : 1;
    return WritePwg(path, media, type == "srgb-8" ? "srgb_8" : "sgray_8", dpi, pages);
}

// Every document a test file names, made in the folder: PWG raster samples,
// and real small JPEG, PDF and PostScript files for the other names.
bool WriteDocument(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    if (fs::exists(path)) return true;
    fs::create_directories(fs::path(path).parent_path());
    static const std::regex pwg(R"(pwg-raster-samples-(\d+)dpi/([a-z0-9-]+)/(\S+)\.pwg)");
    std::smatch match;
    if (std::regex_match(name, match, pwg)) return WritePwgSample(path, match);
    const bool a4 = name.find("a4") != std::string::npos;
    const int width = a4 ? 595 : 612, height = a4 ? 842 : 792;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
        return WriteTinyPdf(path, width, height);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ps") == 0)
        return WriteTinyPs(path, width, height);
    if (name == "color.jpg" || name == "gray.jpg") {
        const std::string png = folder + "/" + name + ".png";
        std::vector<std::string> argv = {FindProgram("convert"), png, "-quality", "90"};
        if (name == "gray.jpg") argv.insert(argv.end(), {"-colorspace", "Gray"});
        argv.push_back(path);
        std::string output;
        return WritePng(MakeQuadrantPhoto(600, 400), png) &&
               RunProgram(argv, ChildEnv{}, &output) == 0;
    }
    return false;
}

// The distribution's test files, each with every document it names, in a
// folder of their own; the name of each file's last test goes into *lastTests
// (a run that stops early never reaches it).
std::string PrepareIppEverywhere(const std::string& folder, std::vector<std::string>* lastTests) {
    const std::string source = "/usr/share/cups/ipptool";
    const std::regex fileLine(R"(FILE ([^$\s]\S*))"), nameLine(R"re(NAME "([^"]+)")re");
    for (const char* test : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"}) {
        fs::copy_file(source + "/" + test, folder + "/" + test);
        const std::string text = ReadFile(folder + "/" + test);
        for (std::sregex_iterator it(text.begin(), text.end(), fileLine), end; it != end; ++it)
            if (!WriteDocument(folder, (*it)[1].str())) return "";
        std::string last;
        for (std::sregex_iterator it(text.begin(), text.end(), nameLine), end; it != end; ++it)
            last = (*it)[1].str();
        if (!last.empty()) lastTests->push_back(last);
    }
    return folder + "/ipp-everywhere.test";
}

TEST_F(PrinterAppTest, PassesCupsIppEverywhereTests) {
    StartRig();
    WaitForPrinter();
    const std::string folder = rig_->work() + "/ipptool";
    fs::create_directories(folder);
    std::vector<std::string> lastTests;
    const std::string testFile = PrepareIppEverywhere(folder, &lastTests);
    ASSERT_FALSE(testFile.empty());
    ASSERT_EQ(lastTests.size(), 3u);
    const std::string photo = rig_->work() + "/photo.png";
    ASSERT_TRUE(WritePng(MakeQuadrantPhoto(1844, 1240), photo));
    std::string output;
    // Every sample printed takes a while under the sanitizers: a bound, not a measure.
    const int rc = RunProgram({FindProgram("ipptool"), "-t", "-f", photo, rig_->PrinterUri(), testFile},
                              ChildEnv{}, &output, std::chrono::minutes(25));
    EXPECT_EQ(rc, 0) << output;
    EXPECT_EQ(output.find("[FAIL]"), std::string::npos) << output;
    EXPECT_NE(output.find("PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes     [PASS]"),
              std::string::npos)
        << output;
    // Every sample document the printer takes was printed, not skipped.
    EXPECT_NE(output.find("Print color.jpg-4x6 @ 600dpi, srgb-8, gzip"), std::string::npos) << output;
    // No file stopped early (ipptool still exits 0 then).
    for (const std::string& last : lastTests)
        EXPECT_NE(output.find(last), std::string::npos) << last << "\n" << output;
    EXPECT_EQ(output.find("Unable to"), std::string::npos) << output;
}

// --- Jobs against the filter ------------------------------------------------

// A CUPS raster page, as the filter reads it from CUPS.
std::string RasterPage(cups_page_header2_t header, const unsigned char* pixels) {
    std::string out;
    cups_raster_t* ras = cupsRasterOpenIO(
        [](void* ctx, unsigned char* buffer, size_t bytes) -> ssize_t {
            static_cast<std::string*>(ctx)->append(reinterpret_cast<char*>(buffer), bytes);
            return static_cast<ssize_t>(bytes);
        },
        &out, CUPS_RASTER_WRITE_COMPRESSED);
    cupsRasterWriteHeader2(ras, &header);
    cupsRasterWritePixels(ras, const_cast<unsigned char*>(pixels),
                          header.cupsBytesPerLine * header.cupsHeight);
    cupsRasterClose(ras);
    return out;
}

// One copy of the (first) page of a PWG or Apple raster document, at square
// dots (a page of 300 x 150 dpi prints as 300 x 300 with every line twice).
// PWG raster has no copy count of its own; the job's copies make the pages.
std::string RasterOfPwg(const std::string& document) {
    const std::string bytes = ReadFile(document);
    MemoryRaster memory{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    cups_raster_t* ras = cupsRasterOpenIO(MemoryRaster::Read, &memory, CUPS_RASTER_READ);
    cups_page_header2_t header;
    if (ras == nullptr || cupsRasterReadHeader2(ras, &header) == 0) return "";
    std::vector<unsigned char> pixels(size_t(header.cupsBytesPerLine) * header.cupsHeight);
    cupsRasterReadPixels(ras, pixels.data(), static_cast<unsigned>(pixels.size()));
    cupsRasterClose(ras);
    header.NumCopies = 1;
    if (header.HWResolution[1] == header.HWResolution[0] / 2) {
        std::vector<unsigned char> square;
        for (size_t y = 0; y < header.cupsHeight; ++y)
            for (int twice = 0; twice < 2; ++twice)
                square.insert(square.end(), pixels.begin() + y * header.cupsBytesPerLine,
                              pixels.begin() + (y + 1) * header.cupsBytesPerLine);
        pixels.swap(square);
        header.cupsHeight *= 2;
        header.HWResolution[1] = header.HWResolution[0];
    }
    return RasterPage(header, pixels.data());
}

// A filter in-process as CUPS runs it for a queue with the package's PPD:
// the job's options, the PPD's defaults for the rest, and the job file the
// backend writes for the emulated printer's state. run(env) runs the filter.
template <typename Run>
std::string ReferenceRun(const std::string& qp40Root, Run run) {
    status::InfoValues values;
    values.model = "QP-40";
    values.status = 0;
    values.version = "1.53";
    values.serial = "QP4%200012%20345";
    values.mediaSize = "00310";
    values.mediaInitial = "0200";
    values.mediaRemain = "0200";
    values.mediaRemainHalf = "0400";
    const std::string jobInfo = status::ComposeInfoText(values);
    setenv("QP40_ROOT", qp40Root.c_str(), 1);
    StringOutput out;
    FilterEnvironment env;
    env.output = &out;
    env.sleepFn = [](unsigned) {};
    env.ppdPath = QP40_SOURCE_DIR "/packaging/QP-40.ppd";
    env.installSignalHandler = false;
    env.jobInfo = &jobInfo;
    run(env);
    unsetenv("QP40_ROOT");
    return out.bytes;
}

// rastertoqp40 on a raster page.
std::string ReferenceStream(const std::string& raster, const std::string& options,
                            const std::string& qp40Root) {
    return ReferenceRun(qp40Root, [&](FilterEnvironment env) {
        MemoryRaster memory{reinterpret_cast<const unsigned char*>(raster.data()), raster.size(), 0};
        env.readRaster = MemoryRaster::Read;
        env.readContext = &memory;
        std::vector<std::string> args = {"rastertoqp40", "7", "user", "title", "1", options};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        RasterToQp40Main(6, argv.data(), env);
    });
}

// imagetoqp40 on a photo file.
std::string PhotoReferenceStream(const std::string& photo, const std::string& options,
                                 const std::string& copies, const std::string& qp40Root) {
    return ReferenceRun(qp40Root, [&](FilterEnvironment env) {
        std::vector<std::string> args = {"imagetoqp40", "7", "user", "title", copies, options, photo};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        ImageToQp40Main(7, argv.data(), env);
    });
}

// The prints of a stream (the printer's captured input also holds the
// status queries around the job; they are frames of no print).
std::vector<decode::Print> PrintsOf(const std::string& bytes) {
    return decode::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).prints;
}

void ExpectSamePrints(const std::vector<decode::Print>& got, const std::vector<decode::Print>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("print " + std::to_string(i + 1));
        EXPECT_TRUE(got[i].complete);
        EXPECT_EQ(got[i].mediaCode, want[i].mediaCode);
        EXPECT_EQ(got[i].settings, want[i].settings);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(got[i].planes[p].width, want[i].planes[p].width);
            EXPECT_EQ(got[i].planes[p].height, want[i].planes[p].height);
            EXPECT_TRUE(got[i].planes[p].samples == want[i].planes[p].samples) << "plane " << p;
        }
    }
}

// The largest difference of 16 x 16-dot block means between two prints'
// planes of the same size (255 when the sizes differ).
double WorstPlaneBlock(const decode::Print& a, const decode::Print& b) {
    double worst = 0;
    for (int p = 0; p < 3; ++p) {
        const auto &pa = a.planes[p], &pb = b.planes[p];
        if (pa.width != pb.width || pa.height != pb.height) return 255;
        for (uint32_t by = 0; by + 16 <= pa.height; by += 16) {
            for (uint32_t bx = 0; bx + 16 <= pa.width; bx += 16) {
                double sa = 0, sb = 0;
                for (uint32_t y = by; y < by + 16; ++y)
                    for (uint32_t x = bx; x < bx + 16; ++x) {
                        sa += pa.samples[size_t(y) * pa.width + x];
                        sb += pb.samples[size_t(y) * pb.width + x];
                    }
                worst = std::max(worst, std::abs(sa - sb) / 256);
            }
        }
    }
    return worst;
}

struct JobCase {
    const char* name;
    const char* format;
    const char* media;
    std::vector<std::pair<std::string, std::string>> attributes;  // besides media
    const char* filterOptions;  // the same settings as a CUPS queue's job options
    int xdpi = 300, ydpi = 300;  // of a raster document: the resolution it prints at
    int exifOrientation = 0;  // of a JPEG: stored turned, with this EXIF orientation
};

bool WriteBytes(const std::string& path, const phototest::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// The quadrant photo (fine grain and gradients everywhere) as our photo
// library's picture.
phototest::RgbImage LibraryPhoto(int width, int height) {
    const RgbImage q = MakeQuadrantPhoto(width, height);
    phototest::RgbImage image;
    image.width = q.width;
    image.height = q.height;
    image.pixels.assign(q.pixels.begin(), q.pixels.end());
    return image;
}

// A photo document of the case: a PNG, a HEIF, or a JPEG stored as the EXIF
// orientation says (upright without one).
bool WritePhoto(const JobCase& c, const std::string& path) {
    const phototest::RgbImage upright = LibraryPhoto(1500, 1000);
    if (std::string(c.format) == "image/png") return WriteBytes(path, phototest::EncodePng(upright));
    if (std::string(c.format) == "image/heif") return WriteBytes(path, phototest::EncodeHeif(upright));
    phototest::JpegOptions o;
    o.quality = 92;
    o.orientation = c.exifOrientation;
    if (c.exifOrientation == 0) return WriteBytes(path, phototest::EncodeJpeg(upright, o));
    return WriteBytes(path, phototest::EncodeJpeg(phototest::StoreForOrientation(upright, o.orientation), o));
}

void PrintTo(const JobCase& c, std::ostream* os) {
    *os << c.name;
}

class PrinterAppJobTest : public PrinterAppTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(PrinterAppJobTest, PrinterGetsThePlanesOfRasterToQp40) {
    const JobCase& c = GetParam();
    StartRig();
    WaitForPrinter();
    const std::string w = rig_->work();
    const std::string format = c.format;
    const bool photo = format == "image/jpeg" || format == "image/png" || format == "image/heif";
    std::string document, raster;
    if (photo) {
        document = w + "/photo." + format.substr(format.find('/') + 1);
        ASSERT_TRUE(WritePhoto(c, document));    } else {
        // A client's own 4 x 6 in raster: the filter fits it to the medium.
        const bool apple = std::string(c.format) == "image/urf";
        document = w + (apple ? "/photo.urf" : "/photo.pwg");
        ASSERT_TRUE(WritePwg(document, "na_index-4x6_4x6in", "srgb_8", c.xdpi, 1,
                             apple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG, c.ydpi));
        raster = RasterOfPwg(document);
    }

    auto attributes = c.attributes;
    if (*c.media != '\0') attributes.emplace_back("media", c.media);
    std::string error;
    const int job = rig_->Print(document, c.format, attributes, &error);
    ASSERT_GT(job, 0) << error;
    ASSERT_EQ(rig_->WaitForJob(job, 120s), IPP_JSTATE_COMPLETED);

    std::string copies = "1";
    for (const auto& [name, value] : c.attributes)
        if (name == "copies") copies = value;
    const auto want = PrintsOf(photo ? PhotoReferenceStream(document, c.filterOptions, copies, rig_->qp40Root())
                                     : ReferenceStream(raster, c.filterOptions, rig_->qp40Root()));
    ASSERT_FALSE(want.empty());
    const auto got = PrintsOf(ReadFile(rig_->capturePath()));
    ExpectSamePrints(got, want);
    if (c.exifOrientation != 0 && !got.empty()) {
        // Upright: as the photo stored upright prints, within JPEG's loss.
        JobCase upright = c;
        upright.exifOrientation = 0;
        ASSERT_TRUE(WritePhoto(upright, w + "/upright.jpg"));
        const auto uprightPrints =
            PrintsOf(PhotoReferenceStream(w + "/upright.jpg", c.filterOptions, copies, rig_->qp40Root()));
        ASSERT_FALSE(uprightPrints.empty());
        EXPECT_LE(WorstPlaneBlock(got[0], uprightPrints[0]), 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PrinterAppJobTest,
    ::testing::Values(
        JobCase{"Jpeg", "image/jpeg", kSixByFour,
                {{"overcoat-finish", "matte"}, {"sharpness", "3"}, {"photo-border", "white-border"}},
                "PageSize=153x102mm QelOvercoatFinish=Matte QelSharpness=3 QelBorder=Enable"},
        JobCase{"JpegMonochrome", "image/jpeg", kSixByFour,
                {{"print-color-mode", "monochrome"}, {"two-inch-cut", "true"}},
                "PageSize=153x102mm Qel2InchCut=Enable"},
        // PNG at high quality, fitted to the portrait sheet (auto would
        // fill it); print-scaling and the resolution as the queue's options.
        JobCase{"PngFit600Dpi", "image/png", kFourBySix,
                {{"print-quality", "5"}, {"print-scaling", "fit"}, {"copies", "2"}},
                "PageSize=102x153mm Resolution=600x600dpi print-scaling=fit"},
        // Stored turned with an EXIF orientation; and a landscape request.
        JobCase{"JpegExifRotated", "image/jpeg", kSixByFour, {}, "PageSize=153x102mm", 300, 300, 6},
        JobCase{"Heif", "image/heif", kSixByFour, {{"photo-border", "white-border"}},
                "PageSize=153x102mm QelBorder=Enable"},
        JobCase{"JpegLandscapeFit", "image/jpeg", kFourBySix,
                {{"orientation-requested", "4"}, {"print-scaling", "fit"}},
                "PageSize=102x153mm orientation-requested=4 print-scaling=fit"},
        JobCase{"PwgRaster", "image/pwg-raster", kFourBySix,
                {{"color-adjustment", "true"}, {"gamma-red", "20"}, {"saturation", "-30"},
                 {"printer-resolution", "300x600dpi"}, {"high-speed", "true"}},
                "PageSize=102x153mm Resolution=300x600dpi QelColorAdjustment=Enable QelGammaR=20 "
                "QelChroma=-30 QelPrintSpeed=Enable",
                300, 600},
        JobCase{"AppleRaster", "image/urf", kFourBySix,
                {{"print-quality", "5"}, {"color-matching", "none"}, {"contrast-blue", "-40"},
                 {"color-adjustment", "true"}},
                "PageSize=102x153mm Resolution=600x600dpi QelICM=None QelContrastB=-40 "
                "QelColorAdjustment=Enable",
                600, 600},
        // The page header's resolution, not printer-resolution's default;
        // the standard name of the size.
        JobCase{"PwgRaster600Dpi", "image/pwg-raster", "na_index-4x6_4x6in", {},
                "PageSize=102x153mm Resolution=600x600dpi", 600, 600},
        // A draft page of half the lines (an everywhere queue's Draft), at
        // square dots.
        JobCase{"PwgRasterHalfLines", "image/pwg-raster", kFourBySix, {{"print-quality", "3"}},
                "PageSize=102x153mm Resolution=300x300dpi", 300, 150},
        // A standard size by its dimensions alone.
        JobCase{"PwgRasterMediaCol", "image/pwg-raster", "",
                {{"media-col", "{media-size={x-dimension=10160 y-dimension=15240}}"}},
                "PageSize=102x153mm"}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

// --- Printer state ----------------------------------------------------------

// The conditions the backend reports to CUPS, in PAPPL's keywords (without
// the severity suffix).
struct StateCase {
    const char* control;  // emulator lines
    std::vector<const char*> reasons;  // printer-state-reasons, sorted; "none" when empty
    int markerLevel;
};

std::vector<std::string> Strings(ipp_t* response, const char* name) {
    std::vector<std::string> values;
    if (ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO))
        for (int i = 0; i < ippGetCount(a); ++i) {
            const char* s = ippGetString(a, i, nullptr);
            values.push_back(s != nullptr ? s : std::to_string(ippGetInteger(a, i)));
        }
    return values;
}

// The web pages' status icon (PAPPL's class for it) on the printer's page:
// a printer that needs a hand shows PAPPL's red "stopped", whatever IPP's
// printer-state says.
void ExpectWebStateOf(AppRig& rig, const std::string& want) {
    const std::string page = rig.WebPage(rig.PrinterWebPath());
    EXPECT_NE(page.find("<img class=\"" + want + "\""), std::string::npos) << page;
}

// Get-Job-Attributes for the job's state, reasons and message.
ipp_t* JobAttributes(AppRig& rig, int job) {
    http_t* http = httpConnect2("127.0.0.1", rig.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    if (http == nullptr) return nullptr;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 rig.PrinterUri().c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    httpClose(http);
    return response;
}

TEST_F(PrinterAppTest, SuppliesAndStateReasonsFollowThePrinter) {
    StartRig({"--media", "400", "--initial", "200", "--remain", "150", "--firmware", "1.53",
              "--counter", "1234"});
    WaitForPrinter();
    const StateCase cases[] = {
        {"status 0\n", {}, 75},
        {"status 1200\nmedia 400 200 0 0\n", {"marker-supply-empty", "media-empty", "media-needed"}, 0},
        {"status 1000\nmedia 400 200 120 240\n", {"cover-open"}, 60},
        {"status 1300\n", {"media-jam"}, 60},
        {"status 1600\n", {"other"}, 60},
        {"status 0\n", {}, 60},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_TRUE(rig_->ControlPrinter(c.control));
        std::vector<std::string> wantReasons(c.reasons.begin(), c.reasons.end());
        if (wantReasons.empty()) wantReasons = {"none"};
        std::vector<std::string> reasons, levels;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        do {
            std::this_thread::sleep_for(500ms);
            ipp_t* response = rig_->PrinterAttributes(
                {"printer-state-reasons", "marker-levels", "media-ready"});
            reasons = Strings(response, "printer-state-reasons");
            levels = Strings(response, "marker-levels");
            std::sort(reasons.begin(), reasons.end());
            ippDelete(response);
        } while ((reasons != wantReasons || levels != std::vector<std::string>{std::to_string(c.markerLevel)}) &&
                 std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(reasons, wantReasons);
        EXPECT_EQ(levels, std::vector<std::string>{std::to_string(c.markerLevel)});
        ExpectWebStateOf(*rig_, c.reasons.empty() ? "idle" : "stopped");
    }
    ipp_t* response =
        rig_->PrinterAttributes({"media-ready", "marker-names", "marker-types", "marker-colors"});
    EXPECT_EQ(Strings(response, "media-ready"),
              std::vector<std::string>{"om_qp40-153x229_156.13x231.99mm"});
    EXPECT_EQ(Strings(response, "marker-names"), std::vector<std::string>{"Ribbon"});
    EXPECT_EQ(Strings(response, "marker-types"), std::vector<std::string>{"ink-ribbon"});
    EXPECT_EQ(Strings(response, "marker-colors"), std::vector<std::string>{"#00FFFF"});
    ippDelete(response);

    // The printer's own firmware (once, not after the application's
    // libraries), serial and lifetime count, also to a client asking "all".
    response = rig_->PrinterAttributes({"all"});
    EXPECT_EQ(Strings(response, "printer-firmware-string-version"),
              std::vector<std::string>{"1.53"});
    EXPECT_EQ(Strings(response, "printer-firmware-name"), std::vector<std::string>{"QP-40"});
    int firmwareNames = 0;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response))
        firmwareNames += ippGetName(a) != nullptr && std::string(ippGetName(a)) == "printer-firmware-name";
    EXPECT_EQ(firmwareNames, 1);
    ipp_attribute_t* version = ippFindAttribute(response, "printer-firmware-version", IPP_TAG_ZERO);
    ASSERT_NE(version, nullptr);
    int octets = 0;
    const auto* v = static_cast<const unsigned char*>(ippGetOctetString(version, 0, &octets));
    EXPECT_EQ(std::vector<unsigned char>(v, v + octets), (std::vector<unsigned char>{1, 53}));
    EXPECT_EQ(Strings(response, "printer-serial-number"), std::vector<std::string>{"QP4 0012 345"});
    EXPECT_EQ(Strings(response, "printer-impressions-completed"), std::vector<std::string>{"1234"});
    ippDelete(response);

    // The web interface shows the same supplies, and offers the settings.
    EXPECT_NE(rig_->WebPage(rig_->PrinterWebPath() + "/supplies").find("Ribbon"), std::string::npos);
    EXPECT_NE(rig_->WebPage(rig_->PrinterWebPath() + "/printing").find("overcoat-finish"),
              std::string::npos);
    // The printer's own page, linked from its status page, shows what the
    // printer told.
    EXPECT_NE(rig_->WebPage(rig_->PrinterWebPath()).find(rig_->PrinterWebPath() + "/device"),
              std::string::npos);
    const std::string page = rig_->WebPage(rig_->PrinterWebPath() + "/device");
    for (const char* shown : {"<td>QP4 0012 345</td>", "<td>1.53</td>", "<td>1234</td>",
                              "<td>60 %</td>", "<td>6 x 9 in (152 x 229 mm)</td>"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
    // Sizes as people name them where PAPPL offers them.
    const std::string media = rig_->WebPage(rig_->PrinterWebPath() + "/media");
    EXPECT_NE(media.find(">6 x 4 in (152 x 102 mm), landscape<"), std::string::npos) << media;
}

// A job sent while the printer needs a hand waits and says why, over IPP
// (printer-stopped, the printer's words) and in the web pages' job list, and
// prints once the printer is ready again; IPP's printer-state stays as CUPS
// queues expect it while the web page shows the printer stopped.
TEST_F(PrinterAppTest, AWaitingJobSaysWhy) {
    StartRig({"--status", "1000"});
    WaitForPrinter();
    // A JPEG is spooled, so Print-Job answers while the job waits (a raster
    // stream would be read only as it prints).
    const std::string document = rig_->work() + "/photo.jpg";
    ASSERT_TRUE(WritePng(MakeQuadrantPhoto(600, 400), rig_->work() + "/photo.png"));
    ASSERT_TRUE(PngToJpeg(rig_->work() + "/photo.png", document));
    std::string error;
    const int job = rig_->Print(document, "image/jpeg", {}, &error);
    ASSERT_GT(job, 0) << error;
    const std::string said =
        "The printer cover is open. The job waits and goes on when the printer is ready.";
    std::vector<std::string> message, reasons;
    for (int look = 0; look < 40 && message != std::vector<std::string>{said}; ++look) {
        std::this_thread::sleep_for(250ms);
        ipp_t* response = JobAttributes(*rig_, job);
        message = Strings(response, "job-state-message");
        reasons = Strings(response, "job-state-reasons");
        ippDelete(response);
    }
    EXPECT_EQ(message, std::vector<std::string>{said});
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), "printer-stopped"), reasons.end());
    ipp_t* printer = rig_->PrinterAttributes({"printer-state", "printer-state-reasons"});
    EXPECT_EQ(Strings(printer, "printer-state-reasons"), std::vector<std::string>{"cover-open"});
    EXPECT_EQ(Strings(printer, "printer-state"), std::vector<std::string>{"4"});  // processing
    ippDelete(printer);
    ExpectWebStateOf(*rig_, "stopped");
    const std::string jobs = rig_->WebPage(rig_->PrinterWebPath() + "/jobs");
    EXPECT_NE(jobs.find(said), std::string::npos) << jobs;
    const std::string german = rig_->WebPage(rig_->PrinterWebPath() + "/jobs", "de");
    EXPECT_NE(german.find("Die Abdeckung des Druckers ist offen."), std::string::npos) << german;

    ASSERT_TRUE(rig_->ControlPrinter("status 0\n"));
    ASSERT_EQ(rig_->WaitForJob(job, 60s), IPP_JSTATE_COMPLETED);
    ipp_t* response = JobAttributes(*rig_, job);
    reasons = Strings(response, "job-state-reasons");
    EXPECT_EQ(std::find(reasons.begin(), reasons.end(), "printer-stopped"), reasons.end());
    ippDelete(response);
    EXPECT_EQ(PrintsOf(ReadFile(rig_->capturePath())).size(), 1u);
    EXPECT_EQ(rig_->WebPage(rig_->PrinterWebPath() + "/jobs").find(said), std::string::npos);
}

// Defaults saved on the printer (as its web page saves them) apply to jobs
// that give none of their own; the default medium is the user's whatever
// roll is loaded; a client asking for "all" and more sees the settings.
TEST_F(PrinterAppTest, PrinterDefaultsApplyToJobs) {
    StartRig();  // the 6 x 8 roll
    WaitForPrinter();
    ASSERT_TRUE(rig_->SetPrinterDefaults({{"media-default", "na_index-4x6_4x6in"},
                                          {"overcoat-finish-default", "matte"},
                                          {"sharpness-default", "5"}}));
    // Status polls (one a second at most) leave the default alone.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(1100ms);
        ipp_t* response = rig_->PrinterAttributes({"media-default", "media-ready"});
        EXPECT_EQ(Strings(response, "media-default"), std::vector<std::string>{"na_index-4x6_4x6in"});
        const auto ready = Strings(response, "media-ready");
        EXPECT_TRUE(ready.size() == 1 && ready[0].rfind("om_qp40-153x204_", 0) == 0);
        ippDelete(response);
    }
    ipp_t* response = rig_->PrinterAttributes({"all", "media-col-database"});
    ASSERT_NE(response, nullptr);
    for (const char* name : {"overcoat-finish-supported", "overcoat-finish-default",
                             "saturation-supported", "media-col-database"})
        EXPECT_NE(ippFindAttribute(response, name, IPP_TAG_ZERO), nullptr) << name;
    const auto media = Strings(response, "media-supported");
    for (const char* name : {"na_index-4x6_4x6in", "na_5x7_5x7in", "oe_photo-l_3.5x5in",
                             "oe_square-photo_5x5in", "na_index-4x6-ext_6x8in", "na_6x9_6x9in",
                             kSixByFour})
        EXPECT_NE(std::find(media.begin(), media.end(), name), media.end()) << name;
    ippDelete(response);

    const std::string document = rig_->work() + "/photo.pwg";
    ASSERT_TRUE(WritePwg(document, "na_index-4x6_4x6in", "srgb_8", 300, 1));
    std::string error;
    const int job = rig_->Print(document, "image/pwg-raster", {}, &error);
    ASSERT_GT(job, 0) << error;
    ASSERT_EQ(rig_->WaitForJob(job, 120s), IPP_JSTATE_COMPLETED);
    const auto want = PrintsOf(ReferenceStream(
        RasterOfPwg(document), "PageSize=102x153mm QelOvercoatFinish=Matte QelSharpness=5",
        rig_->qp40Root()));
    ASSERT_FALSE(want.empty());
    ExpectSamePrints(PrintsOf(ReadFile(rig_->capturePath())), want);
}

// A job held for ever (ipp-1.1.test leaves one) keeps PAPPL's device open
// between jobs; status polls and the jobs after it use that one handle, the
// held job can be cancelled, and the application then ends on SIGTERM. A
// second server on the same port says it cannot listen and ends.
TEST_F(PrinterAppTest, AHeldJobDoesNotStopThePrinter) {
    StartRig();
    WaitForPrinter();
    const std::string document = rig_->work() + "/photo.pwg";
    ASSERT_TRUE(WritePwg(document, "na_index-4x6_4x6in", "srgb_8", 300, 1));
    std::string error;
    // A JPEG is spooled and so held (PAPPL streams raster whatever the hold).
    const std::string held = rig_->work() + "/held.jpg";
    ASSERT_TRUE(WritePng(MakeQuadrantPhoto(600, 400), rig_->work() + "/held.png"));
    ASSERT_TRUE(PngToJpeg(rig_->work() + "/held.png", held));
    const int heldJob = rig_->Print(held, "image/jpeg", {{"job-hold-until", "indefinite"}}, &error);
    ASSERT_GT(heldJob, 0) << error;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int job = rig_->Print(document, "image/pwg-raster", {}, &error);
        ASSERT_GT(job, 0) << error;
        ASSERT_EQ(rig_->WaitForJob(job, 60s), IPP_JSTATE_COMPLETED);
        for (int poll = 0; poll < 3; ++poll) {
            std::this_thread::sleep_for(1100ms);
            ipp_t* response = rig_->PrinterAttributes({"printer-state", "printer-state-reasons"});
            EXPECT_EQ(Strings(response, "printer-state-reasons"), std::vector<std::string>{"none"});
            EXPECT_EQ(Strings(response, "printer-state"), std::vector<std::string>{"3"});
            ippDelete(response);
        }
    }
    EXPECT_EQ(PrintsOf(ReadFile(rig_->capturePath())).size(), 2u);

    std::string output;
    const int rc = RunProgram({QP40_PRINTER_APP, "server", "-o",
                               "server-port=" + std::to_string(rig_->port()), "-o",
                               "listen-hostname=127.0.0.1", "-o", "server-options=no-tls"},
                              rig_->AppEnv(), &output, 30s);
    EXPECT_NE(rc, 0) << output;
    EXPECT_NE(output.find("cannot listen on port " + std::to_string(rig_->port())), std::string::npos)
        << output;

    // Cancelled, the held job ends; PAPPL then ends at once on SIGTERM (with
    // a job still held it waits a minute for it).
    ASSERT_TRUE(rig_->CancelJob(heldJob));
    EXPECT_EQ(rig_->WaitForJob(heldJob, 10s), IPP_JSTATE_CANCELED);
    const int status = rig_->Stop(30s);
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
}

// Cancel-Job for a job id on its own connection; whether it was accepted.
bool CancelJobAt(int port, const std::string& printerUri, int job) {
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "test");
    ippDelete(cupsDoRequest(http, request, "/ipp/print"));
    httpClose(http);
    return cupsLastError() < IPP_STATUS_ERROR_BAD_REQUEST;
}

// A Cancel-Job sent just as the Print-Job's document ends (for the id the
// job will get; before, while or after PAPPL starts the job) ends the job
// cancelled, never aborted; otherwise it prints. The moment moves a little
// each round to meet PAPPL's window between taking a job and starting it.
TEST_F(PrinterAppTest, CancelRightAfterPrintEndsCanceled) {
    StartRig();
    WaitForPrinter();
    const std::string photo = rig_->work() + "/photo.jpg";
    ASSERT_TRUE(WritePng(MakeQuadrantPhoto(600, 400), rig_->work() + "/photo.png"));
    ASSERT_TRUE(PngToJpeg(rig_->work() + "/photo.png", photo));
    const std::string bytes = ReadFile(photo);
    int lastJob = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        http_t* http = httpConnect2("127.0.0.1", rig_->port(), nullptr, AF_INET,
                                    HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        ASSERT_NE(http, nullptr);
        ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     rig_->PrinterUri().c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     "test");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     "image/jpeg");
        ASSERT_EQ(cupsSendRequest(http, request, "/ipp/print", ippLength(request) + bytes.size()),
                  HTTP_STATUS_CONTINUE);
        ASSERT_EQ(cupsWriteRequestData(http, bytes.data(), bytes.size()), HTTP_STATUS_CONTINUE);
        httpFlushWrite(http);
        std::this_thread::sleep_for(std::chrono::microseconds(150 * round));
        const bool cancelled = CancelJobAt(rig_->port(), rig_->PrinterUri(), lastJob + 1);
        ipp_t* response = cupsGetResponse(http, "/ipp/print");
        ippDelete(request);
        ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
        const int job = id != nullptr ? ippGetInteger(id, 0) : -1;
        ippDelete(response);
        httpClose(http);
        ASSERT_EQ(job, lastJob + 1);
        lastJob = job;
        EXPECT_EQ(rig_->WaitForJob(job, 60s), cancelled ? IPP_JSTATE_CANCELED : IPP_JSTATE_COMPLETED)
            << (cancelled ? "cancelled" : "not cancelled");
    }
}

// A raster stream sent right after a photo job was taken (as ipptool's
// tests send them): PAPPL 1.3.1 found no job processing yet and ran the
// stream beside the photo job, two jobs on one printer, and the application
// could crash. Now the stream waits for the photo job (or is answered
// busy), both print whole, and every job ends.
TEST_F(PrinterAppTest, ARasterStreamRightAfterAPhotoJobWaitsForIt) {
    StartRig();
    WaitForPrinter();
    const std::string photo = rig_->work() + "/photo.jpg";
    ASSERT_TRUE(WritePng(MakeQuadrantPhoto(600, 400), rig_->work() + "/photo.png"));
    ASSERT_TRUE(PngToJpeg(rig_->work() + "/photo.png", photo));
    const std::string raster = rig_->work() + "/photo.pwg";
    ASSERT_TRUE(WritePwg(raster, "na_index-4x6_4x6in", "srgb_8", 300, 1));
    size_t printed = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::string error;
        const int photoJob = rig_->Print(photo, "image/jpeg", {}, &error);
        ASSERT_GT(photoJob, 0) << error;
        const int rasterJob = rig_->Print(raster, "image/pwg-raster", {}, &error);
        ASSERT_EQ(rig_->WaitForJob(photoJob, 60s), IPP_JSTATE_COMPLETED);
        ++printed;
        if (rasterJob > 0) {
            ASSERT_EQ(rig_->WaitForJob(rasterJob, 60s), IPP_JSTATE_COMPLETED);
            ++printed;
        } else {
            EXPECT_NE(error.find("another job"), std::string::npos) << error;
        }
    }
    EXPECT_EQ(PrintsOf(ReadFile(rig_->capturePath())).size(), printed);
}

// --- CUPS -------------------------------------------------------------------

// A private cupsd with an everywhere queue, QP40_IPP, of the application's
// printer; null on failure (the reason in *error).
std::unique_ptr<PrivateCups> StartEverywhereQueue(const AppRig& rig, std::string* error) {
    CupsPrograms programs;
    programs.filter = QP40_FILTER;
    programs.backend = QP40_BACKEND;
    programs.ppd = QP40_PPD_GZ;
    programs.systemBackends = {"ipp"};
    auto cups = PrivateCups::Start(programs, error);
    if (cups && !cups->AddDriverlessQueue("QP40_IPP", rig.PrinterUri(), error)) cups.reset();
    return cups;
}

// The emulated printer's prints once it has more than `count` (three
// minutes at most: CUPS has finished when the application has the job, and
// a 600 dpi photo takes the application a while under AddressSanitizer).
std::vector<decode::Print> WaitForPrints(const AppRig& rig, size_t count) {
    std::vector<decode::Print> prints;
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while ((prints = PrintsOf(ReadFile(rig.capturePath()))).size() <= count &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(500ms);
    return prints;
}

TEST_F(PrinterAppTest, CupsPrintsThroughADriverlessQueue) {
    StartRig();
    WaitForPrinter();
    std::string error;
    auto cups = StartEverywhereQueue(*rig_, &error);
    ASSERT_TRUE(cups) << error;
    const std::string photo = rig_->work() + "/photo.jpg";
    ASSERT_TRUE(WritePng(MakeQuadrantPhoto(1200, 1800), rig_->work() + "/photo.png"));
    ASSERT_TRUE(PngToJpeg(rig_->work() + "/photo.png", photo));
    const int job = cups->Print("QP40_IPP", photo, {{"media", kFourBySix}}, &error);
    ASSERT_GT(job, 0) << error;
    EXPECT_EQ(cups->WaitForJob(job, 120s), JobState::kCompleted) << cups->ErrorLogTail();
    // The printer got one whole print; 4 x 6 goes on the 6 x 8 roll as half a sheet.
    const std::vector<decode::Print> prints = WaitForPrints(*rig_, 0);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_TRUE(prints[0].complete);
}

// The printed picture on the sheet of a preview: the white the filter
// leaves on each side of it, in dots at 300 dpi (a 600 dpi print's lines
// count half), and the picture itself, cut out of the preview.
struct PrintedPicture {
    int left = 0, right = 0, top = 0, bottom = 0;
    double widthDots = 0, lengthDots = 0;
    RgbImage picture;
};

bool IsPaper(const uint8_t* p) {
    return p[0] >= 235 && p[1] >= 235 && p[2] >= 235;
}

PrintedPicture FindPicture(const RgbImage& preview, const decode::MediaLayout& layout, int dpiY) {
    int x0 = preview.width, x1 = -1, y0 = preview.height, y1 = -1;
    for (int y = 0; y < preview.height; ++y)
        for (int x = 0; x < preview.width; ++x) {
            if (IsPaper(preview.At(x, y))) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    PrintedPicture p;
    if (x1 < 0) return p;
    // The sheet is centred on the head.
    const int paperLeft = (preview.width - layout.paperWidthDots) / 2;
    const int lineScale = dpiY / 300;
    p.left = x0 - paperLeft;
    p.right = paperLeft + layout.paperWidthDots - 1 - x1;
    p.top = y0 / lineScale;
    p.bottom = (preview.height - 1 - y1) / lineScale;
    p.widthDots = x1 - x0 + 1;
    p.lengthDots = double(y1 - y0 + 1) / lineScale;
    p.picture.width = x1 - x0 + 1;
    p.picture.height = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            p.picture.pixels.insert(p.picture.pixels.end(), preview.At(x, y), preview.At(x, y) + 3);
    return p;
}

struct EverywhereCase {
    const char* name;
    bool pdf;  // else the JPEG
    std::vector<std::pair<std::string, std::string>> options;
    bool border;  // a white border all round, else the picture to the sheet's edges
};

// What an everywhere queue's print looks like on the printer: a 6 x 4 in
// quadrant picture (the sheet's own shape) as a JPEG, which CUPS sends on
// as it is, and as a PDF, which CUPS rasterizes with the queue's generated
// PPD. Each print is on the 6 x 4 sheet (the head's width, the medium's
// lines; 600 dpi lines count twice) and whole and upright: the picture keeps
// its proportions (a page squashed to half its length does not) and each
// of its quadrants has its own colour (a fragment shows one colour in all
// of them). The queue's default size is the one with the white border
// (CUPS names its default after media-col-default's size, which with
// margins is that one); its ".Borderless" twin prints to the edges.
TEST_F(PrinterAppTest, EverywhereQueuePrintsWholeAndUpright) {
    StartRig();
    WaitForPrinter();
    std::string error;
    auto cups = StartEverywhereQueue(*rig_, &error);
    ASSERT_TRUE(cups) << error;
    const RgbImage picture = MakeQuadrantPhoto(1844, 1240);
    const std::string png = rig_->work() + "/frame.png", jpeg = rig_->work() + "/frame.jpg",
                      pdf = rig_->work() + "/frame.pdf";
    ASSERT_TRUE(WritePng(picture, png));
    ASSERT_TRUE(PngToJpeg(png, jpeg));
    ASSERT_TRUE(JpegToPdf(jpeg, picture.width, picture.height, 432, 288, pdf));
    std::array<Rgb, 4> colours;
    for (int q = 0; q < 4; ++q) colours[size_t(q)] = QuadrantMean(picture, Quadrant(q));
    const std::string bordered = kEverywhereSixByFour, borderless = bordered + ".Borderless";
    const EverywhereCase cases[] = {
        // CUPS sends no medium for its default: the printer's, borderless.
        {"JPEG, draft", false, {{"print-quality", "3"}}, false},
        // The printer places the photo inside the bordered size's margins.
        {"JPEG, normal, bordered", false, {{"print-quality", "4"}, {"PageSize", bordered}}, true},
        {"JPEG, high, borderless", false, {{"print-quality", "5"}, {"PageSize", borderless}}, false},
        // CUPS draws the page inside the default's margins: printed as it
        // comes, one border.
        {"PDF, default options", true, {}, true},
        {"PDF, draft", true, {{"print-quality", "3"}}, true},
        {"PDF, bordered", true, {{"PageSize", bordered}}, true},
    };
    size_t printed = 0;
    for (const EverywhereCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int job = cups->Print("QP40_IPP", c.pdf ? pdf : jpeg, c.options, &error);
        ASSERT_GT(job, 0) << error;
        ASSERT_EQ(cups->WaitForJob(job, 120s), JobState::kCompleted) << cups->ErrorLogTail();
        const std::vector<decode::Print> prints = WaitForPrints(*rig_, printed);
        ASSERT_EQ(prints.size(), printed + 1);
        const decode::Print& print = prints[printed++];
        ASSERT_TRUE(print.complete);
        ASSERT_NE(print.Layout(), nullptr);
        EXPECT_STREQ(print.Layout()->name, "6x4in");
        const decode::Plane& plane = print.planes[decode::kPlaneC];
        EXPECT_EQ(plane.width, decode::kHeadWidthDots);
        EXPECT_EQ(plane.height,
                  unsigned(print.Layout()->paperLengthDots) * (plane.DpiY() == 600 ? 2u : 1u));
        const std::string preview = rig_->work() + "/preview-" + std::to_string(printed) + ".png";
        RgbImage got;
        ASSERT_TRUE(decode::WritePreviewPng(print, preview) && ReadPng(preview, &got));
        const PrintedPicture p = FindPicture(got, *print.Layout(), plane.DpiY());
        const std::string where = "white left " + std::to_string(p.left) + ", right " +
                                  std::to_string(p.right) + ", top " + std::to_string(p.top) +
                                  ", bottom " + std::to_string(p.bottom) + " (" + preview + ")";
        // The medium's border is 60 dots (5 mm); a photo keeps its shape,
        // so one pair of sides gets more. Two borders (the page's and the
        // printer's) would leave 140 dots and more.
        for (int side : {p.left, p.right, p.top, p.bottom}) {
            if (c.border) {
                EXPECT_GE(side, 55) << where;
                EXPECT_LE(side, 100) << where;
            } else {
                EXPECT_LE(side, 2) << where;
            }
        }
        // Its proportions within CUPS's fitting to the page (a few per cent);
        // a page squashed to half its length has twice the ratio.
        ASSERT_GT(p.lengthDots, 0) << where;
        EXPECT_NEAR(p.widthDots / p.lengthDots, double(picture.width) / picture.height, 0.1)
            << p.widthDots << " x " << p.lengthDots << " dots; " << where;
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(NearestColour(QuadrantMean(p.picture, Quadrant(q)), colours), q)
                << "quadrant " << q << "; " << where;
    }
}

// A QP-40 that a CUPS queue of the package prints to is left to the queue;
// adding it by hand is the explicit choice, and once the queue is gone the
// scan takes it by itself.
class PrinterAppQueueTest : public PrinterAppTest {
  protected:
    static constexpr const char* kUri =
        "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345";

    void SetUp() override {
        CupsPrograms programs;
        programs.filter = QP40_FILTER;
        programs.backend = QP40_BACKEND;
        programs.ppd = QP40_PPD_GZ;
        std::string error;
        cups_ = PrivateCups::Start(programs, &error);
        ASSERT_TRUE(cups_) << error;
        ASSERT_TRUE(cups_->AddQueue("MORVANE_SYSTEMS_QP_40", "MORVANE SYSTEMS QP-40", kUri, &error))
            << error;
        StartRig({}, cups_->server());
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (ReadFile(rig_->work() + "/app.out").find("CUPS queue") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(200ms);
        ASSERT_NE(ReadFile(rig_->work() + "/app.out").find("is printed to by a CUPS queue; not added"),
                  std::string::npos)
            << ReadFile(rig_->work() + "/app.out");
        // A later scan leaves it too.
        std::this_thread::sleep_for(6s);
        ASSERT_FALSE(rig_->WaitForPrinter(1s));
    }

    std::unique_ptr<PrivateCups> cups_;
};

TEST_F(PrinterAppQueueTest, TakenByHand) {
    std::string output;
    ASSERT_EQ(RunProgram({QP40_PRINTER_APP, "add", "-d", AppRig::kPrinterName, "-v", kUri, "-m",
                          "morvane_qp40"},
                         rig_->AppEnv(), &output),
              0)
        << output;
    EXPECT_TRUE(rig_->WaitForPrinter(10s));
}

TEST_F(PrinterAppQueueTest, TakenOnceTheQueueIsGone) {
    std::string output;
    ASSERT_EQ(RunProgram({std::string(paths::kLpadmin), "-x", "MORVANE_SYSTEMS_QP_40"},
                         cups_->ClientEnv(), &output),
              0)
        << output;
    EXPECT_TRUE(rig_->WaitForPrinter(15s));
}

}  // namespace
}  // namespace qp40::testing
