// infoqp40: the QP-40 status daemon. Runs as a system service until SIGTERM
// or SIGINT, after which the printer threads finish their current contact
// and the process exits with 0; a second signal ends it at once.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "DeviceMonitor.h"
#include "QueueCreation.h"
#include "Usb.h"

namespace {

std::atomic<bool> gQuit{false};

void SignalHandler(int) {
    if (gQuit) _exit(0);
    gQuit = true;
}

}  // namespace

int main() {
    // Line by line, so the journal shows each line when it happens.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    struct sigaction action = {};
    action.sa_handler = SignalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto host = qp40::platform::CreateLibusbHost();
    return qp40::status::RunDaemon(host.get(), qp40::status::SystemQueueServices(),
                                   qp40::status::MonitorSettings{}, gQuit);
}
