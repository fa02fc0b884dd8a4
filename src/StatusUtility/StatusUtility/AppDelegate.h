// The printer utility's application object: it has no window; launching
// serves the queue named on the command line and then the program ends.
#pragma once

#include <string>

#include "Launcher.h"

namespace qp40::statusutility {

class AppDelegate {
  public:
    AppDelegate(platform::CupsDestinations* destinations, WindowStarter* starter)
        : destinations_(destinations), starter_(starter) {}

    // queueName: the queue the utility was opened for; empty when none was named.
    LaunchResult applicationDidFinishLaunching(const std::string& queueName);
    void applicationWillTerminate() {}

  private:
    platform::CupsDestinations* destinations_;
    WindowStarter* starter_;
};

}  // namespace qp40::statusutility
