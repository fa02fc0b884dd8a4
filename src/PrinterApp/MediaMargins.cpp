// Each size's own white border where the printer states its media. PAPPL
// 1.3.1 gives every bordered size the driver's one pair of margins
// (printer-driver.c:650-690, printer-ipp.c:202-209), while the QP-40's
// border differs by medium and turns with the page. The program's own
// definitions come before the libraries' (see LibcupsFixes.cpp) and hand on
// to them.
#include <cups/ipp.h>
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstring>
#include <vector>

#include "Model.h"

extern "C" ipp_t* _papplMediaColExport(pappl_pr_driver_data_t* data, pappl_media_col_t* media,
                                       bool db);

namespace {

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Which side's margins a margin attribute names: true for left and right,
// false for top and bottom; null when it is none of the four.
const bool* MarginSide(const char* name) {
    static constexpr bool kLeftRight = true, kTopBottom = false;
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, "media-left-margin-supported") == 0 ||
        std::strcmp(name, "media-right-margin-supported") == 0)
        return &kLeftRight;
    if (std::strcmp(name, "media-top-margin-supported") == 0 ||
        std::strcmp(name, "media-bottom-margin-supported") == 0)
        return &kTopBottom;
    return nullptr;
}

}  // namespace

// Every media-col the printer states (its database, default and ready
// media) goes through this exported internal: one with margins states its
// medium's own border.
extern "C" ipp_t* _papplMediaColExport(pappl_pr_driver_data_t* data, pappl_media_col_t* media,
                                       bool db) {
    using Fn = ipp_t* (*)(pappl_pr_driver_data_t*, pappl_media_col_t*, bool);
    static const Fn real = Real<Fn>("_papplMediaColExport");
    if (real == nullptr) return nullptr;
    if (media == nullptr || (media->left_margin == 0 && media->right_margin == 0 &&
                             media->top_margin == 0 && media->bottom_margin == 0))
        return real(data, media, db);
    const qp40::app::IppMedium* m =
        qp40::app::MediumFor(media->size_name, media->size_width, media->size_length);
    if (m == nullptr) return real(data, media, db);
    pappl_media_col_t bordered = *media;
    bordered.left_margin = bordered.right_margin = m->borderLeftRight;
    bordered.top_margin = bordered.bottom_margin = m->borderTopBottom;
    return real(data, &bordered, db);
}

// media-*-margin-supported: none and every size's border (PAPPL lists none
// and the driver's one pair). Made only among the printer's attributes.
extern "C" ipp_attribute_t* ippAddIntegers(ipp_t* ipp, ipp_tag_t group, ipp_tag_t valueTag,
                                           const char* name, int numValues, const int* values) {
    using Fn = ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, int, const int*);
    static const Fn real = Real<Fn>("ippAddIntegers");
    if (real == nullptr) return nullptr;
    const bool* side = MarginSide(name);
    if (side == nullptr || group != IPP_TAG_PRINTER) return real(ipp, group, valueTag, name, numValues, values);
    const std::vector<int> margins = qp40::app::MarginsSupported(*side);
    return real(ipp, group, valueTag, name, static_cast<int>(margins.size()), margins.data());
}
