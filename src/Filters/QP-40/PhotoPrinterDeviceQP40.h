// The QP-40 model: its media and overcoat tables and the model's facts.
#pragma once

#include "PhotoPrinterDevice.h"

// Media rows, dots at 300 dpi, ended by a row with mediaId -1.
inline constexpr int kMediaRows_QP40 = 11;
extern const MediaTableRow gMediaInfo_QP40[kMediaRows_QP40 + 1];

// Overcoat rows, ended by a row with finishId -1.
inline constexpr int kOvercoatRows_QP40 = 9;
extern const OvercoatInfo gOverCoatInfo_QP40[kOvercoatRows_QP40 + 1];

// The page sizes a job may ask for ("PageSize"), each printed on one medium
// of the table. A rotated size is the portrait form of a medium wider than
// long: its page is turned onto the medium.
struct PageSize_QP40 {
    const char* name;
    int mediaId;
    bool rotated;
};
inline constexpr int kPageSizes_QP40 = 11;
extern const PageSize_QP40 gPageSizes_QP40[kPageSizes_QP40];
// The entry named so, or null.
const PageSize_QP40* FindPageSize_QP40(const char* name);

class DeviceEntry_QP40 : public DeviceEntry {
  public:
    int GetHeadWidth() override;
    bool SetMediaSize(int numOptions, cups_option_s* options, ppdfile_s* ppd) override;
    int SetMediaInfo(DeviceMediaBufferInfo& target, long mediaId, double firmware) override;
    DeviceMediaBufferInfo GetMultiMediaInfo(DeviceMediaBufferInfo* medium, int count) override;
    int GetMultiLayoutNum(const char* jobId) override;
    int SetOvercoatFinish(unsigned long finishId, double firmware) override;
    void SetPaperRotate(int numOptions, cups_option_s* options, ppdfile_s* ppd) override;
    const char* GetPrinterICCProfile(const char* jobId) override;
    int GetRemainHalf(const char* jobId) override;
    bool isSupportDecurl() override;
    bool isSupportSysTime() override;

  private:
    std::string defaultProfile_;
};
