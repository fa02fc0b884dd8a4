// Uninstall-QP40: removes an installation made with cmake --install in one
// command. It asks first (--yes skips the question), deletes the CUPS queues
// of QP-40 printers, has the uninstall helper remove the files and reports
// its answer.
//
// Where systemd runs, the helper is reached as it is meant to be: the tool
// starts UninstallHelperQP40.socket, sends the request through it and stops
// the socket again. Elsewhere (containers, chroots) it starts the helper
// itself with one end of a socket pair as its standard input, as the socket
// unit would. Files that belong to the Debian package are left to the
// package manager: the tool then says so and changes nothing.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "CupsDestinations.h"
#include "Process.h"

namespace qp40::uninstall {

struct ToolOptions {
    bool yes = false;   // --yes: no question
    bool help = false;  // --help
};

// False for anything but the options above.
bool ParseToolArgs(const std::vector<std::string>& args, ToolOptions* options);

// The driver's Debian package when dpkg says a package owns one of the
// driver's installed programs, or empty.
std::string DebianOwner();

// True while systemd is the running service manager.
bool SystemdRuns();

// A queue of a MORVANE QP-40 (not a QP-40W or another model).
bool IsQp40QueueUri(std::string_view uri);

// Deletes every QP-40 queue with lpadmin -x; returns the names deleted. A
// print server that cannot be reached has no queues to delete.
std::vector<std::string> DeleteQp40Queues(platform::CupsDestinations& destinations,
                                          platform::ProcessRunner& runner);

// Starts `helper` with one end of a socket pair as its standard input, sends
// the request on the other and waits for the helper to end. Returns 1 for
// reply=1, 0 for reply=0, -1 for no well-formed reply.
int RunHelperDirectly(const std::string& helper);

// The whole command. Returns the exit status: 0 removed, 1 not removed
// (refused, cancelled, owned by the Debian package, or failed), 2 usage.
int RunUninstallTool(const ToolOptions& options, std::istream& in, std::ostream& out,
                     std::ostream& err, platform::ProcessRunner& runner,
                     platform::CupsDestinations& destinations);

}  // namespace qp40::uninstall
