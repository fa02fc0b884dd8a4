// The printer utility's work: find the queue among the CUPS destinations,
// take the printer's serial number from its device URI, and start the status
// window for it unless one is already open.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CupsDestinations.h"

namespace qp40::statusutility {

// Longest device URI or printer name taken from the printer list (255-byte
// buffers); longer ones are passed over.
inline constexpr size_t kMaxListText = 254;

// Starts a program and does not wait for it; never through a shell.
class WindowStarter {
  public:
    virtual ~WindowStarter() = default;
    virtual bool StartDetached(const std::string& program,
                               const std::vector<std::string>& args) = 0;
};

// QProcess::startDetached with the argument list as it is.
std::unique_ptr<WindowStarter> CreateDetachedStarter();

// The serial number in a QP-40 device URI: everything after the first
// "serial=", unchanged. None when the URI is not a QP-40's of this driver
// ("QP-40", "MORVANE" and "qelbackend" all present, no "QP-40W"), has no
// serial, or the serial could name a path outside the cache folder.
std::optional<std::string> SerialFromDeviceUri(const std::string& uri);

enum class LaunchResult {
    kNoQueue,      // no QP-40 queue of that name
    kAlreadyOpen,  // this user's window for the printer is open (it holds its marker)
    kStarted,      // the status window was started
    kStartFailed,  // it could not be started
};

// Serves one request for queueName: the status window is started with the
// serial number and, when the printer list has one, the display name.
LaunchResult ServeQueue(const std::string& queueName, platform::CupsDestinations& destinations,
                        WindowStarter& starter);

}  // namespace qp40::statusutility
