// The filter's reading of the job's information file: the input is the file
// the backend would have written for job 7 (put there as root's, mode 0644,
// so the filter trusts it), then the filter runs that job without pages:
// it waits for the file, reads the loaded medium and the half sheets left,
// and picks its layout. The first input line is the job's option string.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FilterRun.h"
#include "FuzzSupport.h"
#include "InfoFile.h"
#include "RasterToQp40.h"
#include "SharedFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp40::fuzz::PrivateRoot();
    qp40::fuzz::Input input(data, size);
    std::string options = input.Line();
    const std::string file = input.Rest();
    // Written the way the backend writes it. Only root makes the shared
    // folder (and only root's file is trusted): without root there is
    // nothing to read and the input is left out.
    if (!qp40::status::WriteSharedText("Print_7.log", file)) {
        if (geteuid() == 0) std::abort();
        return -1;
    }

    qp40::fuzz::RunFilter(std::string(), options, "7", QP40_FUZZ_PPD);
    return 0;
}
