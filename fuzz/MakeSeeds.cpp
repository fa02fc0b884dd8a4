// Writes the seed corpora of the fuzz targets into <folder>/<target>/: small
// inputs made with the project's own parts - rasters from the raster
// writer, the package's PPD, information files from ComposeInfoText, the
// emulated QP-40's answers as the transport reads them, command streams
// from the stream builder. The corpora in fuzz/corpus were made this way:
//
//   build/default/fuzz/qp40-fuzz-seeds fuzz/corpus
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DirectUsb.h"
#include "EmulatedQP40.h"
#include "FuzzSupport.h"
#include "InfoFile.h"
#include "JobStreamBuilder.h"
#include "PhotoPrinterDevice.h"

namespace {

namespace fs = std::filesystem;
using qp40::fuzz::RasterPages;

fs::path gOut;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(gOut / target);
    std::ofstream(gOut / target / name, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Passes reads through to the emulated printer and keeps them as the
// fuzz targets' script: a control byte (0: the whole request) and the bytes.
class Recorder : public qp40::platform::UsbInterface {
  public:
    explicit Recorder(qp40::platform::UsbInterface& inner) : inner_(inner) {}
    int ConfigurationValue() const override { return inner_.ConfigurationValue(); }
    int InterfaceNumber() const override { return inner_.InterfaceNumber(); }
    qp40::platform::UsbResult GetDeviceId(unsigned char* b, int c, int* n) override {
        return inner_.GetDeviceId(b, c, n);
    }
    qp40::platform::UsbResult SoftReset() override { return inner_.SoftReset(); }
    qp40::platform::UsbResult BulkWrite(const unsigned char* d, int l, int* t,
                                        unsigned ms) override {
        return inner_.BulkWrite(d, l, t, ms);
    }
    qp40::platform::UsbResult BulkRead(unsigned char* d, int c, int* t, unsigned ms) override {
        const auto result = inner_.BulkRead(d, c, t, ms);
        if (result != qp40::platform::UsbResult::kOk) {
            script += '\xA0';  // a time-out
        } else {
            // A short answer is given as pieces of 3 bytes and a rest.
            int left = *t;
            const auto* p = reinterpret_cast<const char*>(d);
            if (left == c) {
                script += '\0';
                script.append(p, static_cast<size_t>(left));
            } else {
                script += static_cast<char>(left / 3 > 0 ? std::min(left / 3, 31) : 1);
                script.append(p, static_cast<size_t>(left));
            }
        }
        return result;
    }
    std::string script;

  private:
    qp40::platform::UsbInterface& inner_;
};

// The response_frame target's sequence against one emulated printer.
std::string ResponseScript(const qp40::emu::PrinterState& state, char first) {
    using namespace qp40::status;
    qp40::emu::DirectUsbHost host;
    const auto ref = host.Attach(std::make_shared<qp40::emu::EmulatedQP40>(state));
    auto device = host.Open(ref);
    auto intf = device->OpenInterface(0);
    Recorder recorder(*intf);
    char dest[kAnswerSize];
    using Query = int64_t (*)(UsbInterface*, char*, size_t);
    for (Query query : {static_cast<Query>(GetSerialNo), static_cast<Query>(GetTotalCount),
                        static_cast<Query>(GetFirmVersion), static_cast<Query>(GetMediaSize),
                        static_cast<Query>(GetMediaInitial), static_cast<Query>(GetMediaRemain),
                        static_cast<Query>(GetMediaRemainHalf),
                        static_cast<Query>(GetMediaClass)}) {
        query(&recorder, dest, kAnswerSize);
        GetStatus(&recorder);
    }
    QueryInfoValues(&recorder, "QP-40", "QP4%200012", kMarkerTcUtil);
    return std::string(1, first) + recorder.script + "00000020SERIAL_NUMBER QP4 001\r";
}

std::string DeviceIdAnswer(const std::string& id) {
    const size_t total = id.size() + 2;
    std::string wire;
    wire += static_cast<char>((total >> 8) & 0xFF);
    wire += static_cast<char>(total & 0xFF);
    wire += id;
    // Control bytes: the first request takes up to 256 bytes, a longer ID is
    // asked again whole.
    if (total <= 256) return '\xFF' + wire;
    return '\xFF' + wire.substr(0, 256) + '\xFF' + wire;
}

std::string Str(const qp40::testing::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qp40-fuzz-seeds <corpus folder>\n");
        return 2;
    }
    gOut = argv[1];
    const fs::path source = QP40_SOURCE_DIR;

    // The filter's page path: options, then raster.
    Seed("filter_page", "landscape", "PageSize=153x102mm\n" + RasterPages({{8, 6, 1}}));
    Seed("filter_page", "portrait-600-border",
         "PageSize=102x153mm Resolution=600x600dpi QelBorder=Enable QelSharpness=3 "
         "QelColorAdjustment=Enable QelGamma=20 QelChroma=-30 QelContrastR=5 "
         "com.apple.print.preset.Orientation..n.=2\n" +
             RasterPages({{12, 20, 2}}));
    Seed("filter_page", "two-pages-fill",
         "media=127x89mm print-scaling=fill QelICM=None Qel2InchCut=Enable\n" +
             RasterPages({{10, 7, 1}, {7, 10, 3}}));
    Seed("filter_page", "uncompressed",
         "PageSize=153x204mm Resolution=300x600dpi QelPrintSpeed=Enable\n" +
             RasterPages({{9, 9, 1}}, false));
    const std::string page = RasterPages({{16, 16, 1}});
    Seed("filter_page", "truncated", "PageSize=127x127mm\n" + page.substr(0, page.size() - 40));
    Seed("filter_page", "no-options", "\n" + RasterPages({{5, 3, 0}}));

    // The PPD reader: the package's PPD, the tests' PPD, a short hand-made one.
    Seed("ppd_reader", "package-ppd-print", '\x01' + ReadFile(source / "packaging/QP-40.ppd"));
    Seed("ppd_reader", "test-ppd",
         '\x00' + ReadFile(source / "tests/Filters/fixtures/qp40-test.ppd"));
    Seed("ppd_reader", "defaults-only",
         "\x01*PPD-Adobe: \"4.3\"\n*DefaultPageSize: 102x153mm\n*DefaultResolution: "
         "600x600dpi\n*DefaultQelBorder: Enable\n*DefaultQelOvercoatFinish: Matte\n"
         "*DefaultQelSharpness: -2\n*DefaultQelGamma: 100\n*DefaultQelICM: None\n");

    // The job file, as the backend writes it.
    qp40::status::InfoValues values;
    values.model = "QP-40";
    values.status = 0;
    values.message = 1;
    values.version = "1.53";
    values.serial = "QP4%200012%20345";
    values.mediaSize = "00400";
    values.mediaInitial = "0200";
    values.mediaRemain = "0150";
    values.mediaRemainHalf = "0301";
    Seed("job_file", "two-up-odd", "PageSize=153x102mm\n" + qp40::status::ComposeInfoText(values));
    values.mediaSize = "00210";
    values.mediaRemainHalf = "0002";
    Seed("job_file", "five-by-seven", "PageSize=127x89mm\n" + qp40::status::ComposeInfoText(values));
    Seed("job_file", "offline",
         "PageSize=153x115mm\n" +
             qp40::status::ComposeInfoText(qp40::status::OfflineInfoValues()));

    // The printer's answers, as the emulated QP-40 gives them.
    qp40::emu::PrinterState state;
    Seed("response_frame", "emulated", ResponseScript(state, '\0'));
    state.serial = "QP4 \xC3\xA9 9";
    state.status = 1100;
    state.lifetimeCounter = 123456789;
    Seed("response_frame", "small-buffer-utf8", ResponseScript(state, '\x01'));

    // Device IDs.
    Seed("device_id", "qp40", DeviceIdAnswer(state.deviceId));
    Seed("device_id", "model-key",
         DeviceIdAnswer("MANUFACTURER:MORVANE SYSTEMS; MODEL: QP-40 ;COMMAND SET:QPL;"));
    Seed("device_id", "long", DeviceIdAnswer("MFG:MORVANE SYSTEMS;" + std::string(300, 'D') +
                                             ";MDL:QP-40;"));

    // Device URIs.
    for (const char* target : {"launcher_uri", "backend_uri"}) {
        Seed(target, "plain", "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345");
        Seed(target, "second-key", "qelbackend://MORVANE%20SYSTEMS/QP-40?x=1&serial=AB-1.2_~");
        Seed(target, "sibling", "qelbackend://MORVANE%20SYSTEMS/QP-40W?serial=QP4");
        Seed(target, "other-scheme", "usb://MORVANE/QP-40?serial=QP4%2F..%2Fx");
    }

    // Command streams.
    qp40::testing::PrintRecipe recipe;
    recipe.width = 16;
    recipe.lines = 4;
    Seed("stream_decoder", "small-print", Str(qp40::testing::MakePrint(recipe)));
    recipe.mediaCode = 12;
    recipe.dpiY = 600;
    qp40::testing::Bytes two = qp40::testing::MakePrint(recipe);
    qp40::testing::Append(two, qp40::testing::MakeFrame("STATUS", ""));
    qp40::testing::Append(two, qp40::testing::MakePrint(recipe));
    Seed("stream_decoder", "two-prints-and-query", Str(two));
    return 0;
}
