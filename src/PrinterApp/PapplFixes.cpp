// Where PAPPL 1.3.1 answers for the printer what only the driver knows, or
// tells anyone what is not theirs, or lets anyone act on it: the program's
// own definition of one of PAPPL's exported functions comes before PAPPL's
// (libpappl calls it through its PLT) and hands on to it.
#include <cups/ipp.h>
#include <dlfcn.h>
#include <pappl/pappl.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Auth.h"
#include "Limits.h"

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

namespace {

template <typename Function>
Function Pappl(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

const char* OwnerOf(pappl_job_t* job) {
    using Real = const char* (*)(pappl_job_t*);
    static const Real real = Pappl<Real>("papplJobGetUsername");
    return real != nullptr ? real(job) : nullptr;
}

size_t AttributeCount(ipp_t* ipp) {
    size_t count = 0;
    for (ipp_attribute_t* a = ippFirstAttribute(ipp); a != nullptr; a = ippNextAttribute(ipp))
        ++count;
    return count;
}

// PAPPL's event texts that name a user (the one who held or released a
// job, its owner or an administrator) and what is told in their place.
constexpr std::pair<std::string_view, const char*> kNamingTexts[] = {
    {"Job held by '", "Job held."}, {"Job released by '", "Job released."}};

// The job's private values among the attributes [from, to): its name, user
// and host, and an event's text that names a user.
void Withhold(ipp_t* ipp, size_t from, size_t to) {
    size_t at = 0;
    for (ipp_attribute_t* a = ippFirstAttribute(ipp); a != nullptr && at < to;
         a = ippNextAttribute(ipp), ++at) {
        const char* name = ippGetName(a);
        if (at < from || name == nullptr) continue;
        for (const auto& [privateName, shown] : qp40::app::kWithheldValues)
            if (std::strcmp(name, privateName) == 0) ippSetString(ipp, &a, 0, shown);
        if (std::strcmp(name, "notify-text") != 0) continue;
        const char* text = ippGetString(a, 0, nullptr);
        for (const auto& [naming, plain] : kNamingTexts)
            if (text != nullptr && std::string_view(text).substr(0, naming.size()) == naming)
                ippSetString(ipp, &a, 0, plain);
    }
}

// One job event in a Get-Notifications answer: its attributes [from, to),
// the job, and its owner when the event names them.
struct JobEvent {
    size_t from = 0, to = 0;
    int job = 0;
    std::string printerUri, owner;
    bool named = false;
};

// The answer's event notification groups that tell of a job.
std::vector<JobEvent> JobEvents(ipp_t* response) {
    std::vector<JobEvent> events;
    JobEvent event;
    bool open = false;
    size_t at = 0;
    auto close = [&] {
        if (open && event.job > 0) events.push_back(event);
        open = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr;
         a = ippNextAttribute(response), ++at) {
        const char* name = ippGetName(a);
        if (name == nullptr || ippGetGroupTag(a) != IPP_TAG_EVENT_NOTIFICATION) {
            close();
            continue;
        }
        if (!open) event = JobEvent{at, at, 0, {}, {}, false};
        open = true;
        event.to = at + 1;
        const char* text = ippGetString(a, 0, nullptr);
        if (std::strcmp(name, "notify-job-id") == 0) event.job = ippGetInteger(a, 0);
        if (std::strcmp(name, "notify-printer-uri") == 0 && text != nullptr) event.printerUri = text;
        if (std::strcmp(name, "job-originating-user-name") == 0 && text != nullptr) {
            event.owner = text;
            event.named = true;
        }
    }
    close();
    return events;
}

// The owner of the event's job, from the printer the event names; none
// when the job is gone.
const char* OwnerOf(pappl_system_t* system, const JobEvent& event) {
    if (event.named) return event.owner.c_str();
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, event.printerUri.c_str(), scheme, sizeof scheme, user,
                        sizeof user, host, sizeof host, &port, resource,
                        sizeof resource) < HTTP_URI_STATUS_OK)
        return nullptr;
    pappl_printer_t* printer = papplSystemFindPrinter(system, resource, 0, nullptr);
    pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, event.job) : nullptr;
    return job != nullptr ? OwnerOf(job) : nullptr;
}

// The owners of the subscriptions a request names, read from the same
// attribute as PAPPL reads them; an id naming none is PAPPL's to answer.
std::vector<std::string> SubscriptionOwners(pappl_client_t* client, const char* name,
                                            ipp_tag_t tag) {
    std::vector<std::string> owners;
    ipp_attribute_t* ids = ippFindAttribute(papplClientGetRequest(client), name, tag);
    for (int i = 0; ids != nullptr && i < ippGetCount(ids); ++i) {
        pappl_subscription_t* sub =
            papplSystemFindSubscription(papplClientGetSystem(client), ippGetInteger(ids, i));
        const char* owner = sub != nullptr ? papplSubscriptionGetUsername(sub) : nullptr;
        if (owner != nullptr) owners.emplace_back(owner);
    }
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    return owners;
}

// Whether the client may act on every subscription the request names, as
// on a job of the same owner; refused with PAPPL's answer to a job's
// non-owner when it may not.
bool MayActOnSubscriptions(pappl_client_t* client, const char* name, ipp_tag_t tag) {
    for (const std::string& owner : SubscriptionOwners(client, name, tag)) {
        const http_status_t status = qp40::app::MayActFor(client, owner.c_str());
        if (status == HTTP_STATUS_CONTINUE) continue;
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Refused: a subscription of \"%s\".",
                       owner.c_str());
        papplClientRespond(client, status, nullptr, nullptr, 0, 0);
        return false;
    }
    return true;
}

// The subscribers' names in a Get-Subscriptions or Get-Subscription-
// Attributes answer: only their owners and administrators see them.
void WithholdSubscribers(pappl_client_t* client) {
    ipp_t* response = papplClientGetResponse(client);
    std::vector<size_t> others;
    size_t at = 0;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr;
         a = ippNextAttribute(response), ++at) {
        const char* name = ippGetName(a);
        if (name != nullptr && std::strcmp(name, "notify-subscriber-user-name") == 0 &&
            !qp40::app::SeesPrivateValues(client, ippGetString(a, 0, nullptr)))
            others.push_back(at);
    }
    for (const size_t other : others) Withhold(response, other, other + 1);
}

// PAPPL's handler of one IPP operation.
using Handler = void (*)(pappl_client_t*);

// A request naming one subscription (notify-subscription-id) goes on to
// PAPPL's handler when the client may act on that subscription.
void ActOnOneSubscription(pappl_client_t* client, Handler real) {
    if (real != nullptr && MayActOnSubscriptions(client, "notify-subscription-id", IPP_TAG_ZERO))
        real(client);
}

// PAPPL's answer listing subscriptions, others' subscribers withheld.
void ListSubscriptions(pappl_client_t* client, Handler real) {
    if (real == nullptr) return;
    real(client);
    WithholdSubscribers(client);
}

// Room for a whole document in the job's spool folder. PAPPL 1.3.1 names
// the folder to no one but papplJobOpenFile, whose "x" removes the job's
// file (gone already on this path) and gives its name.
bool SpoolHasRoom(pappl_job_t* job) {
    char file[1024];
    struct statvfs fs {};
    papplJobOpenFile(job, file, sizeof file, nullptr, nullptr, "x");
    char* slash = std::strrchr(file, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
    if (statvfs(file, &fs) != 0) return false;
    return uint64_t{fs.f_bavail} * fs.f_frsize > qp40::app::kMaxDocumentBytes;
}

// A spooled document that reaches the file size limit (RLIMIT_FSIZE,
// Limits.cpp) ends in a short write, which PAPPL answers with an internal
// error, "Unable to write print file: " and whatever errno held before, and
// aborts the job without a message. With room on the disk the limit is the
// cause: the client gets request-entity-too-large and the job says why.
void ExplainTooLarge(pappl_job_t* job, pappl_client_t* client, ipp_t* response) {
    const ipp_op_t op = papplClientGetOperation(client);
    if (op != IPP_OP_PRINT_JOB && op != IPP_OP_SEND_DOCUMENT) return;
    ipp_attribute_t* status = ippFindAttribute(response, "status-message", IPP_TAG_TEXT);
    constexpr std::string_view kWriteFailed = "Unable to write print file: ";
    const char* text = ippGetString(status, 0, nullptr);
    if (text == nullptr || std::string_view(text).substr(0, kWriteFailed.size()) != kWriteFailed ||
        !SpoolHasRoom(job))
        return;
    char message[160];
    std::snprintf(message, sizeof message,
                  "The document is larger than %llu MiB (decompressed), the most this printer takes.",
                  static_cast<unsigned long long>(qp40::app::kMaxDocumentBytes >> 20));
    ippSetStatusCode(response, IPP_STATUS_ERROR_REQUEST_ENTITY);
    ippSetString(response, &status, 0, message);
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "%s", message);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message);
}

}  // namespace

// Every job attribute PAPPL 1.3.1 answers with (Get-Jobs, Get-Job-Attributes,
// a new job's answer) goes through this exported internal. PAPPL shows
// every job's name, user and host to anyone; the job's owner and
// administrators see them, others the withheld values, as in CUPS.
extern "C" void _papplJobCopyAttributesNoLock(pappl_job_t* job, pappl_client_t* client,
                                              cups_array_t* ra) {
    using Real = void (*)(pappl_job_t*, pappl_client_t*, cups_array_t*);
    static const Real real = Pappl<Real>("_papplJobCopyAttributesNoLock");
    if (real == nullptr) return;
    ipp_t* response = papplClientGetResponse(client);
    const size_t before = AttributeCount(response);
    real(job, client, ra);
    if (!qp40::app::SeesPrivateValues(client, OwnerOf(job)))
        Withhold(response, before, AttributeCount(response));
    ExplainTooLarge(job, client, response);
}

// The printer's home page lists its jobs with papplJobGetName (WebState.cpp)
// and papplJobGetUsername (PAPPL's only callers of either); while it is made
// they give others' jobs the withheld values.
extern "C" const char* papplJobGetUsername(pappl_job_t* job) {
    if (!qp40::app::WebPageSeesPrivateValues(OwnerOf(job))) return qp40::app::kWithheldValues[1].second;
    return OwnerOf(job);
}

// Get-Notifications: PAPPL 1.3.1 hands anyone the events of any
// subscription; each named must be the client's (as CUPS's default policy
// has it). Job events carry the job's name and owner, and the text of a
// hold or release names who did it; like Get-Jobs, they are told only to
// the job's owner and to administrators, others get the withheld values.
extern "C" void _papplSubscriptionIPPGetNotifications(pappl_client_t* client) {
    static const Handler real = Pappl<Handler>("_papplSubscriptionIPPGetNotifications");
    if (real == nullptr ||
        !MayActOnSubscriptions(client, "notify-subscription-ids", IPP_TAG_INTEGER))
        return;
    real(client);
    ipp_t* response = papplClientGetResponse(client);
    for (const JobEvent& event : JobEvents(response))
        if (!qp40::app::SeesPrivateValues(client, OwnerOf(papplClientGetSystem(client), event)))
            Withhold(response, event.from, event.to);
}

// Cancel-Subscription and Renew-Subscription: PAPPL 1.3.1 takes them from
// anyone; they need the subscription's owner or an administrator.
extern "C" void _papplSubscriptionIPPCancel(pappl_client_t* client) {
    static const Handler real = Pappl<Handler>("_papplSubscriptionIPPCancel");
    ActOnOneSubscription(client, real);
}

extern "C" void _papplSubscriptionIPPRenew(pappl_client_t* client) {
    static const Handler real = Pappl<Handler>("_papplSubscriptionIPPRenew");
    ActOnOneSubscription(client, real);
}

// Get-Subscriptions and Get-Subscription-Attributes name every
// subscription's owner to anyone in PAPPL 1.3.1.
extern "C" void _papplSubscriptionIPPList(pappl_client_t* client) {
    static const Handler real = Pappl<Handler>("_papplSubscriptionIPPList");
    ListSubscriptions(client, real);
}

extern "C" void _papplSubscriptionIPPGetAttributes(pappl_client_t* client) {
    static const Handler real = Pappl<Handler>("_papplSubscriptionIPPGetAttributes");
    ListSubscriptions(client, real);
}
