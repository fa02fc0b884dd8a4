// Where PAPPL 1.3.1 answers for the printer what only the driver knows: the
// program's own definition of one of PAPPL's exported internals comes before
// PAPPL's (libpappl calls it through its PLT) and hands on to it.
#include <cups/ipp.h>
#include <dlfcn.h>
#include <pappl/pappl.h>

extern "C" void _papplSystemExportVersions(pappl_system_t* system, ipp_t* ipp, ipp_tag_t group,
                                           cups_array_t* ra);

// PAPPL gives printer-firmware-* of the application's libraries (PAPPL,
// libcups, libjpeg, libpng) after the driver's attributes, so a printer's
// own firmware, which the driver sets once the printer has told it, would be
// answered twice. The printer's stands; PAPPL's is kept for the system
// object and for a printer not yet heard from.
extern "C" void _papplSystemExportVersions(pappl_system_t* system, ipp_t* ipp, ipp_tag_t group,
                                           cups_array_t* ra) {
    using Real = void (*)(pappl_system_t*, ipp_t*, ipp_tag_t, cups_array_t*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "_papplSystemExportVersions"));
    if (group == IPP_TAG_PRINTER &&
        ippFindAttribute(ipp, "printer-firmware-string-version", IPP_TAG_ZERO) != nullptr)
        return;
    if (real != nullptr) real(system, ipp, group, ra);
}
