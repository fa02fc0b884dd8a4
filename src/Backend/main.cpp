// qelbackend: CUPS backend for the Morvane QP-40 on USB.
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Backend.h"
#include "QueueWatch.h"

namespace {

std::atomic<bool> gCanceled{false};

// Cancelling a job ends the backend at the next chunk; CUPS counts that as OK.
void CancelJob(int) {
    gCanceled = true;
}

}  // namespace

int main(int argc, char* argv[]) {
    struct sigaction action = {};
    action.sa_handler = CancelJob;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);  // no SA_RESTART: a blocked read returns
    signal(SIGPIPE, SIG_IGN);

    const char* uri = std::getenv("DEVICE_URI");
    if (uri == nullptr && argc > 0 && std::strstr(argv[0], "://") != nullptr) uri = argv[0];

    auto host = qp40::platform::CreateLibusbHost();
    qp40::backend::Context ctx;
    ctx.host = host.get();
    ctx.out = &std::cout;
    ctx.err = &std::cerr;
    ctx.inputFd = 0;
    ctx.cancel = &gCanceled;
    if (const char* queue = std::getenv("PRINTER")) ctx.queue = queue;
    qp40::backend::QueueWatch queueWatch(ctx.queue);
    ctx.nextJobWaiting = [&queueWatch] { return queueWatch.NextJobWaiting(); };
    qp40::backend::SetPrinterSearch(std::getenv("QP40_PRINTER_SEARCH_SECONDS"), &ctx);
    return qp40::backend::BackendMain(argc, argv, uri, ctx);
}
