// The information file as the status window reads and presents it. No
// translator is loaded here, so every text shows as its key.
#include "StatusLogic.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTranslator>

#include <sys/stat.h>

#include <filesystem>

#include "HostileEntries.h"
#include "InfoFile.h"
#include "Markers.h"
#include "TestApp.h"

namespace qp40::statusinfo {
namespace {

using testing::EnsureApp;
using testing::RootTree;

struct Info {
    std::optional<int> status = 0;
    std::optional<int> message = 1;
    std::string size = "00310", initial = "0200", remain = "0120", half = "0240";
    std::string total, serial = "QP4%200012%20345", version = "1.02";
};

// The file as the daemon writes it.
QByteArray FileText(const Info& i) {
    status::InfoValues v;
    v.model = "QP-40";
    v.status = i.status;
    v.message = i.message;
    v.version = i.version;
    v.serial = i.serial;
    v.mediaSize = i.size;
    v.mediaInitial = i.initial;
    v.mediaRemain = i.remain;
    v.mediaRemainHalf = i.half;
    v.totalCount = i.total;
    return QByteArray::fromStdString(status::ComposeInfoText(v));
}

DisplayTexts Poll(StatusState& s, const QByteArray& text) {
    EXPECT_TRUE(s.ApplyInfoText(text));
    return s.updateStatus();
}

class StatusLogicTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureApp(); }
};

struct StatusCase {
    const char* status;
    const char* message;
    const char* statusText;
    const char* icon;
    const char* messageText;
};

TEST_F(StatusLogicTest, StatusAndMessageCodesGiveTheirKeysAndIcons) {
    const StatusCase cases[] = {
        {"00000", "00001", "st_00000", "PrtStsIdle.png", "ms_00001"},
        {"00001", "00002", "st_00001", "PrtStsPrinting.png", "ms_00002"},
        {"00500", "00003", "st_00500", "PrtStsCooling.png", "ms_00003"},
        {"00900", "00005", "st_00900", "PrtStsIdle.png", "ms_00005"},
        {"01000", "00100", "st_01000", "PrtStsCoverOpen.png", "ms_00100"},
        {"01010", "00101", "st_01010", "PrtStsNoScrapBox.png", "ms_00101"},
        {"01100", "00102", "st_01100", "PrtStsPaperEnd.png", "ms_00102"},
        {"01200", "00103", "st_01200", "PrtStsRibbonEnd.png", "ms_00103"},
        {"01300", "00104", "st_01300", "PrtStsPaperJam.png", "ms_00104"},
        {"01400", "00105", "st_01400", "PrtStsRibbonErr.png", "ms_00105"},
        {"01500", "00106", "st_01500", "PrtStsPaperErr.png", "ms_00106"},
        {"01600", "00107", "st_01600", "PrtStsSystemErr01.png", "ms_00107"},
        {"02000", "00200", "st_02000", "PrtStsSystemErr01.png", "ms_00200"},
        {"02610", "00207", "st_02610", "PrtStsSystemErr01.png", "ms_00207"},
        {"03000", "00210", "st_03000", "PrtStsSystemErr01.png", "ms_00210"},
        {"99999", "00006", "st_99999", "PrtStsOffline.png", "ms_00006"},
        // An empty status is offline; text that is no number counts as 0.
        {"", "", "st_99999", "PrtStsOffline.png", ""},
        {"abc", "xyz", "st_00000", "PrtStsIdle.png", ""},
        {"  +1", "00109", "st_00001", "PrtStsPrinting.png", ""},
        {"00000", "00007", "st_00000", "PrtStsIdle.png", ""},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(std::string(c.status) + "/" + c.message);
        StatusState s;
        const QByteArray text = QByteArray("#PRINTER_INFORMATION\nPRINTER_STATUS=\"") + c.status +
                                "\"\nPRINTER_MESSAGE=\"" + c.message + "\"\nMEDIA_SIZE=\"00310\"\n";
        const DisplayTexts d = Poll(s, text);
        EXPECT_EQ(d.status, QString::fromLatin1(c.statusText));
        EXPECT_EQ(d.icon, QString::fromLatin1(c.icon));
        EXPECT_EQ(d.message, QString::fromLatin1(c.messageText));
    }
}

TEST_F(StatusLogicTest, StatusOutsideTheTableKeepsThePreviousStatus) {
    StatusState s;
    Info i;
    i.status = 1300;
    i.message = 104;
    Poll(s, FileText(i));
    i.status = 510;
    i.message = 4;
    const DisplayTexts d = Poll(s, FileText(i));
    EXPECT_EQ(d.status, "st_01300");
    EXPECT_EQ(d.icon, "PrtStsPaperJam.png");
    EXPECT_EQ(d.message, "ms_00004");

    // The first poll with such a code shows the offline icon and no text.
    StatusState fresh;
    const DisplayTexts first = Poll(fresh, FileText(i));
    EXPECT_EQ(first.status, "");
    EXPECT_EQ(first.icon, "PrtStsOffline.png");
}

struct MediaCase {
    int status;
    const char* size;
    const char* initial;
    const char* remain;
    const char* half;
    const char* sizeText;
    const char* details;
    int bar;
};

TEST_F(StatusLogicTest, MediaDetailsAndBar) {
    // The count line in English: its numbers and forms (other languages:
    // CounterLineTest).
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/StatusInfo_en.qm")));
    QCoreApplication::installTranslator(&english);
    const MediaCase cases[] = {
        {0, "00310", "0200", "0120", "0240", "6 x 8 in",
         "120 / 200 prints (6 x 4 in: 240 prints)", 60},
        {0, "00210", "0050", "0025", "0050", "5 x 7 in",
         "25 / 50 prints (5 x 3.5 in: 50 prints)", 50},
        {0, "00400", "0036", "0036", "0072", "6 x 9 in",
         "36 / 36 prints (6 x 4.5 in: 72 prints)", 100},
        {0, "00301", "0003", "0001", "", "6 x 6 in", "1 / 3 prints", 33},
        // Single precision, truncated: 53 of 100 is 52, 59 of 100 is 58.
        {0, "00301", "0100", "0053", "", "6 x 6 in", "53 / 100 prints", 52},
        {0, "00301", "0100", "0059", "", "6 x 6 in", "59 / 100 prints", 58},
        {0, "00301", "0100", "0150", "", "6 x 6 in", "150 / 100 prints", 150},
        // Ribbon end and offline force prints left to 0; the initial count stays.
        {1200, "00310", "0200", "0120", "0240", "6 x 8 in",
         "0 / 200 prints (6 x 4 in: 0 prints)", 0},
        {99999, "00301", "0100", "0050", "", "6 x 6 in", "0 / 100 prints", 0},
        // No size: dashes for the name, prints left forced to 0.
        {0, "", "0200", "0120", "", "---", "0 / 200 prints", 0},
        {0, "00500", "0200", "0120", "", "---", "--- / --- prints", 0},
        {0, "00210", "0000", "0000", "0000", "5 x 7 in",
         "--- / --- prints (5 x 3.5 in: --- prints)", 0},
        {0, "00301", "0000", "0000", "", "6 x 6 in", "--- / --- prints", 0},
        {0, "00310", "", "0120", "0240", "6 x 8 in", "--- / --- prints", 0},
        {0, "00310", "0200", "", "0240", "6 x 8 in", "--- / --- prints", 0},
    };
    for (const MediaCase& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " " + c.initial + "/" + c.remain);
        StatusState s;
        Info i;
        i.status = c.status;
        i.size = c.size;
        i.initial = c.initial;
        i.remain = c.remain;
        i.half = c.half;
        const DisplayTexts d = Poll(s, FileText(i));
        EXPECT_EQ(d.mediaSize, QString::fromLatin1(c.sizeText));
        EXPECT_EQ(d.mediaCount, QString::fromLatin1(c.details));
        EXPECT_EQ(d.bar, c.bar);
    }
    QCoreApplication::removeTranslator(&english);
}

TEST_F(StatusLogicTest, UnrecognizedMediumAddsTheMediumNoteToTheMessage) {
    struct {
        std::optional<int> message;
        const char* expected;
    } cases[] = {
        {1, "ms_00001\nms_00108"}, {std::nullopt, "\nms_00108"}, {108, "ms_00108\nms_00108"}};
    for (const auto& c : cases) {
        StatusState s;
        Info i;
        i.size = "00500";
        i.message = c.message;
        EXPECT_EQ(Poll(s, FileText(i)).message, QString::fromLatin1(c.expected));
    }
    // Offline and ribbon end say nothing about the medium.
    StatusState s;
    Info i;
    i.size = "";
    i.status = 1200;
    i.message = 103;
    EXPECT_EQ(Poll(s, FileText(i)).message, "ms_00103");
}

TEST_F(StatusLogicTest, TotalCountSurvivesPollsWithoutOneWhileThePrinterIsThere) {
    StatusState s;
    Info i;
    EXPECT_EQ(Poll(s, FileText(i)).totalCount, "---");
    i.total = "0001234";
    EXPECT_EQ(Poll(s, FileText(i)).totalCount, "1234");
    i.total = "";
    EXPECT_EQ(Poll(s, FileText(i)).totalCount, "1234");
    i.status = 99999;
    EXPECT_EQ(Poll(s, FileText(i)).totalCount, "---");
    i.status = std::nullopt;
    EXPECT_EQ(Poll(s, FileText(i)).totalCount, "---");
    i.status = 0;
    EXPECT_EQ(Poll(s, FileText(i)).totalCount, "1234");
    i.total = "abc";
    EXPECT_EQ(Poll(s, FileText(i)).totalCount, "0");
    // A file without the line at all keeps the previous read value.
    i.total = "0000042";
    Poll(s, FileText(i));
    EXPECT_EQ(Poll(s, "PRINTER_STATUS=\"00000\"\n").totalCount, "42");
}

TEST_F(StatusLogicTest, SerialFirmwareAndQuotes) {
    StatusState s;
    Info i;
    DisplayTexts d = Poll(s, FileText(i));
    EXPECT_EQ(d.serialNumber, "QP4 0012 345");
    EXPECT_EQ(d.firmVersion, "1.02");
    i.serial = "";
    i.version = "";
    d = Poll(s, FileText(i));
    EXPECT_EQ(d.serialNumber, "---");
    EXPECT_EQ(d.firmVersion, "---");
    // Every double quote goes, not only the enclosing pair; a carriage
    // return stays part of its line; MEDIA_REMAIN does not take the
    // MEDIA_REMAIN_HALF line.
    d = Poll(
        s,
        "PRINTER_VERSION=\"1.\"0\"3\"\nMEDIA_REMAIN_HALF=\"7\"\nPRINTER_SERIAL_NO=\"A%20B\"\r\n");
    EXPECT_EQ(d.firmVersion, "1.03");
    EXPECT_EQ(d.serialNumber, "A B\r");
    EXPECT_EQ(s.m_remainStr_Log, "0120");
    EXPECT_EQ(s.m_remainHalfStr_Log, "7");
}

TEST_F(StatusLogicTest, FileReadingMissingEmptyAndBrokenFiles) {
    RootTree root;
    const QString path = QString::fromStdString(root.Cache() + "/QP-40_X.log");
    Info i;
    root.Write("QP-40_X.log", FileText(i).toStdString());
    StatusState s;
    s.ReadInfoFile(path);
    EXPECT_EQ(s.updateStatus().status, "st_00000");

    // An empty file (the daemon is rewriting it) changes nothing.
    root.Write("QP-40_X.log", "");
    s.ReadInfoFile(path);
    DisplayTexts d = s.updateStatus();
    EXPECT_EQ(d.status, "st_00000");
    EXPECT_EQ(d.serialNumber, "QP4 0012 345");

    // Not UTF-8: offline after the retry.
    root.Write("QP-40_X.log", "PRINTER_STATUS=\"00001\"\n\xff\xfe\n");
    s.ReadInfoFile(path);
    d = s.updateStatus();
    EXPECT_EQ(d.status, "st_99999");
    EXPECT_EQ(d.message, "ms_00006");
    EXPECT_EQ(d.mediaSize, "---");
    EXPECT_EQ(d.mediaCount, "count_unknown");
    EXPECT_EQ(d.serialNumber, "---");

    // Missing file, and no path at all: offline.
    for (const QString& p : {QString::fromStdString(root.Cache() + "/QP-40_Y.log"), QString()}) {
        StatusState m;
        m.ReadInfoFile(p);
        EXPECT_EQ(m.updateStatus().icon, "PrtStsOffline.png");
        EXPECT_EQ(m.m_statusStr_Log, "99999");
        EXPECT_EQ(m.m_messageStr_Log, "00006");
    }
}

// Nothing planted at the file's name can freeze, end or fool the window:
// each read is quick and shows the printer offline.
TEST_F(StatusLogicTest, HostileEntriesAtTheFileNameShowOffline) {
    RootTree root;
    root.Write("placeholder", "");
    const std::string outside = test::MakeOutsideFile(root.root());
    const QString path = QString::fromStdString(root.Cache() + "/QP-40_X.log");
    for (test::Hostile kind : test::kAllHostile) {
        SCOPED_TRACE(test::Name(kind));
        test::Plant(kind, root.Cache() + "/QP-40_X.log", outside);
        const auto shown = test::RunBounded([&] {
            StatusState s;
            s.ReadInfoFile(path);
            return (s.m_statusStr_Log + "/" + s.m_sizeStr_Log).toStdString();
        });
        EXPECT_EQ(shown, "99999/");
        std::filesystem::remove_all(root.Cache() + "/QP-40_X.log");
    }
}

TEST_F(StatusLogicTest, EnglishTextsComeFromTheResources) {
    QTranslator translator;
    ASSERT_TRUE(LoadTranslation(&translator));
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(Text("st_99999"), "Offline");
    EXPECT_EQ(Text("update"), "Refresh");
    EXPECT_EQ(CountText("count", 1).arg(1), "1 / 1 print");
    EXPECT_EQ(Text("no_such_key"), "no_such_key");
    for (size_t n = 0; n < gStatusTableSize_QP40; ++n) {
        EXPECT_NE(Text(gStatusTable_QP40[n].key), gStatusTable_QP40[n].key);
    }
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace qp40::statusinfo

namespace qp40::statusinfo {
namespace {

TEST(StatusMarkersTest, MarkerPathsStayInTheCacheFolderAndFitTheirBuffer) {
    testing::RootTree root;
    EXPECT_EQ(MarkerPath("QP4%20001", kUtilSuffix), root.Cache() + "/QP-40_QP4%20001_UTIL");
    for (const char* bad : {"../x", "a/b", "..", "x\ny"}) {
        EXPECT_EQ(MarkerPath(bad, kUtilSuffix), "") << bad;
        EXPECT_EQ(LogFilePath(bad), "") << bad;
        EXPECT_FALSE(CreateMarker(bad, kTcUtilSuffix)) << bad;
    }
    // "/run/morvane/QP-40/QP-40_" is 25 bytes: 91 more and the 11 of
    // "_START_UTIL" make 127.
    EXPECT_NE(MarkerPath(std::string(91, 'S'), kStartUtilSuffix), "");
    EXPECT_EQ(MarkerPath(std::string(92, 'S'), kStartUtilSuffix), "");

    // Created empty with mode 0644 whatever the creation mask; one waiting
    // request counts as left; never through a link.
    const mode_t old = ::umask(077);
    root.Write("other", "");
    EXPECT_TRUE(CreateMarker("A", kTcUtilSuffix));
    EXPECT_TRUE(CreateMarker("A", kTcUtilSuffix));
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::lstat(MarkerPath("A", kTcUtilSuffix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_size, 0);
    std::filesystem::create_symlink(root.Cache() + "/target", MarkerPath("B", kTcUtilSuffix));
    CreateMarker("B", kTcUtilSuffix);
    EXPECT_FALSE(std::filesystem::exists(root.Cache() + "/target"));
}

// The open-window marker is held for the window's life; the launcher takes
// only a live marker of its own user for an open window and clears a stale
// one, as a killed window leaves it.
TEST(StatusMarkersTest, OpenWindowMarkerIsHeldWhileTheWindowLives) {
    testing::RootTree root;
    root.Write("other", "");
    EXPECT_FALSE(WindowOpen("A"));
    {
        OpenWindowMarker marker("A");
        ASSERT_TRUE(marker.Keep());
        EXPECT_TRUE(marker.held());
        EXPECT_TRUE(WindowOpen("A"));
        OpenWindowMarker second("A");
        EXPECT_FALSE(second.Keep());
        // Released in order: gone.
    }
    EXPECT_FALSE(root.Has("QP-40_A_UTIL"));

    // A marker nobody holds (a killed window's) is stale: not open, removed.
    root.Write("QP-40_A_UTIL", "");
    EXPECT_FALSE(WindowOpen("A"));
    EXPECT_FALSE(root.Has("QP-40_A_UTIL"));
    // ... and a new window takes the name over.
    root.Write("QP-40_A_UTIL", "");
    OpenWindowMarker next("A");
    EXPECT_TRUE(next.Keep());
    EXPECT_TRUE(WindowOpen("A"));

    // Another user's live window is not on this user's screen.
    ::chmod(root.root().c_str(), 0755);
    const auto other = test::RunBounded([] {
        if (setgid(test::kNobody) != 0 || setuid(test::kNobody) != 0) return std::string("no user");
        return std::string(WindowOpen("A") ? "open" : "not open");
    });
    EXPECT_EQ(other, "not open");
}

}  // namespace
}  // namespace qp40::statusinfo
