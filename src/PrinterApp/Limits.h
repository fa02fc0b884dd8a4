// Bounds on what a client can make the printer application spend: image
// size, spooled document size, jobs kept per printer, and how long a client
// may stall in the middle of a request.
#pragma once

#include <cups/http.h>
#include <pappl/pappl.h>

#include <cstdint>

namespace qp40::app {

// The largest spooled document (after decompression), bytes.
inline constexpr uint64_t kMaxDocumentBytes = 64ull << 20;
// Jobs a printer keeps: pending and held, and finished ones for their
// history.
inline constexpr int kMaxActiveJobs = 16;
inline constexpr int kMaxCompletedJobs = 16;
// Seconds a client may stall in the middle of a request by default.
inline constexpr double kDefaultStallSeconds = 60;

// Image size; before the system runs.
void ApplySystemLimits(pappl_system_t* system);
// Job counts of a printer (new, or loaded from the state).
void ApplyPrinterLimits(pappl_printer_t* printer);
// A client that sends nothing for the stall time fails its read (or write)
// and its request ends.
void SetStallSeconds(double seconds);
void LimitStalls(http_t* http);
// No file the process writes grows past kMaxDocumentBytes: a spooled
// document that would is refused.
bool LimitFileSize();

}  // namespace qp40::app
