#include "Auth.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "Limits.h"
#include "Paths.h"

// PAPPL's printer home page (exported by libpappl 1.3.1, not declared).
extern "C" void _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer);

namespace qp40::app {

namespace {

// Who asks, for a job's private values.
struct Viewer {
    std::string user;
    bool admin = false;
    bool Sees(const char* owner) const {
        return admin || (!user.empty() && owner != nullptr && user == owner);
    }
};

// The viewer of the printer's home page being made on this thread.
thread_local const Viewer* tWebViewer = nullptr;

Viewer ViewerOf(pappl_client_t* client, bool ipp);

// Form posts need an administrator; PAPPL has answered when they do not.
// The page lists the printer's jobs, whose private values only their
// owners and administrators see.
bool PrinterHome(pappl_client_t* client, void* printer) {
    if (papplClientGetMethod(client) == HTTP_STATE_POST && !papplClientHTMLAuthorize(client))
        return true;
    const Viewer viewer = ViewerOf(client, false);
    tWebViewer = &viewer;
    _papplPrinterWebHome(client, static_cast<pappl_printer_t*>(printer));
    tWebViewer = nullptr;
    return true;
}

// An address as the kernel's tables print it: the address's 32-bit words
// in host order, then the port, all in hex ("0100007F:1F40").
std::string TableAddress(const http_addr_t& a) {
    char text[64];
    if (a.addr.sa_family == AF_INET) {
        std::snprintf(text, sizeof text, "%08X:%04X", a.ipv4.sin_addr.s_addr,
                      ntohs(a.ipv4.sin_port));
        return text;
    }
    if (a.addr.sa_family == AF_INET6) {
        uint32_t words[4];
        std::memcpy(words, &a.ipv6.sin6_addr, sizeof words);
        std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2],
                      words[3], ntohs(a.ipv6.sin6_port));
        return text;
    }
    return {};
}

// The PAM conversation: every prompt gets the password.
int Answer(int count, const struct pam_message** messages, struct pam_response** responses,
           void* password) {
    auto* answers = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (answers == nullptr) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON)
            answers[i].resp = strdup(static_cast<const char*>(password));
    }
    *responses = answers;
    return PAM_SUCCESS;
}

// The password is the user's, and the account may be used now.
bool PamAccepts(const std::string& user, const std::string& password) {
    pam_conv conversation{Answer, const_cast<char*>(password.c_str())};
    pam_handle_t* handle = nullptr;
    const std::string folder = paths::Resolve(paths::kPamConfigDir);
    const std::string service(paths::kPrinterAppPamService);
    if (pam_start_confdir(service.c_str(), user.c_str(), &conversation, folder.c_str(),
                          &handle) != PAM_SUCCESS)
        return false;
    int status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT);
    pam_end(handle, status);
    return status == PAM_SUCCESS;
}

bool InGroup(const std::string& user, gid_t group) {
    passwd entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (found->pw_gid == group) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));  // count is now the number needed
        if (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[size_t(i)] == group) return true;
    return false;
}

bool LocalRoot(http_t* http) {
    http_addr_t server{};
    socklen_t length = sizeof server;
    if (getsockname(httpGetFd(http), &server.addr, &length) != 0) return false;
    const auto uid = LoopbackPeerUid(*httpGetAddress(http), server);
    return uid && *uid == 0;
}

bool InAdminGroup(pappl_system_t* system, const std::string& user) {
    char name[256];
    if (papplSystemGetAdminGroup(system, name, sizeof name) == nullptr) return false;
    group entry{}, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    return InGroup(user, found->gr_gid);
}

// Root on this machine administers; a signed-in user is themself (an
// administrator when in the group); else, for an IPP request, the
// requesting-user-name, as PAPPL names a job's owner.
Viewer ViewerOf(pappl_client_t* client, bool ipp) {
    Viewer viewer;
    http_t* http = papplClientGetHTTP(client);
    if (LocalRoot(http)) {
        viewer.admin = true;
        return viewer;
    }
    const char* authorization = httpGetField(http, HTTP_FIELD_AUTHORIZATION);
    std::string user, password;
    if (authorization != nullptr && *authorization != '\0') {
        if (ParseBasic(authorization, &user, &password) && PamAccepts(user, password)) {
            viewer.user = user;
            viewer.admin = InAdminGroup(papplClientGetSystem(client), user);
        }
        return viewer;
    }
    if (!ipp) return viewer;
    ipp_attribute_t* name = ippFindAttribute(papplClientGetRequest(client),
                                             "requesting-user-name", IPP_TAG_NAME);
    if (name != nullptr) viewer.user = ippGetString(name, 0, nullptr);
    return viewer;
}

// The documents of a job (Create-Job, then Send-Document, as CUPS sends
// them) go on under the name the job was created with, as CUPS's own
// policy has it; cancelling, holding or releasing a job needs its owner
// signed in, or an administrator.
void TakeOwnerName(pappl_client_t* client) {
    const ipp_op_t op = papplClientGetOperation(client);
    if (op != IPP_OP_SEND_DOCUMENT && op != IPP_OP_SEND_URI && op != IPP_OP_CLOSE_JOB) return;
    ipp_attribute_t* name = ippFindAttribute(papplClientGetRequest(client),
                                             "requesting-user-name", IPP_TAG_NAME);
    if (name != nullptr) papplClientSetUsername(client, ippGetString(name, 0, nullptr));
}

http_status_t Authorize(pappl_client_t* client, const char* group, gid_t groupId, void*) {
    http_t* http = papplClientGetHTTP(client);
    LimitStalls(http);
    if (LocalRoot(http)) return HTTP_STATUS_CONTINUE;
    const char* authorization = httpGetField(http, HTTP_FIELD_AUTHORIZATION);
    std::string user, password;
    if (authorization != nullptr && *authorization != '\0') {
        if (!ParseBasic(authorization, &user, &password) || !PamAccepts(user, password)) {
            papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Sign-in refused for \"%s\".", user.c_str());
            return HTTP_STATUS_UNAUTHORIZED;
        }
        papplClientSetUsername(client, user.c_str());
    } else if (group != nullptr) {
        return HTTP_STATUS_UNAUTHORIZED;
    } else {
        TakeOwnerName(client);
    }
    // No group: printing (and a job's owner at their job), open to everyone.
    if (group == nullptr) return HTTP_STATUS_CONTINUE;
    if (groupId != gid_t(-1) && InGroup(user, groupId)) return HTTP_STATUS_CONTINUE;
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "\"%s\" is not in group \"%s\".", user.c_str(),
                   group);
    return HTTP_STATUS_FORBIDDEN;
}

}  // namespace

void SetUpAuthentication(pappl_system_t* system, const char* adminGroup) {
    papplSystemSetAdminGroup(system, adminGroup != nullptr ? adminGroup : kDefaultAdminGroup);
    papplSystemSetAuthCallback(system, "Basic", Authorize, nullptr);
}

void GuardPrinterHome(pappl_printer_t* printer) {
    if (!(papplSystemGetOptions(papplPrinterGetSystem(printer)) & PAPPL_SOPTIONS_WEB_INTERFACE))
        return;
    char path[1024];
    papplPrinterGetPath(printer, "", path, sizeof path);
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", PrinterHome,
                                   printer);
}

// Get-Jobs asks once per job: the viewer (a PAM sign-in among it) is
// worked out once per request. A client's requests all run on its own
// thread.
bool SeesPrivateValues(pappl_client_t* client, const char* owner) {
    struct Cached {
        const ipp_t* request = nullptr;
        int requestId = 0;
        std::string authorization;
        Viewer viewer;
    };
    thread_local Cached cached;
    ipp_t* request = papplClientGetRequest(client);
    const char* authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    const std::string auth = authorization != nullptr ? authorization : "";
    if (cached.request != request || cached.requestId != ippGetRequestId(request) ||
        cached.authorization != auth) {
        cached.viewer = ViewerOf(client, true);
        cached.request = request;
        cached.requestId = ippGetRequestId(request);
        cached.authorization = auth;
    }
    return cached.viewer.Sees(owner);
}

// Anyone else is asked for an administrator's sign-in, the same answer
// PAPPL gives a job's non-owner (and the local socket stays PAPPL's own).
http_status_t MayActFor(pappl_client_t* client, const char* owner) {
    if (ViewerOf(client, false).Sees(owner)) return HTTP_STATUS_CONTINUE;
    return papplClientIsAuthorized(client);
}

bool WebPageSeesPrivateValues(const char* owner) {
    return tWebViewer == nullptr || tWebViewer->Sees(owner);
}

std::optional<uid_t> LoopbackPeerUid(const http_addr_t& client, const http_addr_t& server) {
    const std::string local = TableAddress(client), remote = TableAddress(server);
    if (local.empty() || remote.empty()) return std::nullopt;
    for (const std::string_view table : paths::kProcNetTcp) {
        std::ifstream in{std::string(table)};
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
            unsigned long uid = 0;
            if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >>
                  retransmits >> uid))
                continue;
            if (localAddress == local && remoteAddress == remote) return uid_t(uid);
        }
    }
    return std::nullopt;
}

bool ParseBasic(const char* authorization, std::string* user, std::string* password) {
    if (std::strncmp(authorization, "Basic ", 6) != 0) return false;
    const char* encoded = authorization + 6;
    while (*encoded == ' ') ++encoded;
    char decoded[1024];
    int length = sizeof decoded - 1;
    httpDecode64_2(decoded, &length, encoded);
    if (length < 0 || length >= int(sizeof decoded)) return false;
    decoded[length] = '\0';
    const char* colon = std::strchr(decoded, ':');
    if (colon == nullptr || colon == decoded) return false;
    user->assign(decoded, size_t(colon - decoded));
    password->assign(colon + 1);
    return true;
}

}  // namespace qp40::app
