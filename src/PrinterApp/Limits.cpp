#include "Limits.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <csignal>

#include "PageHeader.h"

namespace qp40::app {

namespace {

double gStallSeconds = kDefaultStallSeconds;

// Gives up the read or write that timed out, and every later one at once:
// PAPPL goes on reading the rest of a page line by line after a failed
// read, each of which would wait the stall time again.
int GiveUp(http_t* http, void*) {
    shutdown(httpGetFd(http), SHUT_RDWR);
    return 0;
}

}  // namespace

// Photos up to what the largest medium needs at 600 dpi, in either
// orientation (PAPPL's default is 16384 x 16384, about 800 MB of RGB); our
// photo filter holds them to it (PhotoJob.cpp).
void ApplySystemLimits(pappl_system_t* system) {
    const PageLimits page = LargestPage();
    const int side = static_cast<int>(page.longSide);
    papplSystemSetMaxImageSize(system, static_cast<size_t>(LargestPageBytes(page)), side, side);
}

void ApplyPrinterLimits(pappl_printer_t* printer) {
    papplPrinterSetMaxActiveJobs(printer, kMaxActiveJobs);
    papplPrinterSetMaxCompletedJobs(printer, kMaxCompletedJobs);
}

void SetStallSeconds(double seconds) {
    gStallSeconds = seconds;
}

void LimitStalls(http_t* http) {
    httpSetTimeout(http, gStallSeconds, GiveUp, nullptr);
}

// A write past the limit fails with EFBIG instead of raising SIGXFSZ.
bool LimitFileSize() {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kMaxDocumentBytes, kMaxDocumentBytes};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

}  // namespace qp40::app
