// The filter's printer object: the job's medium and image settings, the
// picture slots, the job control commands and the emission of one print.
// Printer models derive from it and supply their tables and facts.
#pragma once

#include <cups/cups.h>

#include <cstdint>
#include <string>

#include "Common.h"
#include "DeviceMediaBufferInfo.h"
#include "FilterOutput.h"
#include "PhotoImageBuffer.h"

class DeviceCmd;

class DeviceEntry {
  public:
    DeviceEntry();
    virtual ~DeviceEntry();
    DeviceEntry(const DeviceEntry&) = delete;
    DeviceEntry& operator=(const DeviceEntry&) = delete;

    // --- Model facts, supplied by each printer model.
    virtual int GetHeadWidth() = 0;
    virtual bool SetMediaSize(int numOptions, cups_option_s* options, ppdfile_s* ppd) = 0;
    virtual int SetMediaInfo(DeviceMediaBufferInfo& target, long mediaId, double firmware) = 0;
    virtual DeviceMediaBufferInfo GetMultiMediaInfo(DeviceMediaBufferInfo* medium, int count) = 0;
    virtual int GetMultiLayoutNum(const char* jobId) = 0;
    virtual int SetOvercoatFinish(unsigned long finishId, double firmware) = 0;
    virtual void SetPaperRotate(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    virtual const char* GetPrinterICCProfile(const char* jobId) = 0;
    virtual int GetRemainHalf(const char* jobId);
    virtual bool isSupportDecurl() = 0;
    virtual bool isSupportSysTime() = 0;

    // --- Output. Everything goes to the output set here (standard output
    // unless a test or benchmark sets another).
    void SetOutput(FilterOutput* output);
    int Write(const void* data, int len);
    int DeviceIO(DeviceCmd* cmd);
    int SetCommand(char* data, unsigned long len);

    // --- Geometry. Fills info's derived fields for the current resolution;
    // 3 when the resolution is neither 300 nor 600.
    int UpdateMediaInfo(DeviceMediaBufferInfo& info);

    // --- Pictures (forwarded to the image buffer).
    int AllocMediaBuffer();
    int FreeMediaBuffer();
    int Clear();
    int Send(DeviceMediaBufferInfo* info);
    // Makes a page's picture. It touches only the picture steps' settings and
    // state, none of which the print side (SetImageData, the Send* and
    // Print* functions) reads, so the next page's picture may be made on
    // another thread while a print goes out.
    // columnsHalved, finishLater: see PhotoImageBuffer::ColorProcess.
    _tagBITMAPHANDLE* MakeImageData(char* data, long width, long height, int slot,
                                    bool columnsHalved = false,
                                    PictureFinish* finishLater = nullptr);
    // True when the resolution fit of this job's pages only halves their
    // columns (600 x 600 dpi, not turned): each row is then resampled on its
    // own, so a reader may halve the rows as it reads them and never hold a
    // page at full width.
    bool HalvesColumnsWhileReading() const { return resolutionMode == 2 && !paperRotate; }
    void SetImageData(int slot, _tagBITMAPHANDLE* bitmap);

    // --- Print emission.
    int SendMediaSize(DeviceMediaBufferInfo* info);
    bool SendImageData(int count);
    bool PrintImageData(DeviceMediaBufferInfo* info);

    // --- Job control commands, sent before every print.
    bool SetResolution(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    void SetBorder(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    bool SendCutterMode(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    bool SendOvercoatFinish(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    bool SendPrintRetry(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    bool SendPrintSpeed(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    bool SendDecurl(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    bool SendSysTime();

    // --- Image-adjustment settings.
    void SetICM(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    void SetSharpness(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    void SetGamma(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    void SetIntensity(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    void SetContrast(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    void SetSaturation(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    void SetColorAdjustment(int numOptions, cups_option_s* options, ppdfile_s* ppd);
    void SetICCProfile(const char* path);
    const char* GetICCProfile(int numOptions, cups_option_s* options, ppdfile_s* ppd,
                              const char* jobId);

    PhotoImageBuffer imageBuffer;
    DeviceMediaBufferInfo mediaInfo;
    OvercoatInfo overcoatInfo;
    int64_t resolution = 300;
    int64_t resolutionMode = 0;
    bool paperRotate = false;
    bool border = false;
    bool icm = true;
    int32_t sharpness = 0;
    bool colorAdjustment = false;
    int32_t gamma[3] = {0, 0, 0};
    int32_t intensity[3] = {0, 0, 0};
    int32_t contrast[3] = {0, 0, 0};
    int32_t saturation = 0;
    std::string iccProfile;
    // Threads for the row bands of one page's picture steps.
    int threads = 1;

  private:
    // Builds a CNTRL frame with a text payload and writes it.
    void SendControl(const char* parameter, const char* payload, int len);

    FilterOutput* output_;
};
