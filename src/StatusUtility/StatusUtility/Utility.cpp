/*
 * Turns the command line into a Request and carries it out against the print server. RunUtility
 * prints help, version or usage itself, serves a named queue through Serve, and otherwise hands
 * over to Choose. Choose serves a sole QP-40 queue at once and, among several, asks the user in a
 * window or prints the list. All texts go through Q with the context "StatusUtility", so they
 * appear translated only once a translator is installed.
 */
#include "Utility.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include "BuildConfig.h"

namespace qp40::statusutility {

namespace {

QString Q(const char* key) {
    return QCoreApplication::translate("StatusUtility", key);
}

std::string UsageLine(const std::string& program) {
    return Q("util_usage").arg(QString::fromStdString(program)).toStdString() + "\n";
}

// Serves one named queue and says why nothing opened, when nothing did.
int Serve(const std::string& queue, platform::CupsDestinations& destinations,
          WindowStarter& starter, UtilityUi& ui) {
    // kStarted and kAlreadyOpen both count as success; kNoQueue leaves the switch and ends at the
    // unknown-queue message below.
    switch (ServeQueue(queue, destinations, starter)) {
        case LaunchResult::kStarted:
        case LaunchResult::kAlreadyOpen:
            return kExitOk;
        case LaunchResult::kStartFailed:
            ui.Err(UtilText("util_startFailed") + "\n");
            return kExitFailure;
        case LaunchResult::kNoQueue:
            break;
    }
    ui.Err(Q("util_unknownQueue").arg(QString::fromStdString(queue)).toStdString() + "\n");
    return kExitFailure;
}

// No queue named: the only one, or the user's choice among several.
int Choose(const std::string& program, platform::CupsDestinations& destinations,
           WindowStarter& starter, UtilityUi& ui) {
    std::vector<Qp40Queue> queues;
    // A server that cannot be asked and one without QP-40 queues give the same message and status
    // 1.
    if (!ListQp40Queues(destinations, &queues) || queues.empty()) {
        ui.Err(UtilText("util_noQueue") + "\n");
        return kExitFailure;
    }
    if (queues.size() == 1) return Serve(queues.front().identifier, destinations, starter, ui);
    if (!ui.Interactive()) {
        std::string list = UtilText("util_queuesHeader") + "\n";
        for (const Qp40Queue& q : queues) {
            list += "  " + q.identifier;
            // The display name is added only when it says more: identifier QP40_A named Office
            // prints "  QP40_A  (Office)", named QP40_A just "  QP40_A".
            if (!q.displayName.empty() && q.displayName != q.identifier)
                list += "  (" + q.displayName + ")";
            list += "\n";
        }
        ui.Err(list + UsageLine(program));
        return kExitUsage;
    }
    std::vector<std::string> names;
    for (const Qp40Queue& q : queues)
        names.push_back(q.displayName.empty() ? q.identifier : q.displayName);
    const std::optional<size_t> chosen = ui.Choose(names);
    // Cancelling ends with status 0; the bound check keeps an out-of-range index off queues.
    if (!chosen || *chosen >= queues.size()) return kExitOk;  // the user's own choice
    return Serve(queues[*chosen].identifier, destinations, starter, ui);
}

}  // namespace

Request ParseArguments(const std::vector<std::string>& args) {
    Request request;
    for (const std::string& arg : args) {
        // The first help or version argument wins wherever it stands: "x y --help" asks for help,
        // "--version -h" for the version.
        if (arg == "--help" || arg == "-h") return {Request::kHelp, {}};
        if (arg == "--version") return {Request::kVersion, {}};
    }
    if (args.empty()) return request;
    // One queue name; anything that looks like an option is not one.
    if (args.size() > 1 || args[0].empty() || args[0][0] == '-') return {Request::kBadUsage, {}};
    return {Request::kQueue, args[0]};
}

bool ListQp40Queues(platform::CupsDestinations& destinations, std::vector<Qp40Queue>* queues) {
    std::vector<platform::CupsDestination> all;
    if (!destinations.List(&all)) return false;
    queues->clear();
    for (const auto& d : all) {
        if (d.hasDeviceUri && SerialFromDeviceUri(d.deviceUri)) queues->push_back({d.identifier, d.name});
    }
    return true;
}

int RunUtility(const std::string& program, const Request& request,
               platform::CupsDestinations& destinations, WindowStarter& starter, UtilityUi& ui) {
    switch (request.kind) {
        case Request::kHelp:
            ui.Out(UsageLine(program) + UtilText("util_help") + "\n");
            return kExitOk;
        case Request::kVersion:
            ui.Out(program + " " + QP40_VERSION + "\n");
            return kExitOk;
        case Request::kBadUsage:
            ui.Err(UsageLine(program));
            return kExitUsage;
        case Request::kQueue:
            return Serve(request.queue, destinations, starter, ui);
        case Request::kChoose:
            break;
    }
    return Choose(program, destinations, starter, ui);
}

std::string UtilText(const char* key) {
    return Q(key).toStdString();
}

bool LoadUtilityTranslation(QTranslator* translator) {
    const QString folder = QStringLiteral(":/i18n");
    // Tries files named after the user's locale in :/i18n, then StatusUtility_en; false when
    // neither loads.
    if (translator->load(QLocale(), QStringLiteral("StatusUtility"), QStringLiteral("_"), folder))
        return true;
    return translator->load(QStringLiteral("StatusUtility_en"), folder);
}

}  // namespace qp40::statusutility
