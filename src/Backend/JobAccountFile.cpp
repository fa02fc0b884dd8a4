/*
 * Builds, reads, writes and removes three kinds of root's files in the shared folder: a job's
 * account (finished, unconfirmed and counter values), a queue's pending counter value, and the
 * bytes of a queue's kept prints. Every name comes from JobAccountName, PendingName or KeptName,
 * which turn down any queue name or job id that could form more than one plain entry name. Each
 * Take function removes the entry right after reading it, whether or not it parses, so a stale or
 * broken file is used at most once. Loading and taking give an empty result on any failure.
 */
#include "JobAccountFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "SharedFolder.h"

namespace qp40::backend {

namespace {

constexpr const char* kPrefix = "Account_";
// Queue names longer than this get no file name at all.
constexpr size_t kMaxQueueName = 127;
// Job ids of up to ten decimal digits are accepted; longer ones get no file name.
constexpr size_t kMaxJobIdDigits = 10;
// The kept prints: a header line, then per print a line with where the
// counter stands once it is finished and its length, then its bytes. At most
// the printer's two prints of the largest sheet (6x9in: 16 MB) and settings.
constexpr const char* kKeptHeader = "QP-40 kept prints\n";
constexpr size_t kMaxKeptPrints = 2;
// 32 MiB per print.
constexpr size_t kMaxKeptPrintBytes = 32u << 20;
// Read limit for TakeKept: two prints, 64 bytes for each print line and 64 for the header, so 2 *
// (33554432 + 64) + 64 = 67109056 bytes.
constexpr size_t kMaxKeptFileBytes = kMaxKeptPrints * (kMaxKeptPrintBytes + 64) + 64;

// Only letters, digits, '_', '-' and '.' are allowed, and no leading '.', so no name can hold a
// '/' or be "." or "..". The unsigned char cast keeps isalnum defined for bytes above 127.
bool PlainQueueName(const std::string& queue) {
    return !queue.empty() && queue.size() <= kMaxQueueName &&
           std::all_of(queue.begin(), queue.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ||
                      c == '.';
           }) &&
           queue.front() != '.';
}

}  // namespace

// For example, queue "QP40" and job "17" give "Account_QP40_17"; an empty job id, "12a" or an
// eleven-digit id gives nothing.
std::optional<std::string> JobAccountName(const std::string& queue, const std::string& jobId) {
    const bool number = !jobId.empty() && jobId.size() <= kMaxJobIdDigits &&
                        std::all_of(jobId.begin(), jobId.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!number || !PlainQueueName(queue)) return std::nullopt;
    return std::string(kPrefix) + queue + "_" + jobId;
}

// "finished N\nunconfirmed N\ncounter N\n"; anything else is no account.
access::JobAccount LoadJobAccount(const std::string& name) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    if (!folder) return {};
    const auto text = platform::ReadSharedFile(folder.get(), name, platform::FileTrust::kRootOnly);
    if (!text) return {};
    std::istringstream in(*text);
    access::JobAccount account;
    std::string a, b, c;
    // The three keywords must come in this order, each followed by a number; a missing word, a
    // non-numeric value or any negative value gives an empty account.
    if (!(in >> a >> account.finished >> b >> account.unconfirmed >> c >> account.counter) ||
        a != "finished" || b != "unconfirmed" || c != "counter" || account.finished < 0 ||
        account.unconfirmed < 0 || account.counter < 0)
        return {};
    return account;
}

bool SaveJobAccount(const std::string& name, const access::JobAccount& account) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(true);
    if (!folder) return false;
    // The counter is written as no less than zero, so LoadJobAccount will accept it back.
    const std::string text = "finished " + std::to_string(account.finished) + "\nunconfirmed " +
                             std::to_string(account.unconfirmed) + "\ncounter " +
                             std::to_string(std::max(account.counter, 0LL)) + "\n";
    return platform::ReplaceSharedFile(folder.get(), name, text);
}

// Removal is best effort: without the folder nothing happens and nothing is reported.
void RemoveJobAccount(const std::string& name) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    if (folder) platform::RemoveSharedEntry(folder.get(), name);
}

std::optional<std::string> PendingName(const std::string& queue) {
    if (!PlainQueueName(queue)) return std::nullopt;
    return "Pending_" + queue;
}

std::optional<std::string> KeptName(const std::string& queue) {
    if (!PlainQueueName(queue)) return std::nullopt;
    return "Kept_" + queue;
}

// Written as "until N"; a failed write is ignored, and the next job then gets -1 from TakePending.
void SavePending(const std::string& name, long long counterUntil) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(true);
    if (folder)
        platform::ReplaceSharedFile(folder.get(), name, "until " + std::to_string(counterUntil) + "\n");
}

// Returns -1 when the folder cannot be opened, the file is missing or does not parse, or the value
// is negative; "until 1234" gives 1234.
long long TakePending(const std::string& name) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    if (!folder) return -1;
    const auto text = platform::ReadSharedFile(folder.get(), name, platform::FileTrust::kRootOnly);
    // Removed before parsing, so even a broken file is taken only once.
    platform::RemoveSharedEntry(folder.get(), name);
    std::istringstream in(text.value_or(""));
    std::string word;
    long long until = -1;
    if (!(in >> word >> until) || word != "until" || until < 0) return -1;
    return until;
}

void SaveKept(const std::string& name, const std::vector<access::KeptPrint>& kept) {
    // The flag is true just when a file will be written, as in SaveJobAccount and SavePending.
    const platform::UniqueFd folder = platform::OpenSharedFolder(!kept.empty());
    if (!folder) return;
    if (kept.empty()) {
        platform::RemoveSharedEntry(folder.get(), name);
        return;
    }
    std::string text = kKeptHeader;
    for (const access::KeptPrint& print : kept) {
        // The bytes are length-prefixed rather than line-based because a print's data can hold
        // newlines; for example "print 5012 1048576" is followed by exactly 1048576 bytes.
        text += "print " + std::to_string(print.until) + " " + std::to_string(print.bytes.size()) + "\n";
        text.append(print.bytes.begin(), print.bytes.end());
    }
    platform::ReplaceSharedFile(folder.get(), name, text, platform::kPrivateFileMode);
}

namespace {

// One "print <until> <length>" line and its bytes from at; false when the
// text there is anything else.
bool ParseKeptPrint(const std::string& text, size_t* at, access::KeptPrint* print) {
    const size_t eol = text.find('\n', *at);
    // 48 characters hold "print " plus two 19-digit numbers and a space; a longer line cannot be
    // valid.
    if (eol == std::string::npos || eol - *at > 48) return false;
    std::istringstream line(text.substr(*at, eol - *at));
    std::string word;
    long long until = -1, length = -1;
    char extra = 0;
    // Any non-space text after the length (line >> extra succeeding) rejects the line, as does a
    // length beyond kMaxKeptPrintBytes or beyond the bytes left after the newline. eol is below
    // text.size(), so the subtraction cannot wrap.
    if (!(line >> word >> until >> length) || line >> extra || word != "print" || until < 1 ||
        length < 1 || static_cast<size_t>(length) > kMaxKeptPrintBytes ||
        static_cast<size_t>(length) > text.size() - eol - 1)
        return false;
    print->until = until;
    print->bytes.assign(text.begin() + std::ptrdiff_t(eol + 1),
                        text.begin() + std::ptrdiff_t(eol + 1 + size_t(length)));
    *at = eol + 1 + size_t(length);
    return true;
}

}  // namespace

std::vector<access::KeptPrint> TakeKept(const std::string& name) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    if (!folder) return {};
    const auto text = platform::ReadSharedFile(folder.get(), name, platform::FileTrust::kRootOnly,
                                               kMaxKeptFileBytes);
    platform::RemoveSharedEntry(folder.get(), name);
    const std::string header = kKeptHeader;
    // A text shorter than the header also fails this compare.
    if (!text || text->compare(0, header.size(), header) != 0) return {};
    std::vector<access::KeptPrint> kept;
    for (size_t at = header.size(); at < text->size();) {
        access::KeptPrint print;
        // All or nothing: a third record or any unparsable one discards every print already read.
        if (kept.size() == kMaxKeptPrints || !ParseKeptPrint(*text, &at, &print)) return {};
        kept.push_back(std::move(print));
    }
    return kept;
}

}  // namespace qp40::backend
