// UninstallHelperQP40: the privileged helper that removes the package.
//
// systemd listens on kUninstallSocket (UninstallHelperQP40.socket, mode 0600,
// Accept=yes) and starts one helper per connection with the connected socket
// as standard input. The helper checks that the peer is root, reads one
// request, stops the status daemon, deletes the package's files and answers
// with one boolean; then it ends.
//
// Wire format (one line each way, no other traffic):
//   client -> helper   "uninstall\n"
//   helper -> client   "reply=1\n" when every deletion that mattered succeeded,
//                      "reply=0\n" otherwise
// A peer that is not root, or a request that is anything else (another text,
// no newline, more than one line, nothing within the time limit), gets no
// reply and nothing is deleted.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "Process.h"

namespace qp40::uninstall {

inline constexpr std::string_view kRequest = "uninstall\n";
inline constexpr std::string_view kReplyTrue = "reply=1\n";
inline constexpr std::string_view kReplyFalse = "reply=0\n";

// How long a peer may take to send its request.
inline constexpr int kRequestTimeoutMs = 5000;

// Credentials of the process at the other end of a Unix socket.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

// What happened to one connection.
enum class Outcome {
    kUninstalled,    // authorised request served, reply=1 sent
    kFailed,         // authorised request served, reply=0 sent
    kRefusedPeer,    // peer is not root: nothing read, nothing deleted
    kMalformed,      // request not exactly kRequest: nothing deleted
    kNoCredentials,  // fd is not a connected Unix socket
};

// Reads SO_PEERCRED of a connected Unix socket; false when there is none.
bool ReadPeerCredentials(int fd, PeerCredentials* creds);

// Only root may ask for the package to be removed.
bool PeerIsAuthorised(const PeerCredentials& creds);

// Removes what is at `path` (a folder with all its content) without following
// symbolic links: a link is removed itself, never what it points at. Nothing
// there counts as success.
bool DeleteFiles(const std::string& path);

// Stops the daemon and deletes the package's files in their fixed order
// (every path through Paths.h, so QP40_ROOT relocates them). Returns the
// reply: true when every deletion that mattered succeeded.
bool Uninstall(platform::ProcessRunner& runner);

// Serves one connection: checks the peer, reads the request, uninstalls and
// answers. `creds` may be given to stand in for the socket's own credentials
// (tests); nullptr reads them from the socket.
Outcome ServeConnection(int fd, platform::ProcessRunner& runner,
                        const PeerCredentials* creds = nullptr);

// The client side: connects to `socketPath`, sends the request and waits for
// the reply. Returns 1 for reply=1, 0 for reply=0, -1 when there was no
// well-formed reply.
int RequestUninstall(const std::string& socketPath);

}  // namespace qp40::uninstall
