// Writes the QP-40's output ICC profile QP4_0101.icc.
//
// Without measurements of the printer's media this is the neutral profile:
// an RGB output-class profile with the sRGB primaries and tone curves, so
// the filter's colour transform (sRGB -> printer) leaves colours as they are
// while its whole path runs. A measured profile replaces the file as it is.
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct ProfileCloser {
    void operator()(void* h) const { cmsCloseProfile(static_cast<cmsHPROFILE>(h)); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

// Sets one localized text tag in English.
bool SetText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (mlu == nullptr) return false;
    bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

// The header's creation date (bytes 24-35: year, month, day, hour, minute,
// second, big-endian 16 bits each) set to SOURCE_DATE_EPOCH when the build
// gives one, so two builds of one source make the same profile. LittleCMS
// always writes the time of saving and has no call to set it.
void SetCreationDate(std::vector<unsigned char>& icc) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || *epoch == '\0' || icc.size() < 36) return;
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*end != '\0' || seconds < 0) return;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) return;
    const int fields[] = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                          utc.tm_hour,        utc.tm_min,     utc.tm_sec};
    for (int i = 0; i < 6; ++i) {
        icc[24 + 2 * i] = static_cast<unsigned char>(fields[i] >> 8);
        icc[25 + 2 * i] = static_cast<unsigned char>(fields[i] & 0xFF);
    }
}

// Serialises the profile, dates it and writes it to path.
bool WriteProfile(cmsHPROFILE profile, const char* path) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return false;
    std::vector<unsigned char> icc(size);
    if (!cmsSaveProfileToMem(profile, icc.data(), &size)) return false;
    SetCreationDate(icc);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path, "wb"), std::fclose);
    return out && std::fwrite(icc.data(), 1, size, out.get()) == size &&
           std::fclose(out.release()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qp40-make-icc OUTPUT.icc\n");
        return 2;
    }
    ProfilePtr profile(cmsCreate_sRGBProfile());
    if (!profile) return 1;
    cmsHPROFILE p = profile.get();
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);
    cmsSetProfileVersion(p, 4.3);
    bool ok = SetText(p, cmsSigProfileDescriptionTag, "MORVANE SYSTEMS QP-40 (neutral)") &&
              SetText(p, cmsSigCopyrightTag, "No copyright, use freely") &&
              SetText(p, cmsSigDeviceMfgDescTag, "MORVANE SYSTEMS") &&
              SetText(p, cmsSigDeviceModelDescTag, "QP-40");
    if (!ok || !WriteProfile(p, argv[1])) {
        std::fprintf(stderr, "qp40-make-icc: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
