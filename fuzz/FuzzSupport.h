// Small helpers shared by the fuzz targets: cutting an input into fields, a
// private QP40_ROOT tree, a USB interface that answers with input bytes, and
// a CUPS raster writer for fixed pages.
#pragma once

#include <cups/raster.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Usb.h"

namespace qp40::fuzz {

// Reads an input front to back; past its end every read gives zeros or
// empty text, so a target never needs to check the length itself.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Up to n bytes.
    std::string Take(size_t n) {
        n = std::min(n, size_ - pos_);
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    // Up to the next newline (dropped) or the end.
    std::string Line() {
        const uint8_t* start = data_ + pos_;
        const void* nl = pos_ < size_ ? std::memchr(start, '\n', size_ - pos_) : nullptr;
        const size_t n = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - start)
                            : size_ - pos_;
        std::string out(reinterpret_cast<const char*>(start), n);
        pos_ += n + (nl ? 1 : 0);
        return out;
    }
    std::string Rest() { return Take(size_ - pos_); }
    size_t Left() const { return size_ - pos_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Points QP40_ROOT at a fresh private folder for the whole run, so no
// target ever reads or writes the system's files. Returns the folder; it
// goes when the run ends normally (after a crash it stays for a look).
inline const std::string& PrivateRoot() {
    static const std::string root = [] {
        char pattern[] = "/tmp/qp40-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        setenv("QP40_ROOT", made, 1);
        return std::string(made);
    }();
    static const bool cleanup = [] {
        return std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }) == 0;
    }();
    (void)cleanup;
    return root;
}

// An interface whose IN pipe and device ID answer from a script: every
// bulk read takes its result and size from the script, then that many
// bytes. Writes are always taken whole.
class ScriptedInterface : public platform::UsbInterface {
  public:
    explicit ScriptedInterface(Input& script) : in_(script) {}
    int ConfigurationValue() const override { return 1; }
    int InterfaceNumber() const override { return 0; }
    platform::UsbResult GetDeviceId(unsigned char* buffer, int capacity, int* length) override {
        *length = 0;
        if (in_.Left() == 0) return platform::UsbResult::kError;
        const std::string bytes = in_.Take(std::min<size_t>(capacity, in_.Byte() * 8u + 1));
        std::memcpy(buffer, bytes.data(), bytes.size());
        *length = static_cast<int>(bytes.size());
        return platform::UsbResult::kOk;
    }
    platform::UsbResult SoftReset() override { return platform::UsbResult::kOk; }
    platform::UsbResult BulkWrite(const unsigned char*, int length, int* transferred,
                                  unsigned) override {
        *transferred = length;
        return platform::UsbResult::kOk;
    }
    platform::UsbResult BulkRead(unsigned char* data, int capacity, int* transferred,
                                 unsigned) override {
        *transferred = 0;
        if (in_.Left() == 0) return platform::UsbResult::kTimeout;
        const uint8_t control = in_.Byte();
        // Mostly answers; now and then a time-out, a failure or an unplug.
        switch (control >> 5) {
            case 5: return platform::UsbResult::kTimeout;
            case 6: return platform::UsbResult::kError;
            case 7: return control == 0xFF ? platform::UsbResult::kNoDevice
                                           : platform::UsbResult::kTimeout;
            default: break;
        }
        // The low bits: a short piece, or (0) as much as fits.
        const size_t piece = (control & 0x1F) == 0 ? static_cast<size_t>(capacity)
                                                   : (control & 0x1F) * 3u;
        const std::string bytes = in_.Take(std::min<size_t>(piece, capacity));
        std::memcpy(data, bytes.data(), bytes.size());
        *transferred = static_cast<int>(bytes.size());
        return platform::UsbResult::kOk;
    }

  private:
    Input& in_;
};

// A CUPS raster stream (compressed as CUPS writes it, or not) of 24-bit RGB
// pages of the given sizes.
struct PageShape {
    unsigned width, height, copies;
};
inline std::string RasterPages(const std::vector<PageShape>& pages, bool compressed = true) {
    std::string bytes;
    auto append = [](void* ctx, unsigned char* buffer, size_t n) -> ssize_t {
        static_cast<std::string*>(ctx)->append(reinterpret_cast<char*>(buffer), n);
        return static_cast<ssize_t>(n);
    };
    cups_raster_t* ras = cupsRasterOpenIO(
        append, &bytes, compressed ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE);
    for (const PageShape& page : pages) {
        cups_page_header2_t h;
        std::memset(&h, 0, sizeof h);
        h.HWResolution[0] = h.HWResolution[1] = 300;
        h.cupsWidth = page.width;
        h.cupsHeight = page.height;
        h.cupsBitsPerColor = 8;
        h.cupsBitsPerPixel = 24;
        h.cupsBytesPerLine = page.width * 3;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsColorSpace = CUPS_CSPACE_RGB;
        h.NumCopies = page.copies;
        cupsRasterWriteHeader2(ras, &h);
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        for (unsigned y = 0; y < page.height; ++y) {
            for (size_t i = 0; i < line.size(); ++i)
                line[i] = static_cast<unsigned char>(i * 7 + y * 13);
            cupsRasterWritePixels(ras, line.data(), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(ras);
    return bytes;
}

}  // namespace qp40::fuzz
