// The status window driven offscreen: its marker files, the poll, the queue
// check against an emulated printer list, and a grab of the real window.
#include "AppDelegate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QGroupBox>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "InfoFile.h"
#include "TestApp.h"

// Fontconfig keeps a cache it never frees; that is not ours to report.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this extern "C" hook when it starts. Each line of the returned text is
    // one suppression, so any leak whose stack passes through the named shared library is left out
    // of the report.
    return "leak:libfontconfig.so\n";
}

namespace qp40::statusinfo {
namespace {

using testing::EnsureApp;
using testing::RootTree;
using testing::Poll;

using testing::InfoText;
using testing::kName;
using testing::kSerial;

// Each test gets a fresh RootTree, whose constructor points QP40_ROOT at a new temporary folder,
// and an in-memory printer list. The RootTree is declared first, so it is built before any window
// and removed only after the fixture ends.
class StatusWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApp(); }
    void SetUp() override {
        // The single queue's display name equals kName, the title the window is launched with. The
        // poll's queue check finds it there, so the window keeps running. Tests that need another
        // list replace it after this.
        printers_.Set({{"MORVANE_SYSTEMS_QP_40", kName,
                        "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345", true}});
    }
    // The arguments are the serial first, then the title. The two launch calls run in this order.
    // After them the timer is active and the start and open-window markers exist, as the first
    // test checks.
    std::unique_ptr<AppDelegate> Launch() {
        auto window = std::make_unique<AppDelegate>(QStringList{kSerial, kName}, &printers_);
        window->applicationWillFinishLaunching();
        window->applicationDidFinishLaunching();
        return window;
    }

    RootTree root_;
    platform::MemoryDestinations printers_;
};

TEST_F(StatusWindowTest, LaunchSetsTitlesLeavesValuesEmptyAndLeavesTheStartMarker) {
    auto w = Launch();
    EXPECT_EQ(w->windowTitle(), kName);
    EXPECT_EQ(w->statusBox->title(), "statusGroupTitle");
    EXPECT_EQ(w->mediaInfoBox->title(), "mediaGroupTitle");
    EXPECT_EQ(w->updateButton->text(), "update");
    EXPECT_EQ(w->percent50Label->text(), "percent50");
    EXPECT_EQ(w->progressIndicator->maximum(), 100);
    EXPECT_EQ(w->statusLabel->text(), "");
    EXPECT_EQ(w->totalCountLabel->text(), "");
    // Before any poll the texts are empty, but the icon already shows offline.
    EXPECT_EQ(w->shownIcon(), "PrtStsOffline.png");
    EXPECT_TRUE(w->m_timer->isActive());
    EXPECT_EQ(w->m_timer->interval(), 1000);
    // The percent signs of the serial stay as written in the file name; only the shown serial is
    // decoded.
    EXPECT_EQ(w->m_logFilePath.toStdString(), root_.Cache() + "/QP-40_" + kSerial + ".log");
    EXPECT_TRUE(root_.Has(std::string("QP-40_") + kSerial + "_START_UTIL"));
    struct stat st;
    ASSERT_EQ(::stat((root_.Cache() + "/QP-40_" + kSerial + "_START_UTIL").c_str(), &st), 0);
    // Only the permission bits are compared; the file-type bits of st_mode are masked off.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(w->holdsOpenMarker());
}

TEST_F(StatusWindowTest, PollShowsTheFileAndFollowsItsChanges) {
    auto w = Launch();
    // Poll runs up to two rounds, waiting at most 10 s each for the background poll to finish.
    Poll(*w);  // no file yet: offline
    EXPECT_EQ(w->statusLabel->text(), "st_99999");
    EXPECT_EQ(w->serialNumberLabel->text(), "---");

    // Status 0, message 1, and a total count written with leading zeros. The zeros are dropped
    // when shown, so it appears as 1234.
    root_.Write(std::string("QP-40_") + kSerial + ".log", InfoText(0, 1, "0001234"));
    Poll(*w);
    EXPECT_EQ(w->statusLabel->text(), "st_00000");
    EXPECT_EQ(w->statusMessageLabel->text(), "ms_00001");
    EXPECT_EQ(w->shownIcon(), "PrtStsIdle.png");
    EXPECT_FALSE(w->statusIconView->pixmap().isNull());
    EXPECT_EQ(w->mediaSizeLabel->text(), "size_00310");
    // Untranslated, the count line is its key (its numbers: StatusLogicTest).
    EXPECT_EQ(w->mediaCountLabel->text(), "count_half");
    // 120 prints left of 200 initial gives 60 percent.
    EXPECT_EQ(w->progressIndicator->value(), 60);
    EXPECT_EQ(w->totalCountLabel->text(), "1234");
    EXPECT_EQ(w->serialNumberLabel->text(), "QP4 0012 345");
    EXPECT_EQ(w->firmVersionLabel->text(), "1.02");

    // The file has no total count. The previous 1234 stays while the printer is present, and
    // ribbon end forces the bar to 0.
    root_.Write(std::string("QP-40_") + kSerial + ".log", InfoText(1200, 103));
    Poll(*w);
    EXPECT_EQ(w->statusLabel->text(), "st_01200");
    EXPECT_EQ(w->shownIcon(), "PrtStsRibbonEnd.png");
    EXPECT_EQ(w->progressIndicator->value(), 0);
    EXPECT_EQ(w->totalCountLabel->text(), "1234");
    EXPECT_FALSE(w->terminated());
}

TEST_F(StatusWindowTest, UpdateButtonLeavesOneCountMarker) {
    auto w = Launch();
    const std::string marker = std::string("QP-40_") + kSerial + "_TC_UTIL";
    EXPECT_FALSE(root_.Has(marker));
    // The second click finds the request still waiting and counts it as left, so no second file
    // appears.
    w->updateButton->click();
    w->updateButton->click();
    EXPECT_TRUE(root_.Has(marker));
    size_t count = 0;
    // Every name in the cache folder holding "_TC_UTIL" is counted, so a duplicate under any other
    // name would also fail the test.
    for (const auto& e : std::filesystem::directory_iterator(root_.Cache())) {
        count += e.path().filename().string().find("_TC_UTIL") != std::string::npos;
    }
    EXPECT_EQ(count, 1u);
}

TEST_F(StatusWindowTest, WindowEndsWhenItsQueueDisappears) {
    const std::string util = std::string("QP-40_") + kSerial + "_UTIL";
    const std::string start = std::string("QP-40_") + kSerial + "_START_UTIL";
    auto w = Launch();
    Poll(*w);
    EXPECT_FALSE(w->terminated());
    EXPECT_TRUE(root_.Has(util));

    // A list that cannot be had says nothing.
    printers_.Fail(true);
    Poll(*w);
    EXPECT_FALSE(w->terminated());
    printers_.Fail(false);

    // Renamed: no printer carries the window's title any more.
    printers_.Set({{"MORVANE_SYSTEMS_QP_40", "Photo printer", "qelbackend://x", true}});
    Poll(*w);
    EXPECT_TRUE(w->terminated());
    EXPECT_FALSE(root_.Has(util));
    // Ending the window removes only its own open-window marker; the start marker is left in
    // place.
    EXPECT_TRUE(root_.Has(start));  // the daemon's to take
}

TEST_F(StatusWindowTest, EmptyPrinterListEndsAtTheFirstPoll) {
    // With no queues at all, the first poll ends the window.
    printers_.Set({});
    auto w = Launch();
    Poll(*w);
    EXPECT_TRUE(w->terminated());
}

TEST_F(StatusWindowTest, ClosingTheWindowRemovesTheOpenWindowMarker) {
    const std::string util = std::string("QP-40_") + kSerial + "_UTIL";
    // A killed window's marker is in the way: the new window takes it over.
    root_.Write(util, "");
    auto w = Launch();
    EXPECT_TRUE(w->holdsOpenMarker());
    // Lost for a moment (the daemon found it unlocked): the poll takes it again.
    std::filesystem::remove(root_.Cache() + "/" + util);
    Poll(*w);
    EXPECT_TRUE(w->holdsOpenMarker());
    w->close();
    EXPECT_TRUE(w->terminated());
    EXPECT_FALSE(root_.Has(util));
}

// Every status icon has its 2x form, so it stays sharp on HiDPI screens;
// the window has an icon of its own.
TEST_F(StatusWindowTest, StatusIconsComeAt1xAnd2x) {
    auto w = Launch();
    for (const char* file : gStatusIconFiles) {
        SCOPED_TRACE(file);
        const QIcon icon = w->statusIcon(QLatin1String(file));
        const QList<QSize> sizes = icon.availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(48, 48)));
        EXPECT_TRUE(sizes.contains(QSize(96, 96)));
        // A 48x48 pixmap at device pixel ratio 2 comes back as 96x96, so the 2x image is used
        // rather than an upscaled 1x.
        EXPECT_EQ(icon.pixmap(QSize(48, 48), 2.0).size(), QSize(96, 96));
    }
    EXPECT_FALSE(w->windowIcon().isNull());
}

// Whatever the file holds is shown as text, never taken as markup.
TEST_F(StatusWindowTest, ValuesAreShownAsPlainText) {
    // Status 0 and message 1 keep the window online, so version and serial reach their labels
    // unchanged.
    status::InfoValues v;
    v.status = 0;
    v.message = 1;
    v.version = "<img src=/etc/passwd>";
    v.serial = "<b>QP4</b>";
    root_.Write(std::string("QP-40_") + kSerial + ".log", status::ComposeInfoText(v));
    auto w = Launch();
    Poll(*w);
    EXPECT_EQ(w->firmVersionLabel->text(), "<img src=/etc/passwd>");
    EXPECT_EQ(w->serialNumberLabel->text(), "<b>QP4</b>");
    // PlainText rather than Qt's default AutoText keeps a string that looks like markup from being
    // rendered as HTML.
    for (QLabel* label : {w->firmVersionLabel, w->serialNumberLabel, w->statusLabel,
                          w->statusMessageLabel, w->mediaSizeLabel, w->mediaCountLabel,
                          w->totalCountLabel})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// A print server that takes the connection and never answers: the poll
// waits on it off the UI thread, and the window goes on repainting.
TEST_F(StatusWindowTest, ASilentPrintServerNeverFreezesTheWindow) {
    // The socket is bound to loopback with port 0, so the kernel picks a free port; getsockname
    // reads it back for CUPS_SERVER.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    std::atomic<bool> stop{false};
    std::vector<int> accepted;
    // This thread accepts every connection and never writes. Accepted sockets stay open in the
    // vector until the end, so the client waits on each one. The 50 ms poll timeout lets the stop
    // flag be seen.
    std::thread server([&] {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) accepted.push_back(::accept(listener, nullptr, nullptr));
        }
    });
    ::setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);
    // The printer list now comes from libcups, which reads CUPS_SERVER and so connects to the
    // silent listener above.
    auto cups = platform::CreateLibcupsDestinations();
    auto w = std::make_unique<AppDelegate>(QStringList{kSerial, kName}, cups.get());
    w->applicationWillFinishLaunching();
    w->applicationDidFinishLaunching();

    // Counts paint events on the label. It returns false so each event still reaches the label and
    // it paints as usual.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    w->statusLabel->installEventFilter(&counter);
    // Starts one poll, which blocks on the server off the UI thread.
    w->repeateMethod();
    QElapsedTimer clock;
    clock.start();
    w->statusLabel->setText("still here");
    // Changing the text schedules a repaint; events are processed until it arrives or one second
    // passes.
    while (counter.paints == 0 && clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GT(counter.paints, 0);
    EXPECT_LT(clock.elapsed(), 1000);
    // Zero completed polls shows the UI kept painting while the poll was still blocked.
    EXPECT_EQ(w->pollsCompleted(), 0);  // the poll is still waiting for the server

    // The server thread is stopped and joined before its sockets are closed, so the vector is no
    // longer written while it is read.
    stop = true;
    server.join();
    ::close(listener);
    for (int fd : accepted) ::close(fd);
    // The window is destroyed while CUPS_SERVER still names the listener; only then is the
    // variable cleared.
    w.reset();
    ::unsetenv("CUPS_SERVER");
}

TEST_F(StatusWindowTest, SerialThatLeavesTheCacheFolderMakesNoMarkers) {
    // The serial climbs out of the cache folder. Marker and log paths are refused, so nothing is
    // created above it and the update button does nothing on disk.
    AppDelegate w(QStringList{"../../evil", kName}, &printers_);
    w.applicationWillFinishLaunching();
    w.applicationDidFinishLaunching();
    w.updateButtonPushed();
    EXPECT_TRUE(w.m_logFilePath.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(root_.Cache() + "/../../evil_START_UTIL"));
    EXPECT_FALSE(std::filesystem::exists(root_.Cache() + "/../evil_START_UTIL"));
    Poll(w);
    // With no log path the poll reads nothing and shows offline.
    EXPECT_EQ(w.statusLabel->text(), "st_99999");
}

TEST_F(StatusWindowTest, RealWindowOffscreenShowsItsFields) {
    QTranslator translator;
    // EnsureApp set the default locale to C, which picks the English file, so the labels show
    // English words.
    ASSERT_TRUE(LoadTranslation(&translator));
    QCoreApplication::installTranslator(&translator);
    root_.Write(std::string("QP-40_") + kSerial + ".log", InfoText(0, 1, "0001234"));
    auto w = Launch();
    Poll(*w);
    w->adjustSize();
    QApplication::processEvents();
    EXPECT_EQ(w->statusLabel->text(), "Ready");
    EXPECT_EQ(w->mediaCountLabel->text(), "120 / 200 prints (6 x 4 in: 240 prints)");
    // grab renders the window into a pixmap even on the offscreen platform.
    const QImage shot = w->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 300);
    for (QLabel* label : {w->statusLabel, w->mediaSizeLabel, w->totalCountLabel,
                          w->serialNumberLabel, w->firmVersionLabel}) {
        EXPECT_TRUE(label->isVisible());
        EXPECT_GT(label->width(), 10);
        EXPECT_FALSE(label->text().isEmpty());
    }
    // The icon is drawn: its area is not a single colour.
    const QImage icon = w->statusIconView->grab().toImage();
    // The centre pixel of a 48x48 icon differs from its corner, so something was drawn rather than
    // a plain fill.
    EXPECT_NE(icon.pixel(24, 24), icon.pixel(1, 1));
    // The screenshot is kept under the build folder.
    const std::string out = std::string(QP40_BINARY_DIR) + "/tests/StatusUtility/StatusInfo";
    std::filesystem::create_directories(out);
    EXPECT_TRUE(shot.save(QString::fromStdString(out + "/statusinfo-window.png")));
    w->close();
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace qp40::statusinfo
