#include "PhotoPrinterDeviceQP40.h"

#include <cstdlib>
#include <cstring>

#include "Paths.h"

// clang-format off
const MediaTableRow gMediaInfo_QP40[kMediaRows_QP40 + 1] = {
    // id code  W in L in  dpi  paper W x L  border W / L gap picture W x L  n  2in   firmware
    {1,  401, 5.0, 3.5, 300, 1548, 1088, 60, 54,  0, 1548, 1088, 1, false, 1.0},
    {3,  402, 6.0, 4.0, 300, 1844, 1240, 60, 60,  0, 1844, 1240, 1, true,  1.0},
    {2,    3, 5.0, 7.0, 300, 1548, 2138, 60, 54,  0, 1548, 2138, 1, false, 1.0},
    {4,    4, 6.0, 8.0, 300, 1844, 2436, 60, 54,  0, 1844, 2436, 1, true,  1.0},
    {5,    5, 6.0, 9.0, 300, 1844, 2740, 60, 54,  0, 1844, 2740, 1, false, 1.0},
    {6,   12, 6.0, 4.0, 300, 1844, 2498, 60, 60, 18, 1844, 1240, 2, true,  1.0},
    {7,   22, 5.0, 3.5, 300, 1548, 2176, 60, 54,  0, 1548, 1088, 2, false, 1.0},
    {11,  27, 6.0, 6.0, 300, 1844, 1836, 60, 54,  0, 1844, 1836, 1, false, 1.0},
    {10,  29, 5.0, 5.0, 300, 1548, 1540, 60, 54,  0, 1548, 1540, 1, false, 1.0},
    {12, 430, 6.0, 4.5, 300, 1844, 1386, 60, 54,  0, 1844, 1386, 1, false, 1.1},
    {13,  31, 6.0, 4.5, 300, 1844, 2802, 60, 54, 30, 1844, 1386, 2, false, 1.1},
    {-1,   0, 0.0, 0.0,   0,    0,    0,  0,  0,  0,    0,    0, 0, false, 0.0},
};

const OvercoatInfo gOverCoatInfo_QP40[kOvercoatRows_QP40 + 1] = {
    // finish value flag firmware
    {0,     0,  0, 1.0},
    {1,     1,  0, 1.0},
    {2,     2,  0, 1.0},
    {3,     3,  0, 1.0},
    {21,   21,  0, 1.2},
    {22,   22,  0, 1.3},
    {101, 101,  1, 1.2},
    {121, 121,  1, 1.2},
    {122, 122,  1, 1.3},
    {-1,    0,  0, 0.0},
};
const PageSize_QP40 gPageSizes_QP40[kPageSizes_QP40] = {
    {"127x89mm", 1, false},   {"89x127mm", 1, true},    {"127x127mm", 10, false},
    {"127x178mm", 2, false},  {"153x102mm", 3, false},  {"102x153mm", 3, true},
    {"153x115mm", 12, false}, {"115x153mm", 12, true},  {"153x153mm", 11, false},
    {"153x204mm", 4, false},  {"153x229mm", 5, false},
};
// clang-format on

const PageSize_QP40* FindPageSize_QP40(const char* name) {
    if (name == nullptr) return nullptr;
    for (const PageSize_QP40& p : gPageSizes_QP40)
        if (std::strcmp(name, p.name) == 0) return &p;
    return nullptr;
}

namespace {

constexpr int kHeadWidth_QP40 = 1920;
constexpr int kDefaultMediaId = 3;  // 6 x 4

// Medium codes of the loaded roll (job information file) and the job media
// that may go two to a sheet on it.
struct LoadedMedium {
    const char* code;
    int twoUpMedia[3];  // 0 ends the list
};

constexpr LoadedMedium kLoadedMedia[] = {
    {"00210", {1, 0, 0}},
    {"00310", {1, 3, 0}},
    {"00400", {1, 3, 12}},
};

// Single medium to its two-picture layout.
constexpr int kMultiLayout[][2] = {{1, 7}, {3, 6}, {12, 13}};

bool IsValidMediaId(long id) {
    const auto u = static_cast<unsigned long>(id);
    return (u >= 1 && u <= 7) || (u >= 10 && u <= 13);
}

}  // namespace

int DeviceEntry_QP40::GetHeadWidth() {
    return kHeadWidth_QP40;
}

/*
 * 'DeviceEntry_QP40::SetMediaSize()' - The job's medium from "PageSize".
 *
 * An unknown page size silently becomes 6 x 4.
 */
bool DeviceEntry_QP40::SetMediaSize(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    double firmware = 0;
    if (_GetFirmwVersion(0, &firmware) != 0) return false;
    const char* value = _GetCupsValue("PageSize", numOptions, options, ppd);
    const PageSize_QP40* size = FindPageSize_QP40(value);
    const int mediaId = size != nullptr ? size->mediaId : kDefaultMediaId;
    return SetMediaInfo(mediaInfo, mediaId, firmware) == 0;
}

/*
 * 'DeviceEntry_QP40::SetMediaInfo()' - Load a table row and derive its sizes.
 */
int DeviceEntry_QP40::SetMediaInfo(DeviceMediaBufferInfo& target, long mediaId, double firmware) {
    if (!IsValidMediaId(mediaId)) return 3;
    target.mediaId = -1;
    for (int i = 0; i < kMediaRows_QP40; ++i) {
        const MediaTableRow& row = gMediaInfo_QP40[i];
        if (row.mediaId != mediaId) continue;
        if (firmware < row.minFirmware) return 3;
        static_cast<MediaTableRow&>(target) = row;
        if (target.mediaId == -1) return 3;
        return UpdateMediaInfo(target);
    }
    return 3;
}

/*
 * 'DeviceEntry_QP40::GetMultiMediaInfo()' - The two-picture layout of a medium.
 *
 * Every multi-picture layout of this model holds two pictures; count is
 * not needed.
 */
DeviceMediaBufferInfo DeviceEntry_QP40::GetMultiMediaInfo(DeviceMediaBufferInfo* medium,
                                                          int /*count*/) {
    double firmware = 0;
    _GetFirmwVersion(0, &firmware);
    long id = medium != nullptr ? medium->mediaId : -1;
    for (const auto& m : kMultiLayout) {
        if (id == m[0]) {
            id = m[1];
            break;
        }
    }
    DeviceMediaBufferInfo layout;
    SetMediaInfo(layout, id, firmware);
    return layout;
}

/*
 * 'DeviceEntry_QP40::GetMultiLayoutNum()' - Pictures per sheet.
 *
 * Two when the loaded roll (from the job information file) can carry two
 * pictures of the job's medium; the code is compared as a whole text.
 */
int DeviceEntry_QP40::GetMultiLayoutNum(const char* jobId) {
    char loaded[128] = {};
    _GetValuePrInfoFile("MEDIA_SIZE=", jobId, loaded, sizeof loaded);
    if (loaded[0] == '\0') return 1;
    for (const LoadedMedium& m : kLoadedMedia) {
        if (std::strcmp(loaded, m.code) != 0) continue;
        for (int id : m.twoUpMedia) {
            if (id != 0 && id == mediaInfo.mediaId) return 2;
        }
        return 1;
    }
    return 1;
}

/*
 * 'DeviceEntry_QP40::SetOvercoatFinish()' - Select an overcoat row.
 */
int DeviceEntry_QP40::SetOvercoatFinish(unsigned long finishId, double firmware) {
    overcoatInfo.finishId = -1;
    for (int i = 0; i < kOvercoatRows_QP40; ++i) {
        const OvercoatInfo& row = gOverCoatInfo_QP40[i];
        if (row.finishId == static_cast<int32_t>(finishId) && row.minFirmware <= firmware) {
            overcoatInfo = row;
            return 0;
        }
    }
    return 3;
}

/*
 * 'DeviceEntry_QP40::SetPaperRotate()' - Turn portrait sizes onto their medium.
 */
void DeviceEntry_QP40::SetPaperRotate(int numOptions, cups_option_s* options, ppdfile_s* ppd) {
    paperRotate = false;
    double firmware = 0;
    if (_GetFirmwVersion(0, &firmware) != 0) return;
    const char* value = _GetCupsValue("PageSize", numOptions, options, ppd);
    if (value == nullptr) return;
    const PageSize_QP40* size = FindPageSize_QP40(value);
    if (size != nullptr && size->rotated) paperRotate = true;
}

/*
 * 'DeviceEntry_QP40::GetPrinterICCProfile()' - The model's installed profile.
 */
const char* DeviceEntry_QP40::GetPrinterICCProfile(const char* /*jobId*/) {
    defaultProfile_ = qp40::paths::Resolve(qp40::paths::kIccProfile);
    return defaultProfile_.c_str();
}

/*
 * 'DeviceEntry_QP40::GetRemainHalf()' - Half sheets left on the loaded roll.
 */
int DeviceEntry_QP40::GetRemainHalf(const char* jobId) {
    char remain[128] = {};
    _GetValuePrInfoFile("MEDIA_REMAIN_HALF=", jobId, remain, sizeof remain);
    if (remain[0] == '\0') return 0;
    return std::atoi(remain);
}

bool DeviceEntry_QP40::isSupportDecurl() {
    return false;
}
bool DeviceEntry_QP40::isSupportSysTime() {
    return false;
}
