/*
 * Writes ICC printer profiles of three shapes for tests: LUT-based version 2, LUT-based version 4,
 * and matrix/shaper. It also builds the plain LittleCMS sRGB-to-profile transform that results can
 * be compared against. The LUT profiles are made by first building a matrix/shaper RGB space.
 * Transforms between that space and Lab are then sampled into 33-point CLUT stages. Those stages
 * are put into the A2B0 and B2A0 pipelines of a new output-class profile. The RAII wrappers close
 * each LittleCMS object on every return path.
 */
#include "IccProfiles.h"

#include <lcms2.h>

#include <memory>

namespace qp40::testing {

namespace {

struct ProfileCloser {
    // The unique_ptr deleters let every early return free profiles, transforms, pipelines and tone
    // curves without explicit cleanup.
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using UniqueProfile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using UniqueTransform = std::unique_ptr<void, TransformDeleter>;
struct PipelineDeleter {
    void operator()(cmsPipeline* p) const { cmsPipelineFree(p); }
};
using UniquePipeline = std::unique_ptr<cmsPipeline, PipelineDeleter>;
struct CurveDeleter {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using UniqueCurve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

// LittleCMS calls this once for each grid node, passing the node's 16-bit input. It pushes that
// single pixel through the transform given as cargo. Returning nonzero tells the sampler to go on
// to the next node.
int Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) {
    cmsDoTransform(transform, in, out, 1);
    return 1;
}

// A matrix/shaper RGB space: white D65, the given primaries and gamma.
UniqueProfile RgbSpace(const cmsCIExyYTRIPLE& primaries, double gamma) {
    cmsCIExyY white;
    // A colour temperature of 6504 K gives the D65 white point in xyY.
    cmsWhitePointFromTemp(&white, 6504);
    UniqueCurve g(cmsBuildGamma(nullptr, gamma));
    // One curve is shared by all three channels, so R, G and B get the same gamma.
    cmsToneCurve* curves[3] = {g.get(), g.get(), g.get()};
    return UniqueProfile(cmsCreateRGBProfile(&white, &primaries, curves));
}

// A 33-point CLUT stage sampled through a 16-bit transform.
cmsStage* SampledClut(cmsHTRANSFORM transform) {
    // 33 points on each of 3 input channels gives 33³ = 35937 nodes, each with 3 outputs. Sampling
    // is skipped if allocation fails.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
    if (clut != nullptr) cmsStageSampleCLut16bit(clut, Sample, transform, 0);
    return clut;
}

cmsStage* GammaStage(double gamma) {
    UniqueCurve g(cmsBuildGamma(nullptr, gamma));
    cmsToneCurve* curves[3] = {g.get(), g.get(), g.get()};
    // Used only for version 4. The version 4 lut types carry curve sets around the CLUT; version 2
    // pipelines use a bare CLUT.
    return cmsStageAllocToneCurves(nullptr, 3, curves);
}

// Writes an output-class RGB profile with Lab PCS whose A2B0 and B2A0 are
// the given CLUTs, with curves around them for version 4.
bool WriteLutProfile(const std::string& path, bool v4) {
    // These primaries are the ones the header calls Adobe-RGB-like, used with gamma 2.2.
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    UniqueProfile space = RgbSpace(primaries, 2.2);
    UniqueProfile lab(v4 ? cmsCreateLab4Profile(nullptr) : cmsCreateLab2Profile(nullptr));
    // Version 2 and version 4 encode 16-bit Lab differently. The Lab profile and the pixel format
    // must both follow v4, or the sampled CLUT would hold Lab in the wrong encoding.
    const cmsUInt32Number labType = v4 ? TYPE_Lab_16 : TYPE_LabV2_16;
    UniqueTransform toLab(
        cmsCreateTransform(space.get(), TYPE_RGB_16, lab.get(), labType, INTENT_PERCEPTUAL, 0));
    UniqueTransform fromLab(
        cmsCreateTransform(lab.get(), labType, space.get(), TYPE_RGB_16, INTENT_PERCEPTUAL, 0));
    // The check comes after all four creations. Every wrapper is still released on return even
    // when only one of them failed.
    if (!space || !lab || !toLab || !fromLab) return false;

    UniqueProfile p(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(p.get(), v4 ? 4.3 : 2.1);
    cmsSetDeviceClass(p.get(), cmsSigOutputClass);
    cmsSetColorSpace(p.get(), cmsSigRgbData);
    cmsSetPCS(p.get(), cmsSigLabData);
    cmsSetHeaderRenderingIntent(p.get(), INTENT_PERCEPTUAL);
    UniquePipeline a2b(cmsPipelineAlloc(nullptr, 3, 3));
    UniquePipeline b2a(cmsPipelineAlloc(nullptr, 3, 3));
    if (v4) {
        // lutBtoAType: B curves, CLUT, A curves.
        cmsPipelineInsertStage(b2a.get(), cmsAT_END, GammaStage(1.1));
        cmsPipelineInsertStage(b2a.get(), cmsAT_END, SampledClut(fromLab.get()));
        // The A curves come after the CLUT: gamma 1.1 on the way in and 1/1.1 on the way out.
        cmsPipelineInsertStage(b2a.get(), cmsAT_END, GammaStage(1.0 / 1.1));
    } else {
        cmsPipelineInsertStage(b2a.get(), cmsAT_END, SampledClut(fromLab.get()));
    }
    // lutAtoBType wants curves on both sides of its CLUT.
    if (v4) cmsPipelineInsertStage(a2b.get(), cmsAT_END, GammaStage(1.0));
    cmsPipelineInsertStage(a2b.get(), cmsAT_END, SampledClut(toLab.get()));
    if (v4) cmsPipelineInsertStage(a2b.get(), cmsAT_END, GammaStage(1.0));
    // The && chain stops at the first failed tag write, so no file is saved for an incomplete
    // profile.
    return cmsWriteTag(p.get(), cmsSigAToB0Tag, a2b.get()) &&
           cmsWriteTag(p.get(), cmsSigBToA0Tag, b2a.get()) &&
           cmsWriteTag(p.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
           cmsSaveProfileToFile(p.get(), path.c_str());
}

}  // namespace

bool WriteLutProfileV2(const std::string& path) {
    return WriteLutProfile(path, false);
}

bool WriteLutProfileV4(const std::string& path) {
    return WriteLutProfile(path, true);
}

bool WriteMatrixShaperProfile(const std::string& path) {
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}};
    UniqueProfile p = RgbSpace(primaries, 1.8);
    if (!p) return false;
    cmsSetDeviceClass(p.get(), cmsSigOutputClass);
    // The matrix/shaper profile's header asks for relative colorimetric, while the LUT profiles
    // ask for perceptual.
    cmsSetHeaderRenderingIntent(p.get(), INTENT_RELATIVE_COLORIMETRIC);
    return cmsSaveProfileToFile(p.get(), path.c_str());
}

cmsHTRANSFORM LittleCmsTransform(const std::string& path) {
    UniqueProfile srgb(cmsCreate_sRGBProfile());
    UniqueProfile printer(cmsOpenProfileFromFile(path.c_str(), "r"));
    if (!srgb || !printer) return nullptr;
    cmsHPROFILE profiles[2] = {srgb.get(), printer.get()};
    // Black point compensation is off and adaptation is full (1.0) for both profiles. The intent
    // is whatever each profile's header says.
    cmsBool bpc[2] = {FALSE, FALSE};
    cmsUInt32Number intents[2] = {cmsGetHeaderRenderingIntent(srgb.get()),
                                  cmsGetHeaderRenderingIntent(printer.get())};
    cmsFloat64Number adaptation[2] = {1.0, 1.0};
    // The transform keeps no reference to the profiles, so closing both when the wrappers go out
    // of scope leaves it usable. cmsFLAGS_NOCACHE turns off the one-pixel result cache, so every
    // pixel is computed.
    return cmsCreateExtendedTransform(nullptr, 2, profiles, bpc, intents, adaptation, nullptr, 0,
                                      TYPE_RGB_8, TYPE_RGB_8, cmsFLAGS_NOCACHE);
}

}  // namespace qp40::testing
