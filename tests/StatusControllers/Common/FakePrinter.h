// A scripted stand-in for the QP-40's printer interface: it parses the
// frames the host writes, answers query frames from a table and records
// everything, so transport and query tests see exactly what went over the
// wire. Faults (silence, unplug, refused writes, stalls) are switched on
// per test.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Usb.h"

namespace qp40::test {

class FakePrinter : public platform::UsbInterface {
  public:
    // Answer bodies by "NAME" or "NAME PARAMETER" (e.g. "INFO MEDIA"). A query
    // without an entry gets no answer.
    std::map<std::string, std::string> answers;
    // When set, the next query frames are answered with these raw bytes
    // (header included) instead of the table.
    std::deque<std::string> rawReplies;
    // IEEE-1284 device ID text; the length prefix is added.
    std::string deviceId;

    // What the host did.
    std::vector<int> writeSizes;       // bytes per BulkWrite call
    std::string received;              // every byte written
    std::vector<std::string> queries;  // "NAME PARAMETER" of each query frame, in order
    std::vector<int> readSizes;        // capacity of each BulkRead call
    std::vector<unsigned> writeTimeouts, readTimeouts;
    int softResets = 0;

    // Faults.
    bool unplugged = false;      // every transfer: kNoDevice
    int unplugAfterWrites = -1;  // unplug once this many writes went through
    bool refuseWrites = false;   // BulkWrite: kError, nothing sent
    int stallWrites = 0;         // next BulkWrites time out, taking only stallAccept bytes
    int stallAccept = 0;
    size_t stallMinLength = 0;  // shorter writes (query frames) never stall
    // Read that delivers the answer in pieces of at most this size (0: whole).
    int readPiece = 0;

    int ConfigurationValue() const override { return 1; }
    int InterfaceNumber() const override { return 0; }
    platform::UsbResult GetDeviceId(unsigned char* buffer, int capacity, int* length) override;
    // Drops the frame half received and any unread answer.
    platform::UsbResult SoftReset() override;
    platform::UsbResult BulkWrite(const unsigned char* data, int length, int* transferred,
                                  unsigned timeoutMs) override;
    platform::UsbResult BulkRead(unsigned char* data, int capacity, int* transferred,
                                 unsigned timeoutMs) override;

  private:
    void Parse();
    std::string pendingOut_;
    std::string pendingIn_;
};

// A frame "ESC P name param" of 32 bytes, as the query functions build it.
std::string QueryFrame(const std::string& name, const std::string& param);
// "%08d" + body.
std::string Reply(const std::string& body);

}  // namespace qp40::test
