// A job's command stream to the printer print by print, through the printer
// access the CUPS backend uses: status and counter between prints, a job
// that waits (as long as it is not cancelled) while the printer needs a
// person, the printer found again after an unplug or power cycle, and the
// sending resumed from the first print the counter does not show finished.
#pragma once

#include <pappl/pappl.h>

namespace qp40::app {

// What clients are told of a printer status during a job: the printer's
// state reasons, and the job's message and printer-stopped reason while the
// status stops printing. Every report of a job's wait goes through here.
void ReportJobStatus(pappl_job_t* job, int status);

// Sends the stream read from fd (not owned) to the device's printer; true
// when every print is in the printer, or the job was cancelled.
bool SendJobPrints(pappl_job_t* job, pappl_device_t* device, int fd);

}  // namespace qp40::app
