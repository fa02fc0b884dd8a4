#include "PhotoPrinterDevice.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "DeviceCmd.h"

namespace {

// Option value to sharpen level, for the values -2 .. 8.
constexpr int kSharpnessMin = -2;
constexpr int32_t kSharpnessTable[] = {-1000, -500, 0, 650, 700, 750, 800, 850, 900, 950, 1000};

constexpr int kCutterOff = 0;
constexpr int kCutter2Inch = 120;

// The number in an option value, read as atoi does (leading blanks, sign,
// digits up to the first other character; no number is 0) but saturated at
// the int range instead of overflowing.
int64_t OptionNumber(const char* value) {
    if (value == nullptr) return 0;
    errno = 0;
    const long long n = std::strtoll(value, nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return n;
}

// A computed setting stored as int32, saturated rather than wrapped.
int32_t Saturate(double v) {
    if (!(v < 2147483647.0)) return v != v ? 0 : INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool Is(const char* value, const char* expected) {
    return value != nullptr && std::strcmp(value, expected) == 0;
}

// Per-channel setting: the common keyword sets all three channels,
// otherwise each channel reads its own keyword (fallback when absent).
template <typename Encode>
void ReadChannels(int32_t (&out)[3], const char* common, const char* const (&perChannel)[3],
                  int32_t fallback, int numOptions, cups_option_s* options, ppdfile_s* ppd,
                  Encode encode) {
    if (const char* value = _GetCupsValue(common, numOptions, options, ppd)) {
        const int32_t v = encode(OptionNumber(value));
        out[0] = out[1] = out[2] = v;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const char* value = _GetCupsValue(perChannel[i], numOptions, options, ppd);
        out[i] = value != nullptr ? encode(OptionNumber(value)) : fallback;
    }
}

}  // namespace

DeviceEntry::DeviceEntry() : output_(&StdoutOutput::Instance()) {}

DeviceEntry::~DeviceEntry() {
    FreeMediaBuffer();
}

void DeviceEntry::SetPaperRotate(int, cups_option_s*, ppdfile_s*) {
    paperRotate = false;
}

int DeviceEntry::GetRemainHalf(const char*) {
    return 0;
}

void DeviceEntry::SetOutput(FilterOutput* output) {
    output_ = output != nullptr ? output : &StdoutOutput::Instance();
}

/*
 * 'DeviceEntry::Write()' - Write raw bytes to the printer stream.
 */
int DeviceEntry::Write(const void* data, int len) {
    if (data != nullptr && len > 0) output_->Write(data, static_cast<size_t>(len));
    return 0;
}

/*
 * 'DeviceEntry::DeviceIO()' - Write one frame; an empty frame writes nothing.
 */
int DeviceEntry::DeviceIO(DeviceCmd* cmd) {
    if (cmd != nullptr) Write(cmd->data, cmd->len);
    return 0;
}

/*
 * 'DeviceEntry::SetCommand()' - Write a prepared frame.
 *
 * 1 when the bytes were written, 0 when there was nothing to write or the
 * output refused them, so a plane that never reached the printer is not
 * followed by a start command.
 */
int DeviceEntry::SetCommand(char* data, unsigned long len) {
    if (data == nullptr || len == 0) return 0;
    return output_->Write(data, len) ? 1 : 0;
}

/*
 * 'DeviceEntry::UpdateMediaInfo()' - Derive the output sizes of a layout.
 *
 * Across the head the printer always works at 300 dpi; only the length
 * doubles at 600 dpi. 32-bit integer arithmetic, truncating.
 */
int DeviceEntry::UpdateMediaInfo(DeviceMediaBufferInfo& info) {
    int32_t dpiY;
    if (resolution == 300) {
        dpiY = 300;
    } else if (resolution == 600) {
        dpiY = 600;
    } else {
        return 3;
    }
    if (info.mediaId == -1) return 0;
    if (info.tableDpi <= 0) return 3;  // a hand-made record; never divide by zero

    info.dpiX = 300;
    info.dpiY = dpiY;
    info.paperWidth = info.paperWidthDots * 300 / info.tableDpi;
    info.paperLength = dpiY * info.paperLengthDots / info.tableDpi;
    info.headWidthDots = GetHeadWidth();
    info.pictureWidth = info.pictureWidthDots * 300 / info.tableDpi;
    info.pictureLength = dpiY * info.pictureLengthDots / info.tableDpi;
    info.pictureGap = dpiY * info.pictureGapDots / info.tableDpi;
    info.pictureNum = info.pictureCount;
    return 0;
}

int DeviceEntry::AllocMediaBuffer() {
    return imageBuffer.Alloc(mediaInfo);
}
int DeviceEntry::FreeMediaBuffer() {
    return imageBuffer.Free();
}
int DeviceEntry::Clear() {
    return imageBuffer.Clear();
}
int DeviceEntry::Send(DeviceMediaBufferInfo* info) {
    return imageBuffer.Send(this, info);
}

/*
 * 'DeviceEntry::MakeImageData()' - Turn one page into a processed picture.
 *
 * The settings are copied at every page so the image buffer always works
 * with what the job configured. Ownership of data passes on.
 */
_tagBITMAPHANDLE* DeviceEntry::MakeImageData(char* data, long width, long height, int slot,
                                             bool columnsHalved, PictureFinish* finishLater) {
    if (imageBuffer.Alloc(mediaInfo) != 0) {
        std::free(data);
        return nullptr;
    }
    PhotoImageBuffer& b = imageBuffer;
    b.resolution = resolution;
    b.resolutionMode = resolutionMode;
    b.paperRotate = paperRotate;
    b.border = border;
    b.icm = icm;
    b.sharpness = sharpness;
    b.colorAdjustment = colorAdjustment;
    std::memcpy(b.gamma, gamma, sizeof gamma);
    std::memcpy(b.intensity, intensity, sizeof intensity);
    std::memcpy(b.contrast, contrast, sizeof contrast);
    b.saturation = saturation;
    b.iccProfile = iccProfile;
    b.threads = threads;
    return imageBuffer.ColorProcess(data, width, height, slot, columnsHalved, finishLater);
}

void DeviceEntry::SetImageData(int slot, _tagBITMAPHANDLE* bitmap) {
    imageBuffer.SetImageData(slot, bitmap);
}

/*
 * 'DeviceEntry::SendMediaSize()' - IMAGE/MULTICUT with the medium code.
 */
int DeviceEntry::SendMediaSize(DeviceMediaBufferInfo* info) {
    char payload[16];
    std::snprintf(payload, sizeof payload, "%08d", info->printerMediaCode);
    DeviceCmd cmd;
    cmd.MakeCmd("IMAGE", "MULTICUT", static_cast<int>(std::strlen(payload)), payload);
    DeviceIO(&cmd);
    return 1;
}

/*
 * 'DeviceEntry::SendImageData()' - Emit one print of count pictures.
 *
 * A two-picture print uses the model's multi-picture layout, whose medium
 * code differs from the single picture's. The slots are emptied only when
 * the print went out whole.
 */
bool DeviceEntry::SendImageData(int count) {
    DeviceMediaBufferInfo layout = count >= 2 ? GetMultiMediaInfo(&mediaInfo, count) : mediaInfo;
    const bool ok = PrintImageData(&layout);
    if (ok) imageBuffer.Clear();
    return ok;
}

/*
 * 'DeviceEntry::PrintImageData()' - Media size, three planes, start.
 */
bool DeviceEntry::PrintImageData(DeviceMediaBufferInfo* info) {
    SendMediaSize(info);
    const int result = imageBuffer.Send(this, info);
    if (result == 0) {
        DeviceCmd cmd;
        cmd.MakeCmd("CNTRL", "START", -1, nullptr);
        DeviceIO(&cmd);
    }
    return result == 0;
}

void DeviceEntry::SendControl(const char* parameter, const char* payload, int len) {
    DeviceCmd cmd;
    cmd.MakeCmd("CNTRL", parameter, len, payload);
    DeviceIO(&cmd);
}

/*
 * 'DeviceEntry::SetResolution()' - Vertical resolution from "Resolution".
 */
bool DeviceEntry::SetResolution(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    resolutionMode = 0;
    const char* value = _GetCupsValue("Resolution", numOptions, options, ppd);
    if (Is(value, "300x600dpi")) {
        resolutionMode = 1;
        resolution = 600;
    } else if (Is(value, "600x600dpi")) {
        resolutionMode = 2;
        resolution = 600;
    } else {
        resolution = 300;
    }
    return UpdateMediaInfo(mediaInfo) == 0;
}

void DeviceEntry::SetBorder(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    border = Is(_GetCupsValue("QelBorder", numOptions, options, ppd), "Enable");
}

/*
 * 'DeviceEntry::SendCutterMode()' - The 2-inch cut, where the medium allows it.
 *
 * The job's single-picture medium decides, also for a two-picture print.
 */
bool DeviceEntry::SendCutterMode(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    const bool cut = Is(_GetCupsValue("Qel2InchCut", numOptions, options, ppd), "Enable") &&
                     mediaInfo.canCut2Inch;
    char payload[16];
    std::snprintf(payload, sizeof payload, "%08ld",
                  static_cast<long>(cut ? kCutter2Inch : kCutterOff));
    SendControl("CUTTER", payload, 8);
    return true;
}

/*
 * 'DeviceEntry::SendOvercoatFinish()' - The overcoat finish of the print.
 */
bool DeviceEntry::SendOvercoatFinish(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    double firmware = 0;
    if (_GetFirmwVersion(0, &firmware) != 0) return false;
    const char* value = _GetCupsValue("QelOvercoatFinish", numOptions, options, ppd);
    unsigned long finishId = 0;
    if (Is(value, "Luster")) {
        finishId = 22;
    } else if (Is(value, "Matte")) {
        finishId = 1;
    } else if (Is(value, "FineMatte")) {
        finishId = 21;
    }
    if (SetOvercoatFinish(finishId, firmware) != 0) return false;
    char payload[16];
    std::snprintf(payload, sizeof payload, "%08d", overcoatInfo.printerValue);
    SendControl("OVERCOAT", payload, 8);
    return true;
}

bool DeviceEntry::SendPrintRetry(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    const bool off = Is(_GetCupsValue("QelPrintRetry", numOptions, options, ppd), "Disable");
    SendControl("BUFFCNTRL", off ? "00000000" : "00000001", 8);
    return true;
}

/*
 * 'DeviceEntry::SendPrintSpeed()' - Speed; only 300x600 dpi has a choice.
 */
bool DeviceEntry::SendPrintSpeed(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    int speed = 0;
    if (Is(_GetCupsValue("Resolution", numOptions, options, ppd), "300x600dpi")) {
        speed = Is(_GetCupsValue("QelPrintSpeed", numOptions, options, ppd), "Enable") ? 30 : 10;
    }
    char payload[16];
    std::snprintf(payload, sizeof payload, "%08d", speed);
    SendControl("PRINTSPEED", payload, 8);
    return true;
}

bool DeviceEntry::SendDecurl(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    if (!isSupportDecurl()) return false;
    const char* value = _GetCupsValue("QelDecurl", numOptions, options, ppd);
    const int decurl = Is(value, "Enable") ? 1 : Is(value, "Disable") ? 0 : 2;
    char payload[16];
    std::snprintf(payload, sizeof payload, "%02d0000000000", decurl);
    SendControl("DECURL", payload, 12);
    return true;
}

/*
 * 'DeviceEntry::SendSysTime()' - Set the printer's clock to local time.
 */
bool DeviceEntry::SendSysTime() {
    if (!isSupportSysTime()) return false;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return false;
    char payload[32];
    std::snprintf(payload, sizeof payload, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    payload[14] = 0x0D;
    payload[15] = 0x00;
    SendControl("SET_SYS_TIME", payload, 16);
    return true;
}

void DeviceEntry::SetICM(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    icm = !Is(_GetCupsValue("QelICM", numOptions, options, ppd), "None");
}

void DeviceEntry::SetSharpness(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    sharpness = 0;
    const char* value = _GetCupsValue("QelSharpness", numOptions, options, ppd);
    if (value == nullptr) return;
    const int64_t v = OptionNumber(value);
    const int64_t index = v - kSharpnessMin;
    if (index >= 0 && index < static_cast<int64_t>(std::size(kSharpnessTable))) {
        sharpness = kSharpnessTable[index];
    }
}

/*
 * 'DeviceEntry::SetGamma()' - Gamma x 100 as 2^(v / 100) x 100.
 */
void DeviceEntry::SetGamma(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    static const char* const kKeys[3] = {"QelGammaR", "QelGammaG", "QelGammaB"};
    ReadChannels(gamma, "QelGamma", kKeys, 100, numOptions, options, ppd, [](int64_t v) {
        return Saturate(std::pow(2.0, static_cast<double>(v) / 100.0) * 100.0);
    });
}

void DeviceEntry::SetIntensity(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    static const char* const kKeys[3] = {"QelBrightnessR", "QelBrightnessG", "QelBrightnessB"};
    ReadChannels(intensity, "QelBrightness", kKeys, 0, numOptions, options, ppd,
                 [](int64_t v) { return Saturate(static_cast<double>(v * 2)); });
}

void DeviceEntry::SetContrast(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    static const char* const kKeys[3] = {"QelContrastR", "QelContrastG", "QelContrastB"};
    ReadChannels(contrast, "QelContrast", kKeys, 0, numOptions, options, ppd,
                 [](int64_t v) { return Saturate(static_cast<double>(v * 10)); });
}

void DeviceEntry::SetSaturation(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    const char* value = _GetCupsValue("QelChroma", numOptions, options, ppd);
    saturation = value != nullptr ? Saturate(static_cast<double>(OptionNumber(value) * 10)) : 0;
}

void DeviceEntry::SetColorAdjustment(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    colorAdjustment = Is(_GetCupsValue("QelColorAdjustment", numOptions, options, ppd), "Enable");
}

void DeviceEntry::SetICCProfile(const char* path) {
    if (path != nullptr) iccProfile = path;
}

/*
 * 'DeviceEntry::GetICCProfile()' - The job's profile, else the model's.
 */
const char* DeviceEntry::GetICCProfile(int numOptions, cups_option_s* options, ppdfile_s* ppd,
                                       const char* jobId) {
    if (const char* value = _GetCupsValue("QelICCProfile", numOptions, options, ppd)) return value;
    return GetPrinterICCProfile(jobId);
}
