// How far a job got, kept between CUPS's attempts at it: when a job goes back
// to CUPS, the next attempt skips the prints the printer already finished.
// Root's file in the shared folder, named after the queue and the job id,
// removed when the job ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PrintJob.h"

namespace qp40::backend {

// The file's name for a queue and a job id; nothing for a queue name or job
// id that could form anything but one plain name.
std::optional<std::string> JobAccountName(const std::string& queue, const std::string& jobId);

// The account an earlier attempt left; an empty one when there is none or
// the file is not root's or does not parse.
access::JobAccount LoadJobAccount(const std::string& name);
bool SaveJobAccount(const std::string& name, const access::JobAccount& account);
void RemoveJobAccount(const std::string& name);

// A job that ends with its last print still in the printer leaves, for the
// next job of the queue, where the counter stands once that print is
// finished; the next job takes it (the file is removed).
std::optional<std::string> PendingName(const std::string& queue);
void SavePending(const std::string& name, long long counterUntil);
long long TakePending(const std::string& name);

// Beside it, the bytes of the prints it left unfinished in the printer (and
// of the earlier jobs' it was handed), which the next job sends again when
// the idle printer's counter shows them lost: Kept_<queue>, root's, mode
// 0600 (they are someone's photos). Saving nothing removes the file; the
// next job takes it (the file is removed); a file that is not root's or
// does not parse gives nothing.
std::optional<std::string> KeptName(const std::string& queue);
void SaveKept(const std::string& name, const std::vector<access::KeptPrint>& kept);
std::vector<access::KeptPrint> TakeKept(const std::string& name);

}  // namespace qp40::backend
