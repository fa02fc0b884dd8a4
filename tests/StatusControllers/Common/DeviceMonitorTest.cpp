// The device monitor with emulated QP-40s on the in-process bus: attach,
// learning, queue creation, markers, removal and shutdown. Turns are a few
// milliseconds long; the waits below only bound how long a failure takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DeviceMonitor.h"
#include "SharedFolder.h"
#include "DirectUsb.h"
#include "EmulatedQP40.h"
#include "InfoFile.h"
#include "TempRoot.h"

namespace qp40::status {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

// Polls done every 2 ms for up to 20 s. It returns false on timeout, so the callers' ASSERTs fail
// instead of hanging.
bool WaitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Shared ownership lets a test keep the same emulated printer to attach, query, fault and
// re-attach while the bus also holds it.
std::shared_ptr<emu::EmulatedQP40> Printer(const std::string& serial, long long counter = 0) {
    emu::PrinterState state;
    state.serial = serial;
    state.lifetimeCounter = counter;
    return std::make_shared<emu::EmulatedQP40>(state);
}

size_t CountOf(const std::vector<std::string>& items, const std::string& item) {
    return static_cast<size_t>(std::count(items.begin(), items.end(), item));
}

// Stands in for lpadmin: the queue it is asked for appears on the server.
std::string ArgAfter(const std::vector<std::string>& argv, const std::string& flag) {
    // Returns the argument that follows flag, or an empty string when the flag is missing or is
    // the last argument.
    auto it = std::find(argv.begin(), argv.end(), flag);
    return it != argv.end() && it + 1 != argv.end() ? *(it + 1) : std::string();
}

// The test's bus seen through a counter of device opens: one open is one
// contact of the daemon with the printer.
class CountingHost : public platform::UsbHost {
  public:
    explicit CountingHost(platform::UsbHost& inner) : inner_(inner) {}
    std::vector<platform::UsbDeviceRef> Find(uint16_t vendorId, uint16_t productId) override {
        return inner_.Find(vendorId, productId);
    }
    std::unique_ptr<platform::UsbDevice> Open(const platform::UsbDeviceRef& device) override {
        // Counted before delegating, so an open the inner host refuses still counts as a contact.
        ++opens;
        return inner_.Open(device);
    }
    bool WatchHotplug(uint16_t vendorId, uint16_t productId, HotplugCallback callback) override {
        return inner_.WatchHotplug(vendorId, productId, std::move(callback));
    }
    void HandleEvents(int timeoutMs) override { inner_.HandleEvents(timeoutMs); }
    // Atomic because the monitor's threads open devices while the test reads the count.
    std::atomic<int> opens{0};

  private:
    // A reference, so the wrapped host must outlive this wrapper. The fixture declares host just
    // before counting, so host is built first and destroyed last.
    platform::UsbHost& inner_;
};

class DeviceMonitorTest : public test::TempRoot {
  protected:
    void SetUp() override {
        TempRoot::SetUp();
        CheckAndMake_CacheFolder();
        // The fake lpadmin adds an entry built from the -p, -D and -v arguments to the in-memory
        // destinations. Later listings by the monitor then see the queue as created.
        runner.OnRun([this](const std::vector<std::string>& argv) {
            destinations.Add(
                {ArgAfter(argv, "-p"), ArgAfter(argv, "-D"), ArgAfter(argv, "-v"), true});
            return 0;
        });
        // The monitor lists queues through destinations and runs lpadmin through runner, so no
        // real print server is involved.
        queues.destinations = &destinations;
        queues.runner = &runner;
        queues.lpadmin = "/usr/sbin/lpadmin";
        queues.ppdModel = "morvane/QP-40.gz";
        // Turns and serial retries of 5 ms keep each test within a fraction of a second.
        settings.turn = std::chrono::milliseconds(5);
        settings.serialRetry = std::chrono::milliseconds(5);
        // The log callback can run on the monitor's threads, so lines are appended under logMutex.
        // Log copies them out under the same lock.
        settings.log = [this](const char* line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        };
    }
    void TearDown() override {
        // The monitor is destroyed before TempRoot's teardown, so it does not outlive the folder
        // its files go to.
        monitor.reset();
        TempRoot::TearDown();
    }
    void StartMonitor() {
        // Uses the counting wrapper so tests can compare opens. HandleEvents(0) then handles
        // pending events once, with a zero timeout.
        monitor = std::make_unique<DeviceMonitor>(&counting, queues, settings);
        ASSERT_TRUE(monitor->Start());
        monitor->HandleEvents(0);
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(logMutex);
        return log;
    }
    std::string InfoFile(const std::string& escapedSerial) {
        return Read(Cache("QP-40_" + escapedSerial + ".log"));
    }
    bool LiveFileWritten(const std::string& escapedSerial) {
        return InfoFile(escapedSerial).find("MODEL=\"QP-40\"") != std::string::npos;
    }

    // Leaves a marker nobody holds and waits until a turn has scanned and
    // removed it; waiting twice puts a whole turn between the two waits.
    void WaitForTurn(const std::string& escapedSerial) {
        const std::string stale = Cache("QP-40_" + escapedSerial + "_UTIL");
        Touch(stale);
        // Fails the test if no turn removes the marker within WaitUntil's 20 s.
        ASSERT_TRUE(WaitUntil([&] { return !Exists(stale); }));
    }

    // Declared before counting, which wraps it by reference.
    emu::DirectUsbHost host;
    CountingHost counting{host};
    platform::MemoryDestinations destinations;
    platform::RecordingRunner runner;
    QueueServices queues;
    MonitorSettings settings;
    std::mutex logMutex;
    std::vector<std::string> log;
    std::unique_ptr<DeviceMonitor> monitor;
};

constexpr char kSerial[] = "QP4 0012 345";
// kSerial with each space written as %20. This is the form used in file names, log lines and the
// device URI.
constexpr char kEscaped[] = "QP4%200012%20345";

TEST_F(DeviceMonitorTest, PrinterLifeFromAttachToRemoval) {
    auto printer = Printer(kSerial, 1234);
    const auto ref = host.Attach(printer);  // before the monitor starts
    StartMonitor();
    // A printer attached before Start is already listed, under its bus reference's key.
    EXPECT_EQ(monitor->Devices(), std::vector<std::string>{ref.Key()});

    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten(kEscaped); }));
    const std::string live = InfoFile(kEscaped);
    EXPECT_THAT(live, HasSubstr("PRINTER_SERIAL_NO=\"QP4%200012%20345\""));
    EXPECT_THAT(live, HasSubstr("PRINTER_STATUS=\"00000\""));
    // TOTAL_COUNT stays empty until a _TC_UTIL marker asks for it below.
    EXPECT_THAT(live, HasSubstr("TOTAL_COUNT=\"\""));
    // Settling the printer ran lpadmin exactly once, with the plain queue name.
    ASSERT_EQ(runner.Calls().size(), 1u);
    EXPECT_EQ(ArgAfter(runner.Calls()[0], "-p"), "MORVANE_SYSTEMS_QP_40");
    EXPECT_EQ(ArgAfter(runner.Calls()[0], "-v"),
              "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345");
    // The only log lines are the escaped serial line, possibly repeated.
    EXPECT_THAT(Log(), Each(std::string("serial QP4%200012%20345\n")));

    // A fresh total count: the one-shot marker is consumed, the window's kept.
    platform::HeldMarker window;
    // Holding the _UTIL marker keeps the window open, so turns keep contacting the printer.
    ASSERT_TRUE(window.Acquire(platform::OpenSharedFolder(false).get(),
                               std::string("QP-40_") + kEscaped + "_UTIL"));
    // The one-shot _TC_UTIL marker asks for the lifetime counter. The printer was built with 1234,
    // which appears as 00001234.
    Touch(Cache(std::string("QP-40_") + kEscaped + "_TC_UTIL"));
    ASSERT_TRUE(WaitUntil([&] {
        return !Exists(Cache(std::string("QP-40_") + kEscaped + "_TC_UTIL")) &&
               InfoFile(kEscaped).find("TOTAL_COUNT=\"00001234\"") != std::string::npos;
    }));
    // While the window's marker stays, contacts go on.
    const size_t statusQueries = CountOf(printer->Queries(), "STATUS");
    // A new STATUS query proves contacts continue while the held marker remains.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(printer->Queries(), "STATUS") > statusQueries; }));
    EXPECT_TRUE(Exists(Cache(std::string("QP-40_") + kEscaped + "_UTIL")));
    // Contacts do not repeat the queue step.
    EXPECT_EQ(runner.Calls().size(), 1u);

    host.Remove(ref);
    monitor->HandleEvents(0);  // returns once the thread has ended
    EXPECT_TRUE(monitor->Devices().empty());
    const std::string offline = InfoFile(kEscaped);
    // The offline form: status 99999, message 00006 and an empty model.
    EXPECT_THAT(offline, HasSubstr("PRINTER_STATUS=\"99999\""));
    EXPECT_THAT(offline, HasSubstr("PRINTER_MESSAGE=\"00006\""));
    EXPECT_THAT(offline, HasSubstr("MODEL=\"\""));
}

TEST_F(DeviceMonitorTest, TwoPrintersGetPlainAndNumberedQueuesAndLeaveApart) {
    const auto first = host.Attach(Printer("QP4 0000 001"));
    StartMonitor();
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten("QP4%200000%20001"); }));
    const auto second = host.Attach(Printer("QP4 0000 002"));
    // A printer attached after Start is seen only once events are handled.
    monitor->HandleEvents(0);
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten("QP4%200000%20002"); }));

    const auto calls = runner.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(ArgAfter(calls[0], "-p"), "MORVANE_SYSTEMS_QP_40");
    EXPECT_EQ(ArgAfter(calls[0], "-v"), std::string(kQueueUriPrefix) + "QP4%200000%20001");
    // The second printer gets the _2 queue name, a description ending in " 2", and its own serial
    // in the URI.
    EXPECT_EQ(ArgAfter(calls[1], "-p"), "MORVANE_SYSTEMS_QP_40_2");
    EXPECT_EQ(ArgAfter(calls[1], "-D"), "MORVANE SYSTEMS QP-40 2");
    EXPECT_EQ(ArgAfter(calls[1], "-v"), std::string(kQueueUriPrefix) + "QP4%200000%20002");

    host.Remove(first);
    monitor->HandleEvents(0);
    // Removing the first printer leaves only the second listed, with its live file untouched.
    EXPECT_EQ(monitor->Devices(), std::vector<std::string>{second.Key()});
    EXPECT_THAT(InfoFile("QP4%200000%20001"), HasSubstr("PRINTER_STATUS=\"99999\""));
    EXPECT_TRUE(LiveFileWritten("QP4%200000%20002"));
}

// One printer's lpadmin hangs (a slow print server) while the other printer
// waits for its queue step. Unplugging the waiting one is handled at once,
// offline file and all, not after the other's lpadmin.
TEST_F(DeviceMonitorTest, RemovalIsPromptWhileAnotherPrintersLpadminIsSlow) {
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    runner.OnRun([&](const std::vector<std::string>& argv) {
        std::unique_lock lock(gate);
        opened.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        destinations.Add({ArgAfter(argv, "-p"), ArgAfter(argv, "-D"), ArgAfter(argv, "-v"), true});
        return 0;
    });
    const auto first = host.Attach(Printer("QP4 0000 001"));
    const auto second = host.Attach(Printer("QP4 0000 002"));
    StartMonitor();
    // The first lpadmin run is now blocked on the gate.
    ASSERT_TRUE(WaitUntil([&] { return runner.Calls().size() == 1; }));
    // Which printer reaches lpadmin first is not fixed, so the slow one is read from the first
    // call's -v.
    const bool firstIsSlow = ArgAfter(runner.Calls()[0], "-v").ends_with("001");
    const std::string waiting = firstIsSlow ? "QP4%200000%20002" : "QP4%200000%20001";
    // The waiting printer has been contacted and is at its queue step.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(Log(), "serial " + waiting + "\n") >= 1; }));
    // The pause gives the waiting printer time to reach its queue step.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    host.Remove(firstIsSlow ? second : first);
    // HandleEvents runs on another thread, so the test can still open the gate if removal blocks;
    // it waits at most 5 s.
    auto removal = std::async(std::launch::async, [&] { monitor->HandleEvents(0); });
    const auto handled = removal.wait_for(std::chrono::seconds(5));
    {
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    removal.wait();
    // The slow lpadmin must be over before the gate it waits on goes.
    monitor.reset();
    EXPECT_EQ(handled, std::future_status::ready);
    EXPECT_THAT(InfoFile(waiting), HasSubstr("PRINTER_STATUS=\"99999\""));
    // Only the slow printer ran lpadmin. The removed one never got its queue.
    EXPECT_EQ(runner.Calls().size(), 1u);
}

TEST_F(DeviceMonitorTest, ReattachedPrinterFindsItsQueue) {
    auto printer = Printer(kSerial);
    auto ref = host.Attach(printer);
    StartMonitor();
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten(kEscaped); }));
    host.Remove(ref);
    monitor->HandleEvents(0);
    ASSERT_THAT(InfoFile(kEscaped), HasSubstr("99999"));

    // Replug readies the same emulated printer for a second attach.
    printer->Replug();
    ref = host.Attach(printer);
    monitor->HandleEvents(0);
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten(kEscaped); }));
    // The returning printer finds its existing queue, so there is still only one lpadmin call.
    EXPECT_EQ(runner.Calls().size(), 1u);
}

TEST_F(DeviceMonitorTest, SerialFailingTwiceIsAskedAgainAtNextContact) {
    auto printer = Printer(kSerial);
    // Three unanswered asks. The two asks of the first contact fail, then the first ask of the
    // next contact fails and its second succeeds, which makes four asks.
    printer->SetAnswerFault(emu::AnswerFault::kNoAnswer, 3, "SERIAL_NUMBER");
    host.Attach(printer);
    StartMonitor();
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten(kEscaped); }));
    EXPECT_GE(CountOf(printer->Queries(), "INFO SERIAL_NUMBER"), 4u);
    // Only the serial line is logged, never a line for a failed ask.
    EXPECT_THAT(Log(), Each(std::string("serial QP4%200012%20345\n")));
}

// A settled printer (serial, model and queue known) with no window open is
// left alone: turns go on scanning the markers, the printer is not opened.
TEST_F(DeviceMonitorTest, SettledPrinterWithoutMarkersIsNotContacted) {
    auto printer = Printer(kSerial);
    host.Attach(printer);
    StartMonitor();
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten(kEscaped); }));
    // One full turn first, so the settling contact is behind the baseline taken next.
    WaitForTurn(kEscaped);
    const auto queries = printer->Queries();
    const int opens = counting.opens;
    // Five more turns with no marker held must not open the printer again.
    for (int turn = 0; turn < 5; ++turn) WaitForTurn(kEscaped);
    EXPECT_EQ(counting.opens, opens);
    // The single open was the first contact, and it made one STATUS query.
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(printer->Queries(), queries);
    EXPECT_EQ(CountOf(queries, "STATUS"), 1u);
}

// A serial that does not answer the first time is asked again in the same
// contact, a pause later: the printer is settled by its first contact.
TEST_F(DeviceMonitorTest, SerialIsAskedTwiceWithinOneContact) {
    auto printer = Printer(kSerial);
    // Only the first ask goes unanswered. The second, in the same open, succeeds, so there is one
    // open, two asks and one lpadmin call.
    printer->SetAnswerFault(emu::AnswerFault::kNoAnswer, 1, "SERIAL_NUMBER");
    host.Attach(printer);
    StartMonitor();
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten(kEscaped); }));
    EXPECT_EQ(counting.opens, 1);
    EXPECT_EQ(CountOf(printer->Queries(), "INFO SERIAL_NUMBER"), 2u);
    EXPECT_EQ(runner.Calls().size(), 1u);
}

// Both printers reach the queue step while the first one's lpadmin hangs:
// the second one lists the queues only after the first queue exists, so the
// two get distinct names.
TEST_F(DeviceMonitorTest, OverlappingQueueStepsGiveDistinctNames) {
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    std::atomic<int> runs{0};
    runner.OnRun([&](const std::vector<std::string>& argv) {
        // Only the first lpadmin run waits on the gate. Later runs add their queue at once.
        if (runs++ == 0) {
            std::unique_lock lock(gate);
            opened.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        }
        destinations.Add({ArgAfter(argv, "-p"), ArgAfter(argv, "-D"), ArgAfter(argv, "-v"), true});
        return 0;
    });
    host.Attach(Printer("QP4 0000 001"));
    host.Attach(Printer("QP4 0000 002"));
    StartMonitor();
    ASSERT_TRUE(WaitUntil([&] {
        return runs >= 1 && CountOf(Log(), "serial QP4%200000%20001\n") >= 1 &&
               CountOf(Log(), "serial QP4%200000%20002\n") >= 1;
    }));
    // Time for the other printer to go as far as the step lets it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Any second lpadmin run started while the first was blocked would be counted here.
    const size_t callsWhileBlocked = runner.Calls().size();
    {
        std::lock_guard lock(gate);
        release = true;
    }
    opened.notify_all();
    ASSERT_TRUE(WaitUntil([&] {
        return LiveFileWritten("QP4%200000%20001") && LiveFileWritten("QP4%200000%20002");
    }));
    // The second printer waited for the first queue to exist rather than running lpadmin alongside
    // it.
    EXPECT_EQ(callsWhileBlocked, 1u);
    const auto calls = runner.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The order of the two runs is not fixed, so the names are compared as a set.
    const std::set<std::string> names{ArgAfter(calls[0], "-p"), ArgAfter(calls[1], "-p")};
    EXPECT_EQ(names, (std::set<std::string>{"MORVANE_SYSTEMS_QP_40", "MORVANE_SYSTEMS_QP_40_2"}));
}

// A printer whose serial never came is still reported gone: its offline file
// goes under the empty serial.
TEST_F(DeviceMonitorTest, UnnamedPrinterLeavesTheOfflineFileOfTheEmptySerial) {
    auto printer = Printer(kSerial);
    // A count of -1 means the serial is never answered.
    printer->SetAnswerFault(emu::AnswerFault::kNoAnswer, -1, "SERIAL_NUMBER");
    const auto ref = host.Attach(printer);
    StartMonitor();
    // Two asks have been made, yet no file under the empty serial exists while the printer is
    // attached.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(printer->Queries(), "INFO SERIAL_NUMBER") >= 2; }));
    ASSERT_FALSE(Exists(Cache("QP-40_.log")));
    host.Remove(ref);
    monitor->HandleEvents(0);
    EXPECT_TRUE(monitor->Devices().empty());
    // The empty serial names the file QP-40_.log.
    const std::string offline = InfoFile("");
    EXPECT_THAT(offline, HasSubstr("PRINTER_STATUS=\"99999\""));
    EXPECT_THAT(offline, HasSubstr("PRINTER_MESSAGE=\"00006\""));
    EXPECT_THAT(offline, HasSubstr("PRINTER_SERIAL_NO=\"\""));
}

TEST_F(DeviceMonitorTest, NoFileNorQueueUntilSerialKnown) {
    auto printer = Printer(kSerial);
    printer->SetAnswerFault(emu::AnswerFault::kNoAnswer, -1, "SERIAL_NUMBER");
    host.Attach(printer);
    StartMonitor();
    // Six asks span several contacts. During all of them no file, no queue and no log line appear.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(printer->Queries(), "INFO SERIAL_NUMBER") >= 6; }));
    EXPECT_FALSE(Exists(Cache(std::string("QP-40_") + kEscaped + ".log")));
    EXPECT_FALSE(Exists(Cache("QP-40_.log")));
    EXPECT_TRUE(runner.Calls().empty());
    EXPECT_TRUE(Log().empty());
}

TEST_F(DeviceMonitorTest, SerialThatCannotNameAFileIsNoSerial) {
    // This serial contains slashes that would lead out of the cache folder as a file name. It is
    // treated as no serial, so only the other printer gets a queue and no log line carries it.
    host.Attach(Printer("QP4/../x"));
    host.Attach(Printer("QP4 0000 003"));
    StartMonitor();
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten("QP4%200000%20003"); }));
    EXPECT_EQ(runner.Calls().size(), 1u);
    for (const auto& line : Log()) EXPECT_THAT(line, Not(HasSubstr("QP4/")));
}

TEST_F(DeviceMonitorTest, DeviceThatCannotBeOpenedIsTriedEachTurn) {
    host.RefuseOpen(true);
    host.Attach(Printer(kSerial));
    StartMonitor();
    ASSERT_TRUE(WaitUntil([&] {
        // Each refused open logs this line with ret 00000001. Three of them show an open is tried
        // again on later turns.
        return CountOf(Log(), "thread_function: unable to open device. ret = 00000001\n") >= 3;
    }));
    // Once opens succeed, the printer settles as usual.
    host.RefuseOpen(false);
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten(kEscaped); }));
}

TEST_F(DeviceMonitorTest, ModelIsLearnedOnceTheDeviceIdAnswers) {
    // With control transfers failing, the device ID and thus the model cannot be read.
    host.FailControl(true);
    auto printer = Printer(kSerial);
    host.Attach(printer);
    StartMonitor();
    // The serial is still logged at each contact, but no file or queue appears without the model.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(Log(), "serial QP4%200012%20345\n") >= 3; }));
    EXPECT_FALSE(Exists(Cache(std::string("QP-40_") + kEscaped + ".log")));
    EXPECT_TRUE(runner.Calls().empty());
    host.FailControl(false);
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten(kEscaped); }));
    // The serial was asked only once. Contacts that followed reused it while waiting for the
    // model.
    EXPECT_EQ(CountOf(printer->Queries(), "INFO SERIAL_NUMBER"), 1u);
}

TEST_F(DeviceMonitorTest, ShutdownKeepsTheLastFile) {
    host.Attach(Printer(kSerial));
    StartMonitor();
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten(kEscaped); }));
    // Shutdown clears the device list but does not turn the live file into the offline form.
    monitor->Shutdown();
    EXPECT_TRUE(monitor->Devices().empty());
    EXPECT_TRUE(LiveFileWritten(kEscaped));
}

TEST_F(DeviceMonitorTest, RemovalRightAfterAttachFindsTheRecord) {
    const auto ref = host.Attach(Printer(kSerial));
    StartMonitor();
    // The removal comes before any turn could run, and the record is still found and dropped.
    host.Remove(ref);
    monitor->HandleEvents(0);
    EXPECT_TRUE(monitor->Devices().empty());
}

TEST_F(DeviceMonitorTest, RunEndsWhenAskedAndOnlyOtherDevicesAreIgnored) {
    // Same vendor ID with product 0x000B, which the daemon does not watch.
    host.Attach(Printer(kSerial), QP40_USB_VENDOR_ID, 0x000B);
    std::atomic<bool> quit{false};
    // Bounds each event wait at 5 ms, so the quit flag is noticed soon after it is set.
    settings.eventWaitMs = 5;
    std::thread daemon([&] { EXPECT_EQ(RunDaemon(&host, queues, settings, quit), 0); });
    host.Attach(Printer("QP4 0000 004"));
    ASSERT_TRUE(WaitUntil([&] { return LiveFileWritten("QP4%200000%20004"); }));
    // The printer with the other product ID got no information file.
    EXPECT_FALSE(Exists(Cache(std::string("QP-40_") + kEscaped + ".log")));
    quit = true;
    daemon.join();
    // Ending the daemon keeps the watched printer's live file.
    EXPECT_TRUE(LiveFileWritten("QP4%200000%20004"));
}

}  // namespace
}  // namespace qp40::status
