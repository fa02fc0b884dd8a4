// The filter's PPD reader and every default it looks up: the input is the
// PPD, the filter runs with no job options, so each setting comes from the
// PPD's "*Default" lines. Inputs starting with an odd byte also print one
// small page, which brings in the finishing commands' lookups.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FilterRun.h"
#include "FuzzSupport.h"
#include "RasterToQp40.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string ppdPath = qp40::fuzz::PrivateRoot() + "/fuzz.ppd";
    static const std::string page = qp40::fuzz::RasterPages({{8, 6, 1}});
    qp40::fuzz::Input input(data, size);
    const bool print = (input.Byte() & 1) != 0;
    const std::string ppd = input.Rest();
    const int fd = ::open(ppdPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    if (::write(fd, ppd.data(), ppd.size()) != static_cast<ssize_t>(ppd.size())) std::abort();
    ::close(fd);

    qp40::fuzz::RunFilter(print ? page : std::string(), std::string(), "fuzz", ppdPath.c_str());
    return 0;
}
