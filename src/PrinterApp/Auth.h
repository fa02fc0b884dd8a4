// Who may administer the printer application. PAPPL asks our callback about
// every request from a network or loopback client: printing stays open to
// everyone, as on any shared printer; adding, deleting, pausing or setting
// up printers, other users' jobs and the web interface's settings need a
// member of the admin group (lpadmin by default, as CUPS has it) signed in
// with the system password through the PAM service "qp40-printer-app", or
// root on this machine. Requests on the local socket are PAPPL's own
// business: the socket lives in a folder only root can enter.
#pragma once

#include <cups/http.h>
#include <pappl/pappl.h>

#include <optional>
#include <string>
#include <utility>

namespace qp40::app {

inline constexpr const char* kDefaultAdminGroup = "lpadmin";

// Installs the callback and the admin group.
void SetUpAuthentication(pappl_system_t* system, const char* adminGroup);

// The printer's home page with its form actions (hold or release new jobs,
// test page, identify), which PAPPL 1.3.1 takes from anyone, behind the
// same sign-in as the other settings pages. From the printer's creation
// callback, before PAPPL adds its own page at that path.
void GuardPrinterHome(pappl_printer_t* printer);

// A job's private values (its name, the user and the host it came from)
// and a subscription's (the user who made it) are shown only to their
// owner and to administrators, as CUPS's default policy has it
// (JobPrivateValues, SubscriptionPrivateValues); others see these instead.
inline constexpr std::pair<const char*, const char*> kWithheldValues[] = {
    {"job-name", "Withheld"},
    {"job-originating-user-name", "anonymous"},
    {"job-originating-host-name", ""},
    {"document-name-supplied", "Withheld"},
    {"notify-subscriber-user-name", "anonymous"}};

// Whether the client of the IPP request being answered may see the private
// values of a job of this owner: root on this machine, a signed-in member
// of the admin group, or the owner (by sign-in, else requesting-user-name,
// which PAPPL names the owner by). Worked out once per request.
bool SeesPrivateValues(pappl_client_t* client, const char* owner);

// Whether the client may act on what this owner made (a subscription), as
// on a job: the owner signed in, root on this machine, or an administrator.
// HTTP_STATUS_CONTINUE when it may, else the refusal to answer with
// (unauthorized: not signed in; forbidden: signed in as another user).
http_status_t MayActFor(pappl_client_t* client, const char* owner);

// The same for the printer's home page being made on this thread (its job
// list); true when no page is being made.
bool WebPageSeesPrivateValues(const char* owner);

// The user owning the client's end of a TCP connection between two
// addresses of this machine, from the kernel's socket tables (as identd
// answers); none when the client is elsewhere or not found.
std::optional<uid_t> LoopbackPeerUid(const http_addr_t& client, const http_addr_t& server);

// The user and password of an HTTP Basic "Authorization" value.
bool ParseBasic(const char* authorization, std::string* user, std::string* password);

}  // namespace qp40::app
