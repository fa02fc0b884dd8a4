// The backend in-process: device listing, the job file, the job stream as the
// emulated printer receives it, and what CUPS is told on the way.
#include "Backend.h"
#include "PrinterAccess.h"

#include <cups/backend.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DirectUsb.h"
#include "EmulatedQP40.h"
#include "FakePrinter.h"
#include "HostileEntries.h"
#include "InfoFile.h"
#include "JobAccountFile.h"
#include "JobStreamBuilder.h"
#include "TempRoot.h"

namespace qp40::backend {
namespace {

using access::DeviceUriFor;
using access::FitsInUri;
using access::MarkerLevel;
using access::SameSerial;
using access::SendBytes;
using access::SendHooks;
using access::SendOutcome;
using access::SerialFromUri;
using access::Unescape20;

constexpr const char* kUri = "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345";

// Passes everything to the emulated printer and keeps a copy of what the
// host wrote.
class Tap : public emu::UsbFunction {
  public:
    explicit Tap(std::shared_ptr<emu::EmulatedQP40> printer) : printer_(std::move(printer)) {}
    int OnControl(const emu::ControlSetup& s, unsigned char* d, size_t c) override {
        return printer_->OnControl(s, d, c);
    }
    void OnBulkOut(const unsigned char* data, size_t length) override {
        out.append(reinterpret_cast<const char*>(data), length);
        if (onBulkOut) onBulkOut();
        printer_->OnBulkOut(data, length);
    }
    size_t OnBulkIn(unsigned char* d, size_t c) override { return printer_->OnBulkIn(d, c); }
    bool WantsUnplug() override { return printer_->WantsUnplug(); }

    std::string out;
    std::function<void()> onBulkOut;

  private:
    std::shared_ptr<emu::EmulatedQP40> printer_;
};

std::string ToString(const testing::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A small but complete print as the filter writes it.
std::string OnePrint() {
    testing::PrintRecipe layout;
    layout.mediaCode = 402;  // 6x4in, on the loaded 310 medium
    layout.lines = 1240;
    return ToString(testing::MakePrint(layout));
}

// The host's bytes without its query frames (a header without payload that
// asks for STATUS, INFO or MNT_RD): what is left is the print data.
std::string WithoutQueries(const std::string& out) {
    std::string data;
    size_t at = 0;
    while (at + 32 <= out.size() && out.compare(at, 2, "\x1bP") == 0) {
        const std::string command = out.substr(at + 2, 6);
        const std::string length = out.substr(at + 24, 8);
        const size_t payload = length == "        " ? 0 : std::stoul(length);
        const bool query = payload == 0 && (command == "STATUS" || command == "INFO  " ||
                                             command == "MNT_RD");
        if (!query) data += out.substr(at, 32 + payload);
        at += 32 + payload;
    }
    return data + out.substr(std::min(at, out.size()));
}

class Backend : public test::TempRoot {
  protected:
    void SetUp() override {
        TempRoot::SetUp();
        printer = std::make_shared<emu::EmulatedQP40>();
        tap = std::make_shared<Tap>(printer);
        host.Attach(tap);
        ctx.host = &host;
        ctx.out = &out;
        ctx.err = &err;
        ctx.cancel = &cancel;
        ctx.sleepMs = [this](unsigned ms) {
            sleeps.push_back(ms);
            if (onSleep) onSleep();
        };
        ctx.findAttempts = 3;
        ctx.findIntervalMs = 100;
        ctx.statusPollMs = 100;
        ctx.stallLimitMs = 3000;
    }

    std::string WriteInput(const std::string& data) {
        const std::string path = root_ + "/job.data";
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }

    int Run(std::vector<std::string> args, const char* uri = kUri) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return BackendMain(static_cast<int>(args.size()), argv.data(), uri, ctx);
    }
    int RunJob(const std::string& jobId, const std::string& data, const char* uri = kUri) {
        return Run({uri, jobId, "alice", "photo", "1", "", WriteInput(data)}, uri);
    }
    std::vector<std::string> ErrLines(const std::string& prefix) const {
        std::vector<std::string> lines;
        std::istringstream in(err.str());
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }
    bool Said(const std::string& line) const {
        return err.str().find(line + "\n") != std::string::npos;
    }

    std::shared_ptr<emu::EmulatedQP40> printer;
    std::shared_ptr<Tap> tap;
    emu::DirectUsbHost host;
    std::ostringstream out, err;
    std::atomic<bool> cancel{false};
    std::vector<unsigned> sleeps;
    std::function<void()> onSleep;
    Context ctx;
};

TEST_F(Backend, ListsEveryQp40AsADirectDevice) {
    auto second = std::make_shared<emu::EmulatedQP40>();
    second->SetSerial("SN2");
    host.Attach(second);
    host.Attach(std::make_shared<emu::EmulatedQP40>(), QP40_USB_VENDOR_ID, 0x000B);  // not a QP-40
    EXPECT_EQ(Run({"qelbackend"}), CUPS_BACKEND_OK);
    const std::string id =
        "\"MFG:MORVANE SYSTEMS;MDL:QP-40;CMD:QPL;CLS:PRINTER;DES:MORVANE SYSTEMS QP-40;\"";
    EXPECT_EQ(out.str(),
              "direct qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345 "
              "\"MORVANE SYSTEMS QP-40\" \"MORVANE SYSTEMS QP-40 (QP4 0012 345)\" " +
                  id +
                  " \"\"\n"
                  "direct qelbackend://MORVANE%20SYSTEMS/QP-40?serial=SN2 "
                  "\"MORVANE SYSTEMS QP-40\" \"MORVANE SYSTEMS QP-40 (SN2)\" " +
                  id + " \"\"\n");
}

TEST_F(Backend, ListingSkipsPrintersThatCannotBeAskedAndQuotesTheDeviceId) {
    auto quiet = std::make_shared<emu::EmulatedQP40>();
    quiet->SetAnswerFault(emu::AnswerFault::kNoAnswer);
    host.Attach(quiet);
    auto odd = printer->State();
    odd.deviceId = "MFG:M \"Q\";MDL:QP-40\\x;";
    printer->SetState(odd);
    EXPECT_EQ(Run({"qelbackend"}), CUPS_BACKEND_OK);
    const std::string listing = out.str();
    EXPECT_NE(listing.find(" \"MFG:M \\\"Q\\\";MDL:QP-40\\\\x;\" \"\"\n"), std::string::npos)
        << listing;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 1) << listing;
}

// A printer's texts reach CUPS only inside the backend's own messages: a
// model or firmware with line ends, quotes or control characters never makes
// a STATE:, ATTR: or PPD: line of its own, nor breaks the job file.
TEST_F(Backend, PrinterTextNeverBecomesALineForCups) {
    auto state = printer->State();
    state.deviceId =
        "MFG:MORVANE SYSTEMS;MDL:QP-40\"\nSTATE: +cover-open\rPPD: *DefaultPageSize: A4\x01"
        "\nATTR: marker-levels=0;CMD:QPL;";
    state.firmware = "1.53\"\nSTATE: +media-jam\nPPD: *x: y\\";
    printer->SetState(state);
    ctx.removeJobFile = false;
    ASSERT_EQ(RunJob("44", OnePrint()), CUPS_BACKEND_OK) << err.str();
    EXPECT_TRUE(ErrLines("STATE: +").empty()) << err.str();
    EXPECT_TRUE(ErrLines("PPD:").empty()) << err.str();
    for (const auto& line : ErrLines("ATTR:"))
        EXPECT_EQ(line.rfind("ATTR: marker-colors=", 0), 0u) << line;
    const std::string text = err.str();
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    EXPECT_TRUE(Said("DEBUG: found QP-40 QP4%200012%20345 model "
                     "\"QP-40  STATE: +cover-open PPD: *DefaultPageSize: A4  ATTR: "
                     "marker-levels=0\""))
        << text;

    const std::string job = Read(Cache("Print_44.log"));
    EXPECT_EQ(std::count(job.begin(), job.end(), '\n'), 16) << job;
    EXPECT_NE(job.find("\nMODEL=\"QP-40  STATE: +cover-open PPD: *DefaultPageSize: A4  ATTR: "
                       "marker-levels=0\"\n"),
              std::string::npos)
        << job;
    EXPECT_NE(job.find("\nPRINTER_VERSION=\"1.53  STATE: +media-jam PPD: *x: y \"\n"),
              std::string::npos)
        << job;
}

TEST_F(Backend, JobArrivesUnchangedAfterTheJobFileIsWritten) {
    ctx.removeJobFile = false;
    const std::string job = OnePrint() + OnePrint();
    ASSERT_EQ(RunJob("42", job), CUPS_BACKEND_OK) << err.str();

    // Between the queries, the job byte for byte and nothing of it twice.
    const std::string sent = WithoutQueries(tap->out);
    const size_t at = sent.find(job);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(sent.size(), job.size());
    EXPECT_EQ(printer->PrintCount(), 2u);
    for (const auto& problem : printer->Problems()) ADD_FAILURE() << problem.message;

    status::InfoValues v;
    v.model = "QP-40";
    v.status = 0;
    v.message = 1;
    v.version = "1.53";
    v.serial = "QP4%200012%20345";
    v.mediaSize = "00310";
    v.mediaInitial = "0200";
    v.mediaRemain = "0200";
    v.mediaRemainHalf = "0400";
    EXPECT_EQ(Read(Cache("Print_42.log")), status::ComposeInfoText(v));
    EXPECT_EQ(Mode(Cache("Print_42.log")), 0644u);

    EXPECT_TRUE(
        Said("ATTR: marker-colors=#00FFFF#FF00FF#FFFF00 marker-levels=100 "
             "marker-names=Ribbon marker-types=ink-ribbon"));
    // Two sheets later the closing report shows what is left.
    EXPECT_TRUE(
        Said("ATTR: marker-colors=#00FFFF#FF00FF#FFFF00 marker-levels=99 "
             "marker-names=Ribbon marker-types=ink-ribbon"));
    EXPECT_TRUE(ErrLines("STATE: +").empty());
    EXPECT_TRUE(Said("INFO: Sending data to printer."));
}

TEST_F(Backend, JobFileIsRemovedWhenTheJobIsDone) {
    ASSERT_EQ(RunJob("43", OnePrint()), CUPS_BACKEND_OK);
    EXPECT_FALSE(Exists(Cache("Print_43.log")));
    EXPECT_TRUE(Said("DEBUG: wrote " + Cache("Print_43.log")));
}

// Job ids are predictable: whatever a user planted at the job file's name,
// the backend puts its own file there (the filter trusts only that) and
// never writes through the entry; the job prints.
TEST_F(Backend, HostileEntriesAtTheJobFileNameAreReplaced) {
    ctx.removeJobFile = false;
    const std::string outside = test::MakeOutsideFile(root_);
    status::CheckAndMake_CacheFolder();
    for (test::Hostile kind : test::kAllHostile) {
        SCOPED_TRACE(test::Name(kind));
        test::Plant(kind, Cache("Print_42.log"), outside);
        EXPECT_EQ(test::RunBounded([&] { return std::to_string(RunJob("42", OnePrint())); }),
                  std::to_string(CUPS_BACKEND_OK));
        EXPECT_EQ(Mode(Cache("Print_42.log")), 0644u);
        EXPECT_NE(Read(Cache("Print_42.log")).find("MEDIA_SIZE=\"00310\""), std::string::npos);
        EXPECT_EQ(test::ReadAll(outside), test::kForgedText);
        std::filesystem::remove_all(Cache("Print_42.log"));
    }
}

// Kept prints go to the printer as they are, so they are taken only from
// root's own regular file: a file of someone else's, a link to one of
// root's, or anything a user planted at the name gives nothing (and is
// never read through, nor blocks).
TEST_F(Backend, KeptPrintsAreTakenOnlyFromRootsOwnFile) {
    status::CheckAndMake_CacheFolder();
    const std::vector<access::KeptPrint> kept = {{7, {'a', 'b'}}, {8, {'c'}}};
    const auto taken = [] { return std::to_string(TakeKept("Kept_kiosk").size()); };
    SaveKept("Kept_kiosk", kept);
    EXPECT_EQ(Mode(Cache("Kept_kiosk")), 0600u);
    const auto back = TakeKept("Kept_kiosk");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].until, 8);
    EXPECT_EQ(back[0].bytes, kept[0].bytes);
    EXPECT_FALSE(Exists(Cache("Kept_kiosk")));

    SaveKept("Kept_other", kept);
    ASSERT_EQ(chown(Cache("Kept_other").c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(rename(Cache("Kept_other").c_str(), Cache("Kept_kiosk").c_str()), 0);
    EXPECT_EQ(taken(), "0") << "someone else's";
    SaveKept("Kept_root", kept);
    ASSERT_EQ(symlink(Cache("Kept_root").c_str(), Cache("Kept_kiosk").c_str()), 0);
    EXPECT_EQ(taken(), "0") << "a link to root's";
    EXPECT_TRUE(Exists(Cache("Kept_root")));

    const std::string outside = test::MakeOutsideFile(root_);
    for (test::Hostile kind : test::kAllHostile) {
        SCOPED_TRACE(test::Name(kind));
        test::Plant(kind, Cache("Kept_kiosk"), outside);
        EXPECT_EQ(test::RunBounded(taken), "0");
        EXPECT_EQ(test::ReadAll(outside), test::kForgedText);
        std::filesystem::remove_all(Cache("Kept_kiosk"));
    }
}

TEST_F(Backend, ReadsStandardInputWhenNoFileIsNamed) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string job = OnePrint();
    std::thread writer([&] {
        size_t done = 0;
        while (done < job.size()) {
            const ssize_t n =
                write(fds[1], job.data() + done, std::min<size_t>(7000, job.size() - done));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
    });
    ctx.inputFd = fds[0];
    const int rc = Run({kUri, "44", "alice", "photo", "1", ""});
    writer.join();
    close(fds[0]);
    EXPECT_EQ(rc, CUPS_BACKEND_OK) << err.str();
    EXPECT_NE(tap->out.find(job), std::string::npos);
    EXPECT_EQ(printer->PrintCount(), 1u);
}

TEST_F(Backend, AJobIdThatIsNotANumberNeverFormsAPath) {
    for (const char* id : {"../../x", "12a", "", "99999999999"}) {
        ASSERT_EQ(RunJob(id, OnePrint()), CUPS_BACKEND_OK) << id;
    }
    EXPECT_FALSE(Exists(paths::CacheFolder()));  // nothing was written anywhere
    EXPECT_FALSE(Exists(root_ + "/run/x"));
    EXPECT_EQ(printer->PrintCount(), 4u);
}

TEST_F(Backend, AbsentPrinterSendsTheJobBackForRetry) {
    const char* other = "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=NOT-HERE";
    EXPECT_EQ(RunJob("45", OnePrint(), other), CUPS_BACKEND_RETRY);
    EXPECT_EQ(sleeps, (std::vector<unsigned>{100, 100}));
    EXPECT_TRUE(Said("STATE: +connecting-to-device"));
    EXPECT_TRUE(Said("STATE: +offline-report"));
    EXPECT_TRUE(Said("STATE: -connecting-to-device"));
    EXPECT_FALSE(Exists(Cache("Print_45.log")));
    EXPECT_EQ(printer->PrintCount(), 0u);
}

TEST_F(Backend, PrinterThatTurnsUpWhileWaitingGetsTheJob) {
    host.Remove(host.Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID).at(0));
    onSleep = [this] {
        if (sleeps.size() == 1) host.Attach(tap);
    };
    EXPECT_EQ(RunJob("46", OnePrint()), CUPS_BACKEND_OK) << err.str();
    EXPECT_EQ(printer->PrintCount(), 1u);
    EXPECT_TRUE(Said("STATE: -connecting-to-device"));
    EXPECT_TRUE(Said("STATE: -offline-report"));
}

TEST_F(Backend, BusyInterfaceIsTriedAgain) {
    host.RefuseClaim(true);
    onSleep = [this] { host.RefuseClaim(false); };
    EXPECT_EQ(RunJob("47", OnePrint()), CUPS_BACKEND_OK) << err.str();
    EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(Backend, BadUrisStopTheQueue) {
    for (const char* uri :
         {"usb://MORVANE/QP-40?serial=QP4%200012%20345", "qelbackend://MORVANE%20SYSTEMS/QP-40",
          "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=",
          "qelbackend://MORVANE%20SYSTEMS/QP-50?serial=X", "not a uri"}) {
        EXPECT_EQ(RunJob("48", OnePrint(), uri), CUPS_BACKEND_STOP) << uri;
    }
    EXPECT_EQ(Run({"qelbackend", "48", "alice", "photo", "1", ""}, nullptr), CUPS_BACKEND_STOP);
    EXPECT_TRUE(tap->out.empty());
}

TEST_F(Backend, WrongArgumentCountFails) {
    EXPECT_EQ(Run({"qelbackend", "1", "alice"}), CUPS_BACKEND_FAILED);
    EXPECT_TRUE(tap->out.empty());
}

TEST_F(Backend, UnreadablePrintFileFails) {
    EXPECT_EQ(Run({kUri, "49", "alice", "photo", "1", "", root_ + "/missing"}),
              CUPS_BACKEND_FAILED);
}

// No time limit: the job waits for the person until it is cancelled.
TEST_F(Backend, EmptyRibbonIsReportedAndTheJobWaitsUntilCancelled) {
    printer->SetMedia(310, 200, 0, 0);
    printer->SetStatus(1200);
    onSleep = [this] { cancel = sleeps.size() == 3; };
    EXPECT_EQ(RunJob("50", OnePrint()), CUPS_BACKEND_OK);
    EXPECT_EQ(ErrLines("STATE: +"),
              (std::vector<std::string>{"STATE: +marker-supply-empty-error",
                                        "STATE: +media-empty-error", "STATE: +media-needed"}));
    EXPECT_TRUE(
        Said("ATTR: marker-colors=#00FFFF#FF00FF#FFFF00 marker-levels=0 "
             "marker-names=Ribbon marker-types=ink-ribbon"));
    EXPECT_TRUE(
        Said("INFO: The ribbon has run out. The job waits and goes on when the printer is ready."));
    EXPECT_EQ(sleeps, (std::vector<unsigned>{100, 100, 100}));
    EXPECT_EQ(printer->PrintCount(), 0u);
    EXPECT_EQ(tap->out.find("\x1bP"
                            "CNTRL"),
              std::string::npos);  // no job byte went out
}

TEST_F(Backend, ConditionClearedWhileWaitingIsWithdrawnAndTheJobPrints) {
    printer->SetMedia(310, 200, 0, 0);
    printer->SetStatus(1200);
    onSleep = [this] {
        printer->SetMedia(310, 200, 200, 400);
        printer->SetStatus(0);
    };
    EXPECT_EQ(RunJob("51", OnePrint()), CUPS_BACKEND_OK) << err.str();
    for (const char* r : {"media-empty-error", "media-needed", "marker-supply-empty-error"}) {
        const auto set = err.str().find(std::string("STATE: +") + r + "\n");
        const auto cleared = err.str().rfind(std::string("STATE: -") + r + "\n");
        ASSERT_NE(set, std::string::npos) << r;
        ASSERT_NE(cleared, std::string::npos) << r;
        EXPECT_LT(set, cleared) << r;
    }
    EXPECT_EQ(printer->PrintCount(), 1u);
}

struct ConditionCase {
    int status;
    std::vector<std::string> reasons;
};
void PrintTo(const ConditionCase& c, std::ostream* os) {
    *os << "status " << c.status;
}

class Conditions : public Backend, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(Conditions, AreReportedAsPrinterStateReasons) {
    printer->SetStatus(GetParam().status);
    onSleep = [this] { cancel = true; };
    EXPECT_EQ(RunJob("52", OnePrint()), CUPS_BACKEND_OK);
    EXPECT_EQ(printer->PrintCount(), 0u);
    std::vector<std::string> expected;
    for (const auto& r : GetParam().reasons) expected.push_back("STATE: +" + r);
    EXPECT_EQ(ErrLines("STATE: +"), expected) << GetParam().status;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, Conditions,
    ::testing::Values(ConditionCase{1000, {"cover-open"}},
                      ConditionCase{1100, {"media-empty-error", "media-needed"}},
                      ConditionCase{1300, {"media-jam"}}, ConditionCase{1010, {"other-error"}},
                      ConditionCase{2610, {"other-error"}}, ConditionCase{1234, {"other-error"}}));

TEST_F(Backend, StaleReasonsOfAnEarlierJobAreCleared) {
    ASSERT_EQ(RunJob("53", OnePrint()), CUPS_BACKEND_OK);
    for (const char* r : {"cover-open", "media-empty-error", "media-needed", "media-jam",
                          "marker-supply-empty-error", "other-error", "offline-report"})
        EXPECT_TRUE(Said(std::string("STATE: -") + r)) << r;
}

TEST_F(Backend, BusyPrinterStillGetsTheJob) {
    printer->SetStatus(1);
    EXPECT_EQ(RunJob("54", OnePrint()), CUPS_BACKEND_OK);
    EXPECT_TRUE(Said("INFO: Printing."));
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(Backend, UnplugDuringTheJobGoesBackForRetry) {
    printer->UnplugAfterBulkOutBytes(100000);
    EXPECT_EQ(RunJob("55", OnePrint()), CUPS_BACKEND_RETRY);
    EXPECT_TRUE(Said("STATE: +offline-report"));
}

// The print cut off is dropped by the printer (a soft reset), so the next
// job's queries are answered, not taken for the rest of its image data.
TEST_F(Backend, CancelStopsSendingAtTheNextChunkAndEndsOk) {
    const std::string job = OnePrint();
    tap->onBulkOut = [this] {
        if (tap->out.size() > 300000) cancel = true;
    };
    EXPECT_EQ(RunJob("56", job), CUPS_BACKEND_OK);
    EXPECT_LT(tap->out.size(), job.size());
    EXPECT_EQ(printer->PrintCount(), 0u);

    tap->onBulkOut = nullptr;
    cancel = false;
    ASSERT_EQ(RunJob("57", job), CUPS_BACKEND_OK) << err.str();
    ASSERT_EQ(printer->PrintCount(), 1u);
    EXPECT_TRUE(printer->GetPrint(0).printed);
    EXPECT_TRUE(printer->Problems().empty());
}

// The search for an absent printer, as root sets it for cupsd's backends:
// a number of seconds or nothing changed.
TEST(PrinterSearch, SecondsOrNothing) {
    struct Case {
        const char* text;
        bool taken;
        unsigned attempts, intervalMs;
    };
    const Case cases[] = {{"2", true, 3, 1000},     {"60", true, 61, 1000},  {"3600", true, 3601, 1000},
                          {"0", false, 61, 1000},    {"-1", false, 61, 1000}, {"3601", false, 61, 1000},
                          {"2x", false, 61, 1000},   {"", false, 61, 1000},   {nullptr, false, 61, 1000},
                          {"99999999999999999999", false, 61, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        Context ctx;
        EXPECT_EQ(SetPrinterSearch(c.text, &ctx), c.taken);
        EXPECT_EQ(ctx.findAttempts, c.attempts);
        EXPECT_EQ(ctx.findIntervalMs, c.intervalMs);
    }
}

TEST(DeviceUri, RoundTrip) {
    EXPECT_EQ(DeviceUriFor("AB%2012"), "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=AB%2012");
    EXPECT_EQ(SerialFromUri(DeviceUriFor("AB%2012").c_str()), "AB%2012");
    EXPECT_EQ(SerialFromUri("qelbackend://MORVANE%20SYSTEMS/QP-40?x=1&serial=S1&y=2"), "S1");
    EXPECT_EQ(SerialFromUri(nullptr), std::nullopt);
}

// A bus with one printer served by the scripted fake, for what the emulated
// printer cannot do: a full buffer that makes writes time out.
class FakeHost : public platform::UsbHost {
  public:
    explicit FakeHost(test::FakePrinter* printer) : printer_(printer) {}
    std::vector<platform::UsbDeviceRef> Find(uint16_t, uint16_t) override {
        return {platform::UsbDeviceRef{1, 2, QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID}};
    }
    std::unique_ptr<platform::UsbDevice> Open(const platform::UsbDeviceRef&) override {
        return std::make_unique<Device>(printer_);
    }
    bool WatchHotplug(uint16_t, uint16_t, HotplugCallback) override { return false; }
    void HandleEvents(int) override {}

  private:
    class Interface : public platform::UsbInterface {
      public:
        explicit Interface(test::FakePrinter* p) : p_(p) {}
        int ConfigurationValue() const override { return 1; }
        int InterfaceNumber() const override { return 0; }
        platform::UsbResult GetDeviceId(unsigned char* b, int c, int* l) override {
            return p_->GetDeviceId(b, c, l);
        }
        platform::UsbResult SoftReset() override { return p_->SoftReset(); }
        platform::UsbResult BulkWrite(const unsigned char* d, int n, int* t, unsigned ms) override {
            return p_->BulkWrite(d, n, t, ms);
        }
        platform::UsbResult BulkRead(unsigned char* d, int n, int* t, unsigned ms) override {
            return p_->BulkRead(d, n, t, ms);
        }

      private:
        test::FakePrinter* p_;
    };
    class Device : public platform::UsbDevice {
      public:
        explicit Device(test::FakePrinter* p) : p_(p) {}
        int InterfaceCount() const override { return 1; }
        std::unique_ptr<platform::UsbInterface> OpenInterface(int) override {
            return std::make_unique<Interface>(p_);
        }

      private:
        test::FakePrinter* p_;
    };
    test::FakePrinter* printer_;
};

class FullBuffer : public Backend {
  protected:
    void SetUp() override {
        Backend::SetUp();
        fake.answers = {{"STATUS", "1\r"},
                        {"INFO SERIAL_NUMBER", "QP4 0012 345\r"},
                        {"INFO MQTY", "MQTY0100\r"},
                        {"INFO MQTY_DEFAULT", "MQDF0200\r"},
                        {"MNT_RD COUNTER_LIFE", "CL00000005\r"}};
        fake.deviceId = "MFG:MORVANE SYSTEMS;MDL:QP-40;";
        fake.stallMinLength = 33;
        ctx.host = &fakeHost;
    }
    test::FakePrinter fake;
    FakeHost fakeHost{&fake};
};

TEST_F(FullBuffer, TimedOutWritesAreOfferedAgainAndTheBytesArriveUnchanged) {
    const std::string job = OnePrint();
    fake.stallWrites = 2;  // the printer takes nothing for a while,
    fake.stallAccept = 0;
    ASSERT_EQ(RunJob("60", job), CUPS_BACKEND_OK) << err.str();
    EXPECT_NE(fake.received.find(job), std::string::npos);
    // Nothing sent twice: the rest is query frames (and the job's START frame).
    EXPECT_EQ(fake.received.size(), job.size() + 32 * (fake.queries.size() - 1));
    EXPECT_TRUE(Said("INFO: Printer busy; waiting."));
    fake.received.clear();
    fake.queries.clear();
    fake.stallWrites = 50;  // then only part of each chunk
    fake.stallAccept = 1000;
    ASSERT_EQ(RunJob("61", job), CUPS_BACKEND_OK) << err.str();
    EXPECT_NE(fake.received.find(job), std::string::npos);
    EXPECT_EQ(fake.received.size(), job.size() + 32 * (fake.queries.size() - 1));
    EXPECT_TRUE(
        Said("ATTR: marker-colors=#00FFFF#FF00FF#FFFF00 marker-levels=50 "
             "marker-names=Ribbon marker-types=ink-ribbon"));
}

TEST_F(FullBuffer, APrinterThatTakesNothingForTheStallLimitSendsTheJobBack) {
    fake.stallWrites = 1000;
    fake.stallAccept = 0;
    platform::usbTimeouts().writeMs = 1000;
    EXPECT_EQ(RunJob("62", OnePrint()), CUPS_BACKEND_RETRY);
    EXPECT_EQ(fake.stallWrites, 1000 - 3);  // three one-second time-outs make the limit
}


// Faults at chosen points of a three-print job, on a printer whose prints
// take a second of a clock that moves only while the backend sleeps. Each
// print carries its number in its yellow plane, so the printer's prints
// show which of the job's prints were made, in which order, how often.
class Faults : public Backend {
  protected:
    struct Event {
        long long at;
        std::function<void()> act;
    };

    void SetUp() override {
        Backend::SetUp();
        ctx.findAttempts = 50;  // five seconds of the clock
        ctx.queue = "kiosk";
        printer->SetPrintMs(1000);
        printer->SetClock([this] { return now; });
        ref = host.Find(QP40_USB_VENDOR_ID, QP40_USB_PRODUCT_ID).front();
        onSleep = [this] {
            now += sleeps.back();
            Fire(now);
        };
    }
    void Fire(long long until) {
        while (!events.empty() && events.front().at <= until) {
            now = std::max(now, events.front().at);
            auto act = std::move(events.front().act);
            events.erase(events.begin());
            act();
        }
    }
    std::string Job(int prints, int first = 0) {
        // Made once per number: the planes are big, and sanitizers slow.
        static std::map<int, std::string> made;
        std::string job;
        for (int i = first; i < first + prints; ++i) {
            if (!made.count(i)) {
                testing::PrintRecipe layout;
                layout.mediaCode = 402;
                layout.lines = 1240;
                layout.y = [i](uint32_t, uint32_t) { return uint8_t(100 + i); };
                made[i] = ToString(testing::MakePrint(layout));
            }
            job += made[i];
        }
        return job;
    }
    // The numbers of the prints the printer finished, in order.
    std::vector<long long> Made() {
        std::vector<long long> made;
        for (const auto& p : printer->Prints())
            if (p.printed) made.push_back(p.print.planes[decode::kPlaneY].Sample(0, 0));
        return made;
    }
  public:
    emu::EmulatedQP40& P() { return *printer; }
    void Unplug() {
        printer->Unplug();
        host.Remove(ref);
    }
    void Plug() {
        printer->Replug();
        ref = host.Attach(tap);
    }
    void PowerOff() {
        printer->PowerOff();
        host.Remove(ref);
    }
    void PowerOn() {
        printer->PowerOn();
        ref = host.Attach(tap);
    }
  protected:
    bool AccountKept(const std::string& jobId) { return Exists(Cache("Account_kiosk_" + jobId)); }
    // A matte job (overcoat 1) whose setting frames come before its first
    // print only: the printer keeps them for the prints after it, until it
    // is switched off.
    std::string MatteJob(int prints, int first) {
        constexpr size_t kFrame = 32 + 8, kSettingFrames = 4;
        std::string job = Job(1, first);
        job.replace(kFrame + 32, 8, "00000001");  // the OVERCOAT frame's value
        for (int i = first + 1; i < first + prints; ++i)
            job += Job(1, i).substr(kSettingFrames * kFrame);
        return job;
    }
    // The overcoat of each print the printer finished, in order.
    std::vector<long long> Overcoats() {
        std::vector<long long> overcoats;
        for (const auto& p : printer->Prints())
            if (p.printed) overcoats.push_back(p.print.Setting("OVERCOAT"));
        return overcoats;
    }

    long long now = 0;
    std::vector<Event> events;  // in time order
    platform::UsbDeviceRef ref;
};

struct FaultCase {
    const char* name;
    long long at, clearAt;  // on the clock; prints end at 1000, 2000, 3000, 4000
    void (*raise)(Faults&);
    void (*clear)(Faults&);
    const char* reason;  // what CUPS is told while it lasts
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultTable : public Faults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTable, EveryPrintIsMadeOnceAndCupsIsToldWhileItLasts) {
    const FaultCase& c = GetParam();
    long long shownAt = -1;
    events = {{c.at, [&] { c.raise(*this); }}, {c.clearAt, [&] { c.clear(*this); }}};
    Fire(0);
    onSleep = [&] {
        now += sleeps.back();
        if (shownAt < 0 && Said(std::string("STATE: +") + c.reason)) shownAt = now;
        Fire(now);
    };
    // Four prints: the job goes on until its last is handed over at 2000.
    ASSERT_EQ(RunJob("70", Job(4)), CUPS_BACKEND_OK) << err.str();
    Fire(c.clearAt);
    now += 10000;
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102, 103})) << err.str();
    for (const auto& problem : printer->Problems()) ADD_FAILURE() << problem.message;
    // Shown at the first status poll after it arose, while the job was on.
    if (c.at < 2000) {
        ASSERT_GE(shownAt, 0) << err.str();
        EXPECT_LE(shownAt - c.at, 2 * 100);
        EXPECT_TRUE(Said(std::string("STATE: -") + c.reason));
    }
    EXPECT_FALSE(AccountKept("70"));
}

const auto kLoad = [](Faults& f) { f.P().LoadMedia(310, 200, 200, 400); };
INSTANTIATE_TEST_SUITE_P(
    Points, FaultTable,
    ::testing::Values(
        FaultCase{"RibbonEndBeforeTheFirstPrint", 0, 800,
                  [](Faults& f) { f.P().Raise(emu::Condition::kRibbonEnd); }, kLoad,
                  "marker-supply-empty-error"},
        FaultCase{"CoverOpenBetweenPrints", 1000, 3000,
                  [](Faults& f) { f.P().Raise(emu::Condition::kCoverOpen); },
                  [](Faults& f) { f.P().Clear(emu::Condition::kCoverOpen); }, "cover-open"},
        FaultCase{"PaperEndDuringAPrint", 1500, 2500,
                  [](Faults& f) { f.P().Raise(emu::Condition::kPaperEnd); }, kLoad,
                  "media-empty-error"},
        FaultCase{"JamDuringAPrint", 1500, 11 * 60 * 1000,  // past any old time limit
                  [](Faults& f) { f.P().Raise(emu::Condition::kJam); },
                  [](Faults& f) { f.P().Clear(emu::Condition::kJam); }, "media-jam"},
        FaultCase{"UnplugDuringAPrint", 1500, 2500, [](Faults& f) { f.Unplug(); },
                  [](Faults& f) { f.Plug(); }, "offline-report"},
        FaultCase{"PowerCycleDuringAPrint", 1500, 2500, [](Faults& f) { f.PowerOff(); },
                  [](Faults& f) { f.PowerOn(); }, "offline-report"},
        FaultCase{"PowerCycleBetweenPrints", 1000, 1200, [](Faults& f) { f.PowerOff(); },
                  [](Faults& f) { f.PowerOn(); }, "offline-report"},
        FaultCase{"RibbonEndDuringTheLastPrint", 3500, 5000,
                  [](Faults& f) { f.P().Raise(emu::Condition::kRibbonEnd); }, kLoad,
                  "marker-supply-empty-error"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A job ends when its last prints are in the printer and leaves their
// bytes to the next job; a job of one print that follows at once ends with
// its print waiting behind the last of them, and leaves both. A power cut loses
// what the printer holds; the job after finds the idle printer's counter
// short and sends the lost ones again, once each and with their own job's
// settings (the printer lost its own), before its own print. A print the
// counter shows finished is never sent again.
struct PowerCutCase {
    const char* name;
    long long at;  // 102 prints from 2000 to 3000, 103 from 3000 to 4000
    std::vector<long long> madeBefore;
};
void PrintTo(const PowerCutCase& c, std::ostream* os) {
    *os << c.name;
}
class PowerCutAfterTheJobsEnded : public Faults, public ::testing::WithParamInterface<PowerCutCase> {};

TEST_P(PowerCutAfterTheJobsEnded, TheNextJobMakesTheLostPrintsOnce) {
    const PowerCutCase& c = GetParam();
    ASSERT_EQ(RunJob("71", MatteJob(3, 0)), CUPS_BACKEND_OK) << err.str();
    ASSERT_EQ(RunJob("72", Job(1, 3)), CUPS_BACKEND_OK) << err.str();
    EXPECT_LE(now, 2500);
    EXPECT_EQ(Mode(Cache("Kept_kiosk")), 0600u);
    now = c.at;
    PowerOff();
    PowerOn();
    now = 10000;
    EXPECT_EQ(Made(), c.madeBefore);
    ASSERT_EQ(RunJob("73", Job(1, 4)), CUPS_BACKEND_OK) << err.str();
    now += 10000;
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102, 103, 104})) << err.str();
    EXPECT_EQ(Overcoats(), (std::vector<long long>{1, 1, 1, 0, 0})) << err.str();
    for (const auto& problem : printer->Problems()) ADD_FAILURE() << problem.message;
}

INSTANTIATE_TEST_SUITE_P(
    Points, PowerCutAfterTheJobsEnded,
    ::testing::Values(PowerCutCase{"DuringTheLastPrintsOfBoth", 2500, {100, 101}},
                      PowerCutCase{"DuringTheLastJobsPrint", 3500, {100, 101, 102}},
                      PowerCutCase{"AfterThemAll", 4500, {100, 101, 102, 103}}),
    [](const ::testing::TestParamInfo<PowerCutCase>& info) { return info.param.name; });

// The next job goes back to CUPS before it could send the lost print
// again: the kept print goes with it to the next attempt.
TEST_F(Faults, KeptPrintsOutliveTheNextJobsRetry) {
    ctx.findAttempts = 3;
    ASSERT_EQ(RunJob("75", Job(3)), CUPS_BACKEND_OK) << err.str();
    events = {{2500, [this] { PowerOff(); }}};
    ASSERT_EQ(RunJob("76", Job(2, 3)), CUPS_BACKEND_RETRY) << err.str();
    EXPECT_TRUE(Exists(Cache("Kept_kiosk")));
    PowerOn();
    now = 10000;
    ASSERT_EQ(RunJob("76", Job(2, 3)), CUPS_BACKEND_OK) << err.str();
    now += 10000;
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102, 103, 104})) << err.str();
}

// What the fault campaign saw as a job with one picture twice and another
// missing: the cover opens while the second print is on its way, so the
// printer refuses it and finishes the first once the cover is shut. The
// third print must not go out before the second is found lost, or its rise
// of the counter is taken for the second's.
TEST_F(Faults, APrintRefusedAtAConditionIsSentAgainAndNoLaterPrintCountsForIt) {
    const size_t firstPrint = Job(1).size();
    bool opened = false;
    tap->onBulkOut = [&] {
        if (opened || tap->out.size() <= firstPrint + 4096) return;
        opened = true;
        P().Raise(emu::Condition::kCoverOpen);
        events = {{now + 300, [this] { P().Clear(emu::Condition::kCoverOpen); }}};
    };
    ASSERT_EQ(RunJob("86", Job(3)), CUPS_BACKEND_OK) << err.str();
    now += 10000;
    ASSERT_TRUE(opened);
    const auto prints = printer->Prints();
    const auto refused = [](const auto& p) { return !p.printed && !p.held && !p.lost; };
    EXPECT_EQ(std::count_if(prints.begin(), prints.end(), refused), 1) << "none refused: no test";
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102})) << err.str();
}

// A printer switched off and on while the job waits for its cover comes
// back as a new device: the job finds it again instead of asking the old
// handle forever (the campaign saw such a job wait until it was cancelled).
TEST_F(Faults, APowerCycleWhileTheJobWaitsBeforeItsFirstPrintFindsThePrinterAgain) {
    P().Raise(emu::Condition::kCoverOpen);
    events = {{1500, [this] { PowerOff(); }},
              {2500, [this] { PowerOn(); }},
              {3500, [this] { P().Clear(emu::Condition::kCoverOpen); }}};
    ASSERT_EQ(RunJob("88", Job(2)), CUPS_BACKEND_OK) << err.str();
    now += 10000;
    EXPECT_TRUE(Said("STATE: +offline-report"));
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101})) << err.str();
}

// What the fault campaign saw as a print made twice and one never: the cover
// was opened and closed within the first print's transfer, so the printer
// refused it and no status answer showed why. Idle with it unconfirmed, the
// printer gets nothing more until a second poll finds it lost: a print sent
// meanwhile would be finished first and its rise of the counter taken for
// the refused one.
TEST_F(Faults, AFirstPrintRefusedUnseenIsNotTakenForTheOneAfter) {
    bool opened = false, closed = false;
    tap->onBulkOut = [&] {
        if (!opened && tap->out.size() > 4096) {
            opened = true;
            P().Raise(emu::Condition::kCoverOpen);
        } else if (opened && !closed && tap->out.size() >= 32 &&
                   tap->out.compare(tap->out.size() - 32, 8, "\x1bPSTATUS") == 0) {
            closed = true;  // before the printer answers the query
            P().Clear(emu::Condition::kCoverOpen);
        }
    };
    ASSERT_EQ(RunJob("87", Job(2)), CUPS_BACKEND_OK) << err.str();
    now += 10000;
    ASSERT_TRUE(closed);
    EXPECT_FALSE(Said("STATE: +cover-open")) << "the condition was seen: no test";
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101})) << err.str();
}

// What the fault campaign saw as a job one picture short: the job ended with
// its last print under way, the next job's first print followed it, and a
// power cut lost both. The next job sends the lost print of the job before
// again, then its own, each once, and does not take the counter's rises for
// the wrong ones.
TEST_F(Faults, PowerCutDuringTheLastPrintWhileTheNextJobIsOnMakesBothOnce) {
    events = {{2500, [this] { PowerOff(); }}, {2700, [this] { PowerOn(); }}};
    ASSERT_EQ(RunJob("84", Job(3)), CUPS_BACKEND_OK) << err.str();
    EXPECT_LE(now, 2500);
    ASSERT_EQ(RunJob("85", Job(2, 3)), CUPS_BACKEND_OK) << err.str();
    Fire(2700);
    now += 20000;
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102, 103, 104})) << err.str();
    const auto prints = printer->Prints();
    EXPECT_EQ(std::count_if(prints.begin(), prints.end(), [](const auto& p) { return p.lost; }), 2)
        << err.str();
}

// A job that ends, or is cancelled, with its print in the printer behind
// the last one of the job before. The next job must wait for room for both:
// told of one (as once), it handed the printer a print it had no room for
// (refused, buffer full), took a later rise of the counter for it and never
// sent it again.
struct BehindCase {
    const char* name;
    int prints;      // of the job in the middle; its second is cancelled
    bool cancelled;  // while it waits for room
    std::vector<long long> made;
};
void PrintTo(const BehindCase& c, std::ostream* os) {
    *os << c.name;
}
class BehindAnEarlierPrint : public Faults, public ::testing::WithParamInterface<BehindCase> {};

TEST_P(BehindAnEarlierPrint, TheNextJobWaitsForRoomForBoth) {
    const BehindCase& c = GetParam();
    ASSERT_EQ(RunJob("87", Job(3)), CUPS_BACKEND_OK) << err.str();
    if (c.cancelled) events = {{now + 100, [this] { cancel = true; }}};
    ASSERT_EQ(RunJob("88", Job(c.prints, 3)), CUPS_BACKEND_OK) << err.str();
    ASSERT_EQ(cancel.load(), c.cancelled);
    cancel = false;
    ASSERT_EQ(RunJob("89", Job(2, 3 + c.prints)), CUPS_BACKEND_OK) << err.str();
    now += 10000;
    EXPECT_EQ(Made(), c.made) << err.str();
    for (const auto& p : printer->Prints()) EXPECT_TRUE(p.printed) << p.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Points, BehindAnEarlierPrint,
    ::testing::Values(BehindCase{"Ends", 1, false, {100, 101, 102, 103, 104, 105}},
                      BehindCase{"IsCancelled", 2, true, {100, 101, 102, 103, 105, 106}}),
    [](const ::testing::TestParamInfo<BehindCase>& info) { return info.param.name; });

// What the fault campaign saw as a job that made none of its prints: it is
// unplugged in the middle of the job's first print (lost half sent) while
// the job before's last print is printing, which the printer finishes while
// it is away. Found again and idle, the rise of the counter is that print's:
// taken for the lost one, that one was never sent again.
TEST_F(Faults, UnplugDuringTheFirstPrintBehindTheJobBeforesLeavesNoPrintOut) {
    ASSERT_EQ(RunJob("90", Job(3)), CUPS_BACKEND_OK) << err.str();
    P().UnplugAfterBulkOutBytes(100000);
    events = {{now + 1500, [this] { Plug(); }}};
    ASSERT_EQ(RunJob("91", Job(1, 3)), CUPS_BACKEND_OK) << err.str();
    ASSERT_TRUE(Said("STATE: +offline-report")) << err.str();
    Fire(now + 1500);
    now += 10000;
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102, 103})) << err.str();
}

// The next job's first print reaches the printer while the last one of the
// job before is printing, and the next job does not take that print's rise
// of the counter for its own: a power cut during its first print loses
// nothing.
TEST_F(Faults, BackToBackJobsKeepThePrinterBusyAndTellWhosePrintIsWhose) {
    ASSERT_EQ(RunJob("80", Job(3)), CUPS_BACKEND_OK) << err.str();
    ASSERT_EQ(RunJob("81", Job(2, 3)), CUPS_BACKEND_OK) << err.str();
    now += 10000;
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102, 103, 104}));
    EXPECT_EQ(printer->IdleMsBetweenPrints(), 0);

    // Job 82's prints end 1, 2 and 3 s after the round starts, 83's first
    // print is under way from 3 s on and its last goes once that is done.
    const long long round = now;
    events = {{round + 3500, [this] { PowerOff(); }}, {round + 4000, [this] { PowerOn(); }}};
    ASSERT_EQ(RunJob("82", Job(3)), CUPS_BACKEND_OK) << err.str();
    ASSERT_EQ(RunJob("83", Job(3, 3)), CUPS_BACKEND_OK) << err.str();
    Fire(round + 4000);
    now += 20000;
    EXPECT_EQ(Made(),
              (std::vector<long long>{100, 101, 102, 103, 104, 100, 101, 102, 103, 104, 105}))
        << err.str();
}

// With no job behind it, a job stays until its prints are finished: a power
// cut during its last print is dealt with within the job, and nothing is
// left for a later one. Once a job comes behind it, it ends with its last
// prints in the printer and leaves them to that job.
TEST_F(Faults, WithNoJobBehindItAJobStaysUntilItsPrintsAreMade) {
    bool behind = false;
    ctx.nextJobWaiting = [&] { return behind; };
    events = {{2500, [this] { PowerOff(); }}, {2700, [this] { PowerOn(); }}};
    ASSERT_EQ(RunJob("94", Job(3)), CUPS_BACKEND_OK) << err.str();
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102})) << err.str();
    EXPECT_FALSE(Exists(Cache("Kept_kiosk")));

    const long long start = now;
    events = {{start + 1500, [&] { behind = true; }}};
    ASSERT_EQ(RunJob("95", Job(3, 3)), CUPS_BACKEND_OK) << err.str();
    EXPECT_LT(now - start, 3000);  // before its last print is finished
    EXPECT_TRUE(Exists(Cache("Kept_kiosk")));
}

// A condition that arises while the filter is still making the next print
// is told at once: the printer is asked while the stream waits, not only
// once the print is ready (the filter may take seconds for a photo).
TEST_F(Faults, AConditionWhileTheNextPrintIsMadeIsToldBeforeItComes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string first = Job(1, 0), second = Job(1, 1);
    // The third query after the first print's data (the loop's status and
    // counter come first, then the reader's wait) finds the cover open.
    size_t lastSize = 0, queriesAfterPrint = 0;
    bool printSent = false;
    std::atomic<bool> opened{false};
    tap->onBulkOut = [&] {
        const size_t length = tap->out.size() - lastSize;
        lastSize = tap->out.size();
        if (length >= 128) {
            printSent = true;
            return;
        }
        if (printSent && ++queriesAfterPrint == 3) {
            P().Raise(emu::Condition::kCoverOpen);
            events = {{now + 300, [this] { P().Clear(emu::Condition::kCoverOpen); }}};
            opened = true;
        }
    };
    bool openedBeforeSecond = false;
    std::thread filter([&] {
        const auto writeAll = [&](const std::string& bytes) {
            for (size_t done = 0; done < bytes.size();) {
                const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
        };
        writeAll(first);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!opened && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        openedBeforeSecond = opened;
        writeAll(second);
        close(fds[1]);
    });
    ctx.inputFd = fds[0];
    const int rc = Run({kUri, "96", "alice", "photo", "1", ""});
    filter.join();
    close(fds[0]);
    ASSERT_EQ(rc, CUPS_BACKEND_OK) << err.str();
    EXPECT_TRUE(openedBeforeSecond) << "not asked while the stream waited";
    EXPECT_TRUE(Said("STATE: +cover-open")) << err.str();
    now += 10000;
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101})) << err.str();
}

// A printer away for longer than the search: the job goes back to CUPS with
// its account, and the next attempt makes only the prints not yet made,
// including the ones the printer finished while it was away.
TEST_F(Faults, RetryAfterALongUnplugSkipsThePrintsAlreadyMade) {
    ctx.findAttempts = 3;
    events = {{1500, [this] { Unplug(); }}};
    ASSERT_EQ(RunJob("72", Job(4)), CUPS_BACKEND_RETRY) << err.str();
    EXPECT_TRUE(AccountKept("72"));
    EXPECT_TRUE(Said("STATE: +offline-report"));
    now = 20000;  // the two prints it held are finished meanwhile
    Plug();
    err.str("");
    ASSERT_EQ(RunJob("72", Job(4)), CUPS_BACKEND_OK) << err.str();
    now += 10000;
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102, 103})) << err.str();
    EXPECT_TRUE(Said("INFO: 3 print(s) of this job were already made; they are skipped."))
        << err.str();
    EXPECT_FALSE(AccountKept("72"));
}

// A job cancelled while it looks for its unplugged printer ends as
// cancelled: no retry, no account left behind (the campaign saw one go back
// to CUPS as if the printer had stayed away).
TEST_F(Faults, CancelWhileThePrinterIsAwayEndsTheJobAndItsAccount) {
    events = {{1500, [this] { Unplug(); }}, {2000, [this] { cancel = true; }}};
    ASSERT_EQ(RunJob("74", Job(3)), CUPS_BACKEND_OK) << err.str();
    EXPECT_FALSE(AccountKept("74"));
}

// A cancel stops the sending between prints: the prints in the printer are
// finished whole, nothing is cut off half-sent, and the account is gone.
TEST_F(Faults, CancelStopsBetweenPrintsAndLeavesNoHalfPrint) {
    events = {{1500, [this] { cancel = true; }}};
    ASSERT_EQ(RunJob("73", Job(5)), CUPS_BACKEND_OK) << err.str();
    now += 10000;
    EXPECT_EQ(Made(), (std::vector<long long>{100, 101, 102}));
    EXPECT_EQ(printer->PrintCount(), 3u);
    EXPECT_TRUE(printer->Problems().empty());
    EXPECT_FALSE(AccountKept("73"));
}

}  // namespace
}  // namespace qp40::backend
