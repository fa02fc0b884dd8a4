// How the application shows a printer condition: the printer's
// printer-state-reasons, and for a job that waits for the user's hand its
// job-state-reasons and job-state-message (over IPP and on the web pages'
// job lists). Everything that learns the printer's status (the status poll,
// the wait before a job, a condition in the middle of a job) reports it here.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>
#include <vector>

namespace qp40::app {

// The printer-state-reasons of a printer status (the backend's table); the
// reasons of other causes (identify, ...) are left as they are.
void ReportPrinterStatus(pappl_printer_t* printer, int status);

// A job waits for the printer: job-state-reasons gets printer-stopped and
// job-state-message says what is wrong and that the job goes on by itself,
// e.g. "The ribbon has run out. The job waits and goes on when the printer
// is ready." Called again at every look while the wait lasts.
void ReportJobWaits(pappl_job_t* job, int status);
// The wait is over (printer ready, or the job cancelled or ended): the
// reason goes and the message becomes the given one. Safe to call for a job
// that never waited; a job must not end while it is reported as waiting.
void ReportJobGoesOn(pappl_job_t* job, const char* message);

// What a waiting job's message is while it waits; nullopt otherwise.
std::optional<std::string> WaitingMessage(pappl_job_t* job);

// Every message a waiting job may have (one per condition of the backend's
// table), for the web pages' translations of them.
std::vector<std::string> WaitingMessages();

// Reasons that stop the printer until someone sees to it (cover, paper,
// ribbon, jam, other errors, no answer), as against warnings.
bool NeedsAttention(pappl_preason_t reasons);

}  // namespace qp40::app
