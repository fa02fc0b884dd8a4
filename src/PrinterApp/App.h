// qp40-printer-app: the QP-40 as a driverless IPP Everywhere printer on
// PAPPL. PAPPL's main loop gives the sub-commands (server, add, devices,
// status, ...); ours are the system it serves, with its folders from
// Paths.h, and the scan that adds every QP-40 plugged in that no CUPS queue
// of the package uses.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qp40::app {

// True when a CUPS queue of the package prints to the printer with this
// escaped serial. queueUris: the device URIs of the print server's queues.
bool UsedByCupsQueue(const std::string& serial, const std::vector<std::string>& queueUris);

// The whole program: argc/argv as given.
int PrinterAppMain(int argc, char* argv[]);

}  // namespace qp40::app
