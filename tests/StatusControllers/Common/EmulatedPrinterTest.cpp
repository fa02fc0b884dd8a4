// Transport, queries and the information file against the emulated QP-40
// on the in-process bus: the printer model decides the answers and sees the
// traffic the way a real printer would.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceId.h"
#include "DirectUsb.h"
#include "EmulatedQP40.h"
#include "InfoFile.h"
#include "PhotoPrinterDevice.h"
#include "PhotoPrinterIF.h"
#include "TempRoot.h"

namespace qp40::status {
namespace {

// Records the size of every bulk OUT transfer on its way to the printer.
class Sizes : public emu::UsbFunction {
  public:
    // Every callback is passed straight on to the wrapped emulated printer, so the printer still
    // answers and sees all traffic as if it were attached directly; the wrapper only adds a record
    // of bulk OUT sizes.
    explicit Sizes(std::shared_ptr<emu::EmulatedQP40> p) : p_(std::move(p)) {}
    int OnControl(const emu::ControlSetup& s, unsigned char* d, size_t c) override {
        return p_->OnControl(s, d, c);
    }
    // The size is recorded before forwarding, so `sizes` shows how the transport split each host
    // write, not how the printer parsed it.
    void OnBulkOut(const unsigned char* d, size_t n) override {
        sizes.push_back(n);
        p_->OnBulkOut(d, n);
    }
    size_t OnBulkIn(unsigned char* d, size_t c) override { return p_->OnBulkIn(d, c); }
    bool WantsUnplug() override { return p_->WantsUnplug(); }
    // One entry per bulk OUT transfer, in arrival order.
    std::vector<size_t> sizes;

  private:
    std::shared_ptr<emu::EmulatedQP40> p_;
};

// Each test gets a fresh emulated printer behind the recording wrapper on an in-process host, with
// interface 0 of the first matching device opened; TempRoot::SetUp runs first so the
// information-file test writes under its temporary root.
class Emulated : public test::TempRoot {
  protected:
    void SetUp() override {
        TempRoot::SetUp();
        printer = std::make_shared<emu::EmulatedQP40>();
        sizes = std::make_shared<Sizes>(printer);
        host.Attach(sizes);
        // at(0) throws when no device matches the vendor and product IDs, so a failed attach fails
        // the test instead of reading past an empty list.
        device = host.Open(host.Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID).at(0));
        ASSERT_NE(device, nullptr);
        intf = device->OpenInterface(0);
        ASSERT_NE(intf, nullptr);
    }
    std::shared_ptr<emu::EmulatedQP40> printer;
    std::shared_ptr<Sizes> sizes;
    emu::DirectUsbHost host;
    std::unique_ptr<platform::UsbDevice> device;
    std::unique_ptr<platform::UsbInterface> intf;
};

TEST_F(Emulated, EveryQueryIsOneExchangeWithTheAnswerItsPrinterGives) {
    char text[kAnswerSize];
    struct Case {
        int64_t (*fn)(UsbInterface*, char*, size_t);
        const char* query;
        const char* answer;
    };
    const Case cases[] = {
        {GetTotalCount, "MNT_RD COUNTER_LIFE", "CL00000000"},
        {GetFirmVersion, "INFO FVER", "1.53"},
        {GetMediaSize, "INFO MEDIA", "MS00310"},
        {GetMediaInitial, "INFO MQTY_DEFAULT", "MQDF0200"},
        {GetMediaRemain, "INFO MQTY", "MQTY0200"},
        {GetMediaRemainHalf, "INFO RQTY", "RQTY0400"},
        {GetMediaClass, "INFO MEDIA_CLASS_RFID", "01"},
        {GetSerialNo, "INFO SERIAL_NUMBER", "QP4%200012%20345"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // The return value is the answer's length without terminator, e.g. "1.53" gives 4.
        EXPECT_EQ(c.fn(intf.get(), text, sizeof text), static_cast<int64_t>(std::strlen(c.answer)))
            << c.query;
        EXPECT_STREQ(text, c.answer) << c.query;
        expected.push_back(c.query);
    }
    // The status goes through GetStatus, which returns a number rather than text, so it is checked
    // apart from the text queries and added to the expected log last.
    printer->SetStatus(2610);
    EXPECT_EQ(GetStatus(intf.get()), 2610);
    expected.push_back("STATUS");
    // The printer logs each query as "NAME PARAMETER", or just "NAME" when the parameter is blank,
    // so the log must equal the case list plus "STATUS" in call order.
    EXPECT_EQ(printer->Queries(), expected);
    // Each query, status included, reaches the printer as exactly one 32-byte transfer.
    EXPECT_EQ(sizes->sizes, std::vector<size_t>(expected.size(), 32));  // one write per frame
}

TEST_F(Emulated, WritesArriveInTheTransportsChunks) {
    std::vector<unsigned char> bytes(600, 0);
    // A 600-byte write arrives as two transfers of 344 and 256 bytes (344 + 256 = 600).
    ASSERT_EQ(deviceWrite(intf.get(), bytes.data(), 600), 0);
    EXPECT_EQ(sizes->sizes, (std::vector<size_t>{344, 256}));
}

TEST_F(Emulated, FaultyAnswersFailTheQuery) {
    // The "stale" prefill shows that a failed query clears the destination.
    char text[kAnswerSize] = "stale";
    for (auto fault : {emu::AnswerFault::kNoAnswer, emu::AnswerFault::kGarbledHeader,
                       emu::AnswerFault::kOversizedHeader}) {
        // A count of 1 makes the fault hit a single answer, so the following query gets the normal
        // 4-character "1.53".
        printer->SetAnswerFault(fault, 1);
        EXPECT_EQ(GetFirmVersion(intf.get(), text), -1) << static_cast<int>(fault);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(GetFirmVersion(intf.get(), text), 4);  // the next one is fine
    }
    // The optional third argument aims the fault at the STATUS query only.
    printer->SetAnswerFault(emu::AnswerFault::kGarbledHeader, 1, "STATUS");
    EXPECT_EQ(GetStatus(intf.get()), kStatusFailure);
}

TEST_F(Emulated, UnplugDuringATransferFailsItAndEverythingAfter) {
    std::vector<unsigned char> bytes(70000, 0);
    // The printer drops off the bus after 1000 of the 70000 bytes; deviceWrite reports 1 instead
    // of 0, and both later query kinds fail.
    printer->UnplugAfterBulkOutBytes(1000);
    EXPECT_EQ(deviceWrite(intf.get(), bytes.data(), 70000), 1);
    char text[kAnswerSize];
    EXPECT_EQ(GetMediaSize(intf.get(), text), -1);
    EXPECT_EQ(GetStatus(intf.get()), kStatusFailure);
}

TEST_F(Emulated, DeviceIdGivesTheModel) {
    std::string id, model;
    ASSERT_TRUE(GetDeviceIdString(intf.get(), &id));
    // The ID read over the control pipe must equal the emulator's own deviceId, and the model is
    // taken from that text.
    EXPECT_EQ(id, printer->State().deviceId);
    ASSERT_TRUE(ModelFromDeviceId(id, &model));
    EXPECT_EQ(model, "QP-40");
}

TEST_F(Emulated, LiveInformationFileWithACounterRequest) {
    // These values come back zero-padded in the file: 400 as "00400", 150 as "0150", 42 as "0042"
    // and 85 as "0085".
    printer->SetMedia(400, 150, 42, 85);
    printer->SetStatus(1);
    thdata record;
    std::strcpy(record.model, "QP-40");
    // The serial is read from the printer, so the file name carries its escaped form with "%20"
    // for each space.
    ASSERT_GE(GetSerialNo(intf.get(), record.serial), 0);
    // kMarkerTcUtil asks for the counter, which fills TOTAL_COUNT; status 1 maps to message 2,
    // written as "00002".
    record.markerFlags = kMarkerUtil | kMarkerTcUtil;
    WriteFile(intf.get(), record);
    EXPECT_EQ(Read(Cache("QP-40_QP4%200012%20345.log")),
              "#PRINTER_INFORMATION\n"
              "MODEL=\"QP-40\"\n"
              "PRINTER_STATUS=\"00001\"\n"
              "PRINTER_MESSAGE=\"00002\"\n"
              "PRINTER_VERSION=\"1.53\"\n"
              "PRINTER_SERIAL_NO=\"QP4%200012%20345\"\n"
              "\n"
              "#MEDIA_INFORMATION\n"
              "MEDIA_SIZE=\"00400\"\n"
              "MEDIA_INITIAL=\"0150\"\n"
              "MEDIA_REMAIN=\"0042\"\n"
              "MEDIA_REMAIN_HALF=\"0085\"\n"
              "\n"
              "#COUNTER_INFORMATION\n"
              "TOTAL_COUNT=\"00000000\"\n"
              "\n");
}

}  // namespace
}  // namespace qp40::status
