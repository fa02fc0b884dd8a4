// Writes the QP-40's output ICC profile QP4_0101.icc.
//
// Without measurements of the printer's media this is the neutral profile:
// an RGB output-class profile with the sRGB primaries and tone curves, so
// the filter's colour transform (sRGB -> printer) leaves colours as they are
// while its whole path runs. A measured profile replaces the file as it is.
#include <lcms2.h>

#include <cstdio>
#include <memory>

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
    if (!ok || !cmsSaveProfileToFile(p, argv[1])) {
        std::fprintf(stderr, "qp40-make-icc: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
