// What PAPPL 1.3.1's web pages show of a printer that needs a hand and of a
// job that waits for it, and how they word its reasons. Its pages take the
// status icon and word from printer-state alone (idle, processing, stopped),
// so a cover open showed a green "Idle"; its job lists show no
// job-state-message; and its status line put one more full stop after a
// reason's text, itself a sentence ("Cover open.."). The program's own
// definitions of the accessors those pages call come before PAPPL's
// (libpappl calls them through its PLT); they answer differently only to
// libpappl itself, whose web pages are their only callers there, so IPP
// clients and our own code see PAPPL's values unchanged.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <string>
#include <string_view>

#include "Auth.h"
#include "StateReport.h"

namespace {

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// True when the caller's code lies in the same library as real.
bool CalledFromLibraryOf(void* real, void* caller) {
    Dl_info library{}, from{};
    return real != nullptr && dladdr(real, &library) != 0 && dladdr(caller, &from) != 0 &&
           library.dli_fbase == from.dli_fbase;
}

}  // namespace

// "Stopped" (PAPPL's red icon) while the printer needs the user: IPP keeps
// the printer idle with its reasons (cover-open, media-empty, ...), as CUPS
// queues of this printer report it.
extern "C" ipp_pstate_t papplPrinterGetState(pappl_printer_t* printer) {
    using Fn = ipp_pstate_t (*)(pappl_printer_t*);
    static const Fn real = Real<Fn>("papplPrinterGetState");
    const ipp_pstate_t state = real != nullptr ? real(printer) : IPP_PSTATE_STOPPED;
    if (printer == nullptr || !CalledFromLibraryOf(reinterpret_cast<void*>(real), __builtin_return_address(0)))
        return state;
    return qp40::app::NeedsAttention(papplPrinterGetReasons(printer)) ? IPP_PSTATE_STOPPED : state;
}

// The language of the page a thread is writing: PAPPL's job list asks for
// the client's localization just before it asks for each job's name.
thread_local pappl_loc_t* gPageLoc = nullptr;

extern "C" pappl_loc_t* papplClientGetLoc(pappl_client_t* client) {
    using Fn = pappl_loc_t* (*)(pappl_client_t*);
    static const Fn real = Real<Fn>("papplClientGetLoc");
    pappl_loc_t* loc = real != nullptr ? real(client) : nullptr;
    if (CalledFromLibraryOf(reinterpret_cast<void*>(real), __builtin_return_address(0))) gPageLoc = loc;
    return loc;
}

// A waiting job's line in the job lists says why it waits, after its name,
// in the page's language (the strings files have every such message).
// Others' job names are withheld while the home page is made (Auth.h).
extern "C" const char* papplJobGetName(pappl_job_t* job) {
    using Fn = const char* (*)(pappl_job_t*);
    static const Fn real = Real<Fn>("papplJobGetName");
    static const Fn owner = Real<Fn>("papplJobGetUsername");
    const char* name = real != nullptr ? real(job) : nullptr;
    if (!qp40::app::WebPageSeesPrivateValues(owner != nullptr ? owner(job) : nullptr))
        name = qp40::app::kWithheldValues[0].second;
    if (job == nullptr || !CalledFromLibraryOf(reinterpret_cast<void*>(real), __builtin_return_address(0)))
        return name;
    const std::optional<std::string> waiting = qp40::app::WaitingMessage(job);
    if (!waiting) return name;
    // The web thread prints it before it asks for another.
    thread_local std::string shown;
    const char* said = gPageLoc != nullptr ? papplLocGetString(gPageLoc, waiting->c_str()) : nullptr;
    shown = std::string(name != nullptr ? name : "") + " \u2014 " + (said != nullptr ? said : *waiting);
    return shown.c_str();
}

// A printer-state-reasons text without its own closing full stop ("Cover
// open." in every language PAPPL has, "。" in Japanese): its one caller in
// libpappl, the printer's status line, lists the reasons after commas and
// ends the line with a stop of its own. Other keys, our own code and the
// strings files served to clients keep the text as it is.
extern "C" const char* papplClientGetLocString(pappl_client_t* client, const char* key) {
    using Fn = const char* (*)(pappl_client_t*, const char*);
    static const Fn real = Real<Fn>("papplClientGetLocString");
    const char* text = real != nullptr ? real(client, key) : key;
    if (text == nullptr || key == nullptr ||
        !std::string_view(key).starts_with("printer-state-reasons.") ||
        !CalledFromLibraryOf(reinterpret_cast<void*>(real), __builtin_return_address(0)))
        return text;
    // The caller copies it before it asks for another.
    thread_local std::string shown;
    shown = text;
    for (std::string_view stop : {".", "\u3002"})
        if (shown.size() > stop.size() && std::string_view(shown).ends_with(stop)) {
            shown.resize(shown.size() - stop.size());
            break;
        }
    return shown.c_str();
}
