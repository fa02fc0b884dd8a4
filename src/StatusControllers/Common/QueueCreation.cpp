/*
 * Decides whether an attached printer needs a CUPS queue and makes one. CreateQueue takes the
 * process-wide queue-step turn, lists the server's queues, and stops when enum_cb finds one whose
 * device URI carries this printer's serial. Otherwise, if IsUriSafeSerial accepts the serial,
 * ChooseQueue picks the plain name or the lowest free number read by QueueNumber, and the runner
 * starts lpadmin with LpadminArguments. The turn, guarded by gQueueStepMutex, keeps the listing
 * and naming of two printers from interleaving.
 */
#include "QueueCreation.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "Paths.h"

namespace qp40::status {

namespace {

constexpr char kModelKey[] = "MORVANE_SYSTEMS_QP_40";
constexpr char kSiblingKey[] = "MORVANE_SYSTEMS_QP_40W";
constexpr char kNumberedKey[] = "MORVANE_SYSTEMS_QP_40_";
constexpr char kSerialKey[] = "serial=";

// Tries each start offset in turn, so a key longer than the text is never found.
bool ContainsNoCase(const std::string& text, const char* key) {
    const size_t n = std::strlen(key);
    if (text.size() < n) return false;
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, key, n) == 0) return true;
    return false;
}

bool Contains(const std::string& text, const char* key) {
    return text.find(key) != std::string::npos;
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Lines longer than the 512-byte buffer are cut by vsnprintf, and without a log callback nothing
// is formatted.
__attribute__((format(printf, 2, 3))) void Logf(const QueueServices& services, const char* format,
                                                ...) {
    if (services.log == nullptr) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    services.log(services.logContext, line);
}

// Two printers' steps must not list the queues at once and pick one name,
// so one step runs at a time. A printer waiting for its turn gives up when
// it is unplugged, so its removal never waits for another printer's lpadmin.
std::mutex gQueueStepMutex;
std::condition_variable gQueueStepFree;
bool gQueueStepBusy = false;
constexpr auto kStopCheckInterval = std::chrono::milliseconds(50);

// Held for the scope of one queue step. The constructor rechecks stop every 50 ms instead of
// waiting indefinitely, and returns without the turn once stop is set. The destructor frees the
// turn only when it was taken, and wakes one waiter after unlocking.
class QueueStepTurn {
  public:
    explicit QueueStepTurn(const std::atomic<bool>& stop) {
        std::unique_lock lock(gQueueStepMutex);
        while (gQueueStepBusy) {
            if (stop) return;
            gQueueStepFree.wait_for(lock, kStopCheckInterval);
        }
        gQueueStepBusy = true;
        held_ = true;
    }
    ~QueueStepTurn() {
        if (!held_) return;
        {
            std::lock_guard lock(gQueueStepMutex);
            gQueueStepBusy = false;
        }
        gQueueStepFree.notify_one();
    }
    QueueStepTurn(const QueueStepTurn&) = delete;
    QueueStepTurn& operator=(const QueueStepTurn&) = delete;
    bool held() const { return held_; }

  private:
    bool held_ = false;
};

}  // namespace

QueueServices SystemQueueServices() {
    // Both live as long as the process: the daemon's threads use them to its end.
    static const auto destinations = platform::CreateLibcupsDestinations();
    static const auto runner = platform::CreateSpawnRunner();
    QueueServices services;
    services.destinations = destinations.get();
    services.runner = runner.get();
    // lpadmin belongs to the system, not to the package: never under QP40_ROOT.
    services.lpadmin = std::string(paths::kLpadmin);
    services.ppdModel = std::string(paths::kPpdModelName);
    return services;
}

bool enum_cb(const platform::CupsDestination& destination, const char* serial) {
    if (!destination.hasDeviceUri || serial == nullptr) return false;
    const std::string& uri = destination.deviceUri;
    if (!Contains(uri, "QP-40") || !Contains(uri, "MORVANE") || !Contains(uri, "qelbackend"))
        return false;
    // The W sibling's URI also passes the three checks above, so it is ruled out separately.
    if (Contains(uri, "QP-40W")) return false;
    const size_t at = uri.find(kSerialKey);
    if (at == std::string::npos) return false;
    const std::string after = uri.substr(at + std::strlen(kSerialKey));
    // The whole rest must match exactly: for serial AB12, "?serial=AB12" matches but
    // "?serial=AB123" does not.
    return !after.empty() && after == serial;
}

int QueueNumber(const std::string& identifier) {
    if (!ContainsNoCase(identifier, kModelKey) || ContainsNoCase(identifier, kSiblingKey))
        return -1;
    if (!ContainsNoCase(identifier, kNumberedKey)) return 1;
    // Examples: the plain name plus "_3" gives 3, plus "_12x" gives 12, and plus "_x" gives 0,
    // while the W sibling gives -1.
    const size_t underscore = identifier.rfind('_');
    long long number = 0;
    for (size_t i = underscore + 1; i < identifier.size(); ++i) {
        const char c = identifier[i];
        if (c < '0' || c > '9') break;
        number = number * 10 + (c - '0');
        if (number > INT_MAX) return INT_MAX;  // never a number a new queue needs
    }
    return static_cast<int>(number);
}

bool IsUriSafeSerial(const char* serial) {
    if (serial == nullptr || *serial == '\0') return false;
    for (const char* p = serial; *p != '\0'; ++p) {
        const char c = *p;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) continue;
        // The short-circuit stops at the terminator before p[2] is read. p moves two places here
        // and one more in the loop, past the whole escape: AB%20C1 passes, while %2F or a space
        // fails.
        if (c == '%' && p[1] == '2' && p[2] == '0') {
            p += 2;
            continue;
        }
        return false;
    }
    return true;
}

QueueChoice ChooseQueue(const std::vector<platform::CupsDestination>& queues, const char* serial) {
    const QueueChoice plain{kPlainQueueName, kPlainQueueDescription};
    if (queues.empty()) return plain;

    bool plainTaken = false;
    bool serialMentioned = false;
    std::set<int> numbers;
    for (const auto& queue : queues) {
        if (SameNameNoCase(queue.identifier, kPlainQueueName)) plainTaken = true;
        if (serial != nullptr && *serial != '\0' && Contains(queue.deviceUri, serial))
            serialMentioned = true;
        if (const int number = QueueNumber(queue.identifier); number >= 0) numbers.insert(number);
    }
    // A queue elsewhere names this printer: it takes the plain name, unless
    // that queue belongs to another printer, which must keep it.
    if (serialMentioned && !plainTaken) return plain;
    // No queue of the model exists, so the plain name is free.
    if (numbers.empty()) return plain;

    // The lowest positive number no listed queue has: with numbers {1, 2, 4}, k is 3, and the
    // queue gets the plain name with "_3" and the plain description with " 3".
    int k = 1;
    while (numbers.count(k) != 0) ++k;
    return {std::string(kPlainQueueName) + "_" + std::to_string(k),
            std::string(kPlainQueueDescription) + " " + std::to_string(k)};
}

std::string QueueDeviceUri(const char* serial) {
    // A null serial gives the bare prefix.
    return std::string(kQueueUriPrefix) + (serial != nullptr ? serial : "");
}

std::vector<std::string> LpadminArguments(const std::string& lpadmin, const QueueChoice& choice,
                                          const std::string& ppdModel, const std::string& uri) {
    // The program comes first, then each option and value as its own element; the queue is enabled
    // and not shared.
    return {lpadmin, "-p",     choice.name, "-E", "-D", choice.description,
            "-m",    ppdModel, "-v",        uri,  "-o", "printer-is-shared=false"};
}

void CreateQueue(thdata& record, const QueueServices& services) {
    if (record.queueReady || services.destinations == nullptr || services.runner == nullptr) return;
    const QueueStepTurn turn(record.stop);
    if (!turn.held()) return;  // unplugged while waiting: nothing to settle
    std::vector<platform::CupsDestination> queues;
    // The list is read only after the turn is taken, so no other printer's step in this process
    // can take the chosen name meanwhile.
    if (!services.destinations->List(&queues)) return;  // asked again at the next contact
    for (const auto& queue : queues) {
        if (enum_cb(queue, record.serial)) {
            record.queueReady = true;
            return;
        }
    }
    // A serial that could change the URI's meaning never reaches lpadmin; the
    // printer is settled without a queue, as after a failed creation.
    if (!IsUriSafeSerial(record.serial)) {
        Logf(services, "CreateQueue: serial unfit for a device URI: %s\n", record.serial);
        record.queueReady = true;
        return;
    }
    const QueueChoice choice = ChooseQueue(queues, record.serial);
    const int status = services.runner->Run(LpadminArguments(
        services.lpadmin, choice, services.ppdModel, QueueDeviceUri(record.serial)));
    // queueReady is set even when lpadmin fails, so a failed creation is not retried at later
    // contacts; only a failed listing is.
    if (status != 0)
        Logf(services, "CreateQueue: lpadmin ended with %d for %s\n", status, choice.name.c_str());
    record.queueReady = true;
}

}  // namespace qp40::status
