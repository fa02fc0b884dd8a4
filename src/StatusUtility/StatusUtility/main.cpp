// StatusUtilityQP-40 <queue name>: opens the status window of the QP-40
// behind a CUPS queue, then ends.
#include <QCoreApplication>
#include <string>

#include "AppDelegate.h"
#include "CupsDestinations.h"
#include "Launcher.h"

int main(int argc, char* argv[]) {
    const std::string queueName = argc > 1 ? argv[1] : "";
    QCoreApplication app(argc, argv);
    auto destinations = qp40::platform::CreateLibcupsDestinations();
    auto starter = qp40::statusutility::CreateDetachedStarter();
    qp40::statusutility::AppDelegate delegate(destinations.get(), starter.get());
    delegate.applicationDidFinishLaunching(queueName);
    delegate.applicationWillTerminate();
    return 0;
}
