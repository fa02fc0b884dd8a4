// The CUPS queue of an attached printer: whether one exists, which name a
// new one gets, and the lpadmin command that makes it.
//
// Queues of the model send their jobs through qelbackend to one printer,
// named by its escaped serial in the device URI. The first printer gets the
// plain name; further printers get numbered ones.
#pragma once

#include <string>
#include <vector>

#include "CupsDestinations.h"
#include "Process.h"
#include "thdata.h"

namespace qp40::status {

inline constexpr char kQueueUriPrefix[] = "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=";
inline constexpr char kPlainQueueName[] = "MORVANE_SYSTEMS_QP_40";
inline constexpr char kPlainQueueDescription[] = "MORVANE SYSTEMS QP-40";

// What the queue step works with.
struct QueueServices {
    platform::CupsDestinations* destinations = nullptr;
    platform::ProcessRunner* runner = nullptr;
    std::string lpadmin;   // the program
    std::string ppdModel;  // the name lpadmin -m knows the PPD by
    // One line per error event (the daemon's log); may be empty.
    void (*log)(void* context, const char* line) = nullptr;
    void* logContext = nullptr;
};

// The services of an installed system: libcups, posix_spawn, /usr/sbin/lpadmin.
QueueServices SystemQueueServices();

// Whether the destination is the queue of the printer with this escaped
// serial: a QP-40 qelbackend URI whose text after "serial=" is the serial.
bool enum_cb(const platform::CupsDestination& destination, const char* serial);

// A queue identifier's number: 1 for the plain queue, the leading digits
// after the last underscore for a numbered one (0 when none), -1 for queues
// of other models (the "W" sibling included). Letter case is ignored.
int QueueNumber(const std::string& identifier);

// Whether an escaped serial may go into a device URI and an lpadmin
// argument: letters, digits, "-", ".", "_", "~" and "%20" only, not empty.
bool IsUriSafeSerial(const char* serial);

struct QueueChoice {
    std::string name;
    std::string description;
};

// The queue a printer with this serial gets, given the server's queues
// (none of which is already its own).
QueueChoice ChooseQueue(const std::vector<platform::CupsDestination>& queues, const char* serial);

// "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=" + serial.
std::string QueueDeviceUri(const char* serial);

// lpadmin -p name -E -D description -m model -v uri -o printer-is-shared=false
std::vector<std::string> LpadminArguments(const std::string& lpadmin, const QueueChoice& choice,
                                          const std::string& ppdModel, const std::string& uri);

// The queue step of one contact, while record.queueReady is unset: sets it
// when the printer's queue exists or has been created. A print server that
// cannot be asked leaves it unset for the next contact. One printer's step
// runs at a time, so two printers never pick the same name; a printer whose
// record is stopped while it waits for its turn leaves without a step.
void CreateQueue(thdata& record, const QueueServices& services);

}  // namespace qp40::status
