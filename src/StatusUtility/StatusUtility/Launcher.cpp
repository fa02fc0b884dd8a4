/*
 * Finds a queue by identifier in the CUPS destination list, takes the printer serial from its
 * device URI, and starts the status window as a detached process unless this user's window for
 * that printer is open. Process launching sits behind WindowStarter, so ServeQueue can run with
 * another starter.
 */
#include "Launcher.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "Markers.h"
#include "Paths.h"

namespace qp40::statusutility {

namespace {

class DetachedStarter final : public WindowStarter {
  public:
    bool StartDetached(const std::string& program, const std::vector<std::string>& args) override {
        QStringList list;
        for (const auto& arg : args) list << QString::fromStdString(arg);
        // The arguments go as a list, so a serial or name with spaces stays one argument.
        return QProcess::startDetached(QString::fromStdString(program), list);
    }
};

// The display name: the last printer in the list with the queue's device URI.
std::optional<std::string> DisplayName(const std::vector<platform::CupsDestination>& printers,
                                       const std::string& deviceUri) {
    std::optional<std::string> name;
    for (const auto& printer : printers) {
        if (!printer.hasDeviceUri || printer.deviceUri.size() > kMaxListText) continue;
        if (printer.name.empty() || printer.name.size() > kMaxListText) continue;
        // Later matches overwrite earlier ones, so the last listed printer with that URI wins.
        if (printer.deviceUri == deviceUri) name = printer.name;
    }
    return name;
}

}  // namespace

std::unique_ptr<WindowStarter> CreateDetachedStarter() {
    return std::make_unique<DetachedStarter>();
}

LaunchResult ServeQueue(const std::string& queueName, platform::CupsDestinations& destinations,
                        WindowStarter& starter) {
    std::vector<platform::CupsDestination> queues;
    // A list that cannot be read gives the same result as no matching queue.
    if (!destinations.List(&queues)) return LaunchResult::kNoQueue;
    for (const auto& queue : queues) {
        if (!queue.hasDeviceUri || queue.identifier != queueName) continue;
        const std::optional<std::string> serial = SerialFromDeviceUri(queue.deviceUri);
        // A queue of that identifier with no usable serial is passed over, and the search goes on.
        if (!serial) continue;

        std::vector<std::string> args{*serial};
        if (auto name = DisplayName(queues, queue.deviceUri)) args.push_back(*name);

        // One window per printer and user: a live window holds its marker.
        if (statusinfo::WindowOpen(*serial)) return LaunchResult::kAlreadyOpen;
        return starter.StartDetached(paths::Resolve(paths::kStatusInfo), args)
                   ? LaunchResult::kStarted
                   : LaunchResult::kStartFailed;
    }
    return LaunchResult::kNoQueue;
}

}  // namespace qp40::statusutility
