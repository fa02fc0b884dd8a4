// Where PAPPL 1.3.1's answers go wrong in its calls to libcups: the
// program's own definitions come before libcups's (they are in the program,
// which the dynamic linker searches first) and hand on to libcups's.
#include <cups/ipp.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "Driver.h"
#include "Limits.h"

namespace {

template <typename Function>
Function Libcups(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// PAPPL 1.3.1 filters its answers through libcups's ippCreateRequestedArray,
// which expands "all" to the standard attribute names only: a client asking
// for "all,media-col-database" (CUPS's everywhere queues do) never saw the
// QP-40's settings ("all" alone is not filtered). The program's own
// definition comes before libcups's; it adds the settings wherever "all" is
// asked.
extern "C" cups_array_t* ippCreateRequestedArray(ipp_t* request) {
    using Real = cups_array_t* (*)(ipp_t*);
    static const Real real = Libcups<Real>("ippCreateRequestedArray");
    cups_array_t* ra = real != nullptr ? real(request) : nullptr;
    ipp_attribute_t* requested = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
    if (ra == nullptr || requested == nullptr) return ra;
    for (int i = 0; i < ippGetCount(requested); ++i) {
        if (std::strcmp(ippGetString(requested, i, nullptr), "all") != 0) continue;
        for (const std::string& name : qp40::app::VendorAttributeNames())
            cupsArrayAdd(ra, const_cast<char*>(name.c_str()));
        break;
    }
    return ra;
}

// PAPPL 1.3.1 lists a job's reasons up to "warnings-detected" only: a job
// held by job-hold-until, whose only reason is the one after it, got a
// job-state-reasons of no values (ipp-1.1.test's hold test fails). That is
// the one way PAPPL asks for job-state-reasons without a value.
extern "C" ipp_attribute_t* ippAddStrings(ipp_t* ipp, ipp_tag_t group, ipp_tag_t valueTag,
                                          const char* name, int numValues, const char* language,
                                          const char* const* values) {
    using Real = ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, int, const char*,
                                      const char* const*);
    static const Real real = Libcups<Real>("ippAddStrings");
    static const char* const held[] = {"job-hold-until-specified"};
    if (real == nullptr) return nullptr;
    if (numValues == 0 && name != nullptr && std::strcmp(name, "job-state-reasons") == 0)
        return real(ipp, group, valueTag, name, 1, language, held);
    return real(ipp, group, valueTag, name, numValues, language, values);
}

// PAPPL 1.3.1 advertises job-k-octets-supported up to the spool's free space
// (or INT_MAX), and jpeg-/pdf-k-octets-supported from it; what it takes is
// the file size limit of the process (Limits.cpp), decompressed size
// included. That one call is the printer's, made once per printer.
extern "C" ipp_attribute_t* ippAddRange(ipp_t* ipp, ipp_tag_t group, const char* name, int lower,
                                        int upper) {
    using Real = ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, const char*, int, int);
    static const Real real = Libcups<Real>("ippAddRange");
    constexpr int kMaxKOctets = static_cast<int>(qp40::app::kMaxDocumentBytes / 1024);
    if (real == nullptr) return nullptr;
    if (name != nullptr && std::strcmp(name, "job-k-octets-supported") == 0 && upper > kMaxKOctets)
        upper = kMaxKOctets;
    return real(ipp, group, name, lower, upper);
}
