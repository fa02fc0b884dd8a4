// Uninstall-QP40 [--yes]: removes an installation made with cmake --install.
#include <iostream>
#include <string>
#include <vector>

#include "UninstallTool.h"

int main(int argc, char* argv[]) {
    using namespace qp40;
    uninstall::ToolOptions options;
    // Any argument but --yes, -y, --help or -h stops here with status 2, before the runner or the
    // print-server connection is created.
    if (!uninstall::ParseToolArgs(std::vector<std::string>(argv + 1, argv + argc), &options)) {
        std::cerr << "usage: Uninstall-QP40 [--yes]\n";
        return 2;
    }
    auto runner = platform::CreateSpawnRunner();
    auto destinations = platform::CreateLibcupsDestinations();
    return uninstall::RunUninstallTool(options, std::cin, std::cout, std::cerr, *runner,
                                       *destinations);
}
