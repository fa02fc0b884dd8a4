// The printer utility's command line: which queue's status window to open,
// a choice among the QP-40 queues when none is named, help and version, and
// clear messages with an exit status for everything that opens nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CupsDestinations.h"
#include "Launcher.h"

class QTranslator;

namespace qp40::statusutility {

// What the command line asks for.
struct Request {
    enum Kind { kHelp, kVersion, kQueue, kChoose, kBadUsage } kind = kChoose;
    std::string queue;  // kQueue
};
Request ParseArguments(const std::vector<std::string>& args);

// Exit statuses: 0 a window was opened (or was open, or the user cancelled
// the choice); 1 nothing to open; 2 the command line was not understood or
// must name a queue.
enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// A QP-40 queue as the utility offers it.
struct Qp40Queue {
    std::string identifier;   // the queue's name
    std::string displayName;  // "printer-info"
};

// The server's QP-40 queues (a QP-40 qelbackend URI with a usable serial),
// in the server's order. False when the server could not be asked.
bool ListQp40Queues(platform::CupsDestinations& destinations, std::vector<Qp40Queue>* queues);

// Where the utility meets its user.
class UtilityUi {
  public:
    virtual ~UtilityUi() = default;
    virtual void Out(const std::string& text) = 0;
    virtual void Err(const std::string& text) = 0;
    // Whether a choice can be asked in a window: on a desktop, not from a
    // terminal (which gets the list and a usage line).
    virtual bool Interactive() const = 0;
    // The index of the chosen display name; none when the user cancelled.
    virtual std::optional<size_t> Choose(const std::vector<std::string>& displayNames) = 0;
};

// Serves one request; returns the exit status. program: the name usage
// lines show.
int RunUtility(const std::string& program, const Request& request,
               platform::CupsDestinations& destinations, WindowStarter& starter, UtilityUi& ui);

// A text of the utility in the user's language (context "StatusUtility");
// a key without text shows the key.
std::string UtilText(const char* key);

// Loads the user's language from the resources, English when there is none.
bool LoadUtilityTranslation(QTranslator* translator);

}  // namespace qp40::statusutility
