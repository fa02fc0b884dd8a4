// Test helpers for the raster filter: raster streams written with libcups,
// a throw-away QP40_ROOT tree with a job file, in-process filter runs and a
// frame splitter for the command stream.
#pragma once

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FilterOutput.h"
#include "RasterToQp40.h"

namespace qp40test {

inline const std::string kFixtures = QP40_SOURCE_DIR "/tests/Filters/fixtures";
inline const std::string kTestPpd = kFixtures + "/qp40-test.ppd";

// --- Raster streams --------------------------------------------------------

// Pixel value of raster line y, pixel x, sample s.
using PixelFn = std::function<unsigned char(unsigned x, unsigned y, int s)>;

struct RasterPage {
    unsigned width = 8;
    unsigned height = 6;
    unsigned copies = 1;
    PixelFn pixel = [](unsigned x, unsigned y, int s) {
        return static_cast<unsigned char>((x * 7 + y * 13 + s * 50) & 0xFF);
    };
};

inline ssize_t AppendToString(void* ctx, unsigned char* buffer, size_t bytes) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<char*>(buffer), bytes);
    return static_cast<ssize_t>(bytes);
}

inline void FillHeader(cups_page_header2_t& h, unsigned width, unsigned height, unsigned copies) {
    std::memset(&h, 0, sizeof h);
    h.HWResolution[0] = h.HWResolution[1] = 300;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 24;
    h.cupsBytesPerLine = width * 3;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = CUPS_CSPACE_RGB;
    h.NumCopies = copies;
}

// A CUPS raster stream (compressed, as CUPS writes it) of the given pages.
// bitsPerPixel other than 24 writes a header that does not match the
// filter's expectations (its lines are shorter than width x 3 bytes).
inline std::string WriteRaster(const std::vector<RasterPage>& pages, bool compressed = true,
                               unsigned bitsPerPixel = 24) {
    std::string bytes;
    cups_raster_t* ras = cupsRasterOpenIO(
        AppendToString, &bytes, compressed ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE);
    for (const RasterPage& p : pages) {
        cups_page_header2_t h;
        FillHeader(h, p.width, p.height, p.copies);
        if (bitsPerPixel != 24) {
            h.cupsBitsPerPixel = bitsPerPixel;
            h.cupsColorSpace = CUPS_CSPACE_W;
            h.cupsBytesPerLine = (p.width * bitsPerPixel + 7) / 8;
        }
        cupsRasterWriteHeader2(ras, &h);
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < p.height; ++y) {
            for (unsigned i = 0; i < h.cupsBytesPerLine; ++i) {
                line[i] = p.pixel(i / 3, y, static_cast<int>(i % 3));
            }
            cupsRasterWritePixels(ras, line.data(), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(ras);
    return bytes;
}

// A grey picture whose value tells where a pixel came from (greys survive
// every step of the pipeline unchanged when the adjustments are off).
inline PixelFn PositionGrey(unsigned width) {
    return [width](unsigned x, unsigned y, int) {
        return static_cast<unsigned char>((y * width + x) % 251);
    };
}

// --- Command stream --------------------------------------------------------

struct Frame {
    std::string command;
    std::string parameter;
    std::string payload;
};

inline std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Splits a stream into frames; a malformed tail fails the test.
inline std::vector<Frame> SplitFrames(const std::string& bytes) {
    std::vector<Frame> frames;
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 32 || bytes[pos] != 0x1B || bytes[pos + 1] != 'P') {
            ADD_FAILURE() << "malformed frame at offset " << pos;
            break;
        }
        Frame f;
        f.command = Trim(bytes.substr(pos + 2, 6));
        f.parameter = Trim(bytes.substr(pos + 8, 16));
        const std::string length = bytes.substr(pos + 24, 8);
        size_t n = 0;
        if (length != "        ") n = std::stoul(length);
        if (pos + 32 + n > bytes.size()) {
            ADD_FAILURE() << "frame at offset " << pos << " runs past the stream";
            break;
        }
        f.payload = bytes.substr(pos + 32, n);
        frames.push_back(std::move(f));
        pos += 32 + n;
    }
    return frames;
}

// The parameter names in order, e.g. "CUTTER OVERCOAT ... START".
inline std::string Sequence(const std::vector<Frame>& frames) {
    std::string s;
    for (const Frame& f : frames) {
        if (!s.empty()) s += ' ';
        s += f.parameter;
    }
    return s;
}

inline std::string OnePrint() {
    return "CUTTER OVERCOAT BUFFCNTRL PRINTSPEED MULTICUT YPLANE MPLANE CPLANE START";
}

inline std::string Prints(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + OnePrint();
    return s;
}

// The payload of the first frame with this parameter after skip others.
inline const Frame* Find(const std::vector<Frame>& frames, const std::string& parameter,
                         int skip = 0) {
    for (const Frame& f : frames) {
        if (f.parameter == parameter && skip-- == 0) return &f;
    }
    return nullptr;
}

// A plane payload's sample at (x, row), row 0 being the first stored row.
inline unsigned char PlaneSample(const Frame& plane, int x, int row) {
    const int head = 1920;
    return static_cast<unsigned char>(plane.payload[1088 + static_cast<size_t>(row) * head + x]);
}

// --- A QP40_ROOT tree ------------------------------------------------------

class TempRoot {
  public:
    TempRoot() {
        char pattern[] = "/tmp/qp40-filter-XXXXXX";
        dir_ = mkdtemp(pattern);
        setenv("QP40_ROOT", dir_.c_str(), 1);
        std::filesystem::create_directories(CacheFolder());
        std::filesystem::permissions(CacheFolder(), std::filesystem::perms(01777));
    }
    ~TempRoot() {
        unsetenv("QP40_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& Dir() const { return dir_; }
    std::string CacheFolder() const { return dir_ + "/run/morvane/QP-40"; }

    // Writes the job information file the backend would write (as root,
    // mode 0644: the tests run as root).
    void WriteJobFile(const std::string& jobId, const std::string& content) const {
        const std::string path = CacheFolder() + "/Print_" + jobId + ".log";
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(content.c_str(), f);
        std::fclose(f);
    }
    void WriteLoaded(const std::string& jobId, const std::string& mediaSize, int remainHalf) const {
        WriteJobFile(jobId, "STATUS=\"00000\"\nMEDIA_SIZE=\"" + mediaSize +
                                "\"\nMEDIA_REMAIN_HALF=\"" + std::to_string(remainHalf) + "\"\n");
    }

  private:
    std::string dir_;
};

// --- In-process filter runs ------------------------------------------------

inline void NoSleep(unsigned) {}

struct FilterRun {
    int status = -1;
    std::string stream;
    std::vector<Frame> frames;
};

// Runs the whole filter in-process on a raster held in memory.
inline FilterRun RunFilter(const std::string& raster, const std::string& options,
                           const std::string& jobId = "42", const std::string& ppd = "",
                           cups_raster_iocb_t reader = MemoryRaster::Read,
                           void* readerContext = nullptr) {
    MemoryRaster memory{reinterpret_cast<const unsigned char*>(raster.data()), raster.size(), 0};
    StringOutput out;
    FilterEnvironment env;
    env.output = &out;
    env.readRaster = reader;
    env.readContext = readerContext != nullptr ? readerContext : &memory;
    env.sleepFn = NoSleep;
    env.ppdPath = ppd.c_str();
    env.installSignalHandler = false;
    std::vector<std::string> args = {"rastertoqp40", jobId, "user", "title", "1", options};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    FilterRun run;
    run.status = RasterToQp40Main(static_cast<int>(argv.size()), argv.data(), env);
    run.stream = std::move(out.bytes);
    run.frames = SplitFrames(run.stream);
    return run;
}

// Options that turn every picture adjustment off, so plane samples can be
// predicted from the raster.
inline const std::string kPlain = "QelICM=None QelSharpness=0 QelColorAdjustment=Disable";

}  // namespace qp40test
