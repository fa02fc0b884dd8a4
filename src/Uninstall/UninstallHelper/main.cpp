// UninstallHelperQP40: started by systemd with one accepted connection of
// UninstallHelperQP40.socket as standard input; serves it and ends.
// "UninstallHelperQP40 --request" is the client: it asks the helper through
// the socket and prints the reply.
#include <cstdio>
#include <cstring>

#include "Paths.h"
#include "UninstallHelper.h"

int main(int argc, char* argv[]) {
    using namespace qp40;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 2 && std::strcmp(argv[1], "--request") == 0) {
        const int reply = uninstall::RequestUninstall(paths::Resolve(paths::kUninstallSocket));
        if (reply < 0) {
            std::fprintf(stderr, "UninstallHelperQP40: no answer from the helper\n");
            return 2;
        }
        std::printf("reply=%d\n", reply);
        return reply == 1 ? 0 : 1;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: UninstallHelperQP40 [--request]\n");
        return 2;
    }

    auto runner = platform::CreateSpawnRunner();
    const auto outcome = uninstall::ServeConnection(0, *runner);
    // Without a connected socket there is nothing to serve: the service is misconfigured.
    return outcome == uninstall::Outcome::kNoCredentials ? 1 : 0;
}
