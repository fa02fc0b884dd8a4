// The print server's queues as the status daemon needs them: each queue's
// name, display name and device URI.
//
// The libcups implementation asks the server named by CUPS_SERVER (or the
// local one); tests use the in-memory list, or point CUPS_SERVER at a
// private cupsd.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qp40::platform {

struct CupsDestination {
    std::string identifier;  // the queue name
    std::string name;        // "printer-info", the name people see
    std::string deviceUri;   // "device-uri"; empty when the queue has none
    bool hasDeviceUri = false;
};

class CupsDestinations {
  public:
    virtual ~CupsDestinations() = default;
    // Every queue of the server. False when the server could not be asked;
    // an empty list with true means it has no queues.
    virtual bool List(std::vector<CupsDestination>* destinations) = 0;
};

// Destinations from libcups (cupsEnumDests).
std::unique_ptr<CupsDestinations> CreateLibcupsDestinations();

// A list in memory, for tests: what List returns, and whether it fails.
class MemoryDestinations final : public CupsDestinations {
  public:
    bool List(std::vector<CupsDestination>* destinations) override;
    void Add(const CupsDestination& destination);
    void Set(std::vector<CupsDestination> destinations);
    void Fail(bool fail);
    std::vector<CupsDestination> Get() const;

  private:
    mutable std::mutex mutex_;
    std::vector<CupsDestination> destinations_;
    bool fail_ = false;
};

}  // namespace qp40::platform
