/*
 * Passes the named queue to ServeQueue with the injected destinations and starter; an empty name
 * gives kNoQueue.
 */
#include "AppDelegate.h"

namespace qp40::statusutility {

LaunchResult AppDelegate::applicationDidFinishLaunching(const std::string& queueName) {
    if (queueName.empty()) return LaunchResult::kNoQueue;
    return ServeQueue(queueName, *destinations_, *starter_);
}

}  // namespace qp40::statusutility
