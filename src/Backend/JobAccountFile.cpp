#include "JobAccountFile.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "SharedFolder.h"

namespace qp40::backend {

namespace {

constexpr const char* kPrefix = "Account_";
constexpr size_t kMaxQueueName = 127;
constexpr size_t kMaxJobIdDigits = 10;

bool PlainQueueName(const std::string& queue) {
    return !queue.empty() && queue.size() <= kMaxQueueName &&
           std::all_of(queue.begin(), queue.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ||
                      c == '.';
           }) &&
           queue.front() != '.';
}

}  // namespace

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
    if (!(in >> a >> account.finished >> b >> account.unconfirmed >> c >> account.counter) ||
        a != "finished" || b != "unconfirmed" || c != "counter" || account.finished < 0 ||
        account.unconfirmed < 0 || account.counter < 0)
        return {};
    return account;
}

bool SaveJobAccount(const std::string& name, const access::JobAccount& account) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(true);
    if (!folder) return false;
    const std::string text = "finished " + std::to_string(account.finished) + "\nunconfirmed " +
                             std::to_string(account.unconfirmed) + "\ncounter " +
                             std::to_string(std::max(account.counter, 0LL)) + "\n";
    return platform::ReplaceSharedFile(folder.get(), name, text);
}

void RemoveJobAccount(const std::string& name) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    if (folder) platform::RemoveSharedEntry(folder.get(), name);
}

std::optional<std::string> PendingName(const std::string& queue) {
    if (!PlainQueueName(queue)) return std::nullopt;
    return "Pending_" + queue;
}

void SavePending(const std::string& name, long long counterUntil) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(true);
    if (folder)
        platform::ReplaceSharedFile(folder.get(), name, "until " + std::to_string(counterUntil) + "\n");
}

long long TakePending(const std::string& name) {
    const platform::UniqueFd folder = platform::OpenSharedFolder(false);
    if (!folder) return -1;
    const auto text = platform::ReadSharedFile(folder.get(), name, platform::FileTrust::kRootOnly);
    platform::RemoveSharedEntry(folder.get(), name);
    std::istringstream in(text.value_or(""));
    std::string word;
    long long until = -1;
    if (!(in >> word >> until) || word != "until" || until < 0) return -1;
    return until;
}

}  // namespace qp40::backend
