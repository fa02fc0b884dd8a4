// Information file: the bytes of the live and offline forms, the order in
// which the printer is asked, the safe write, the cache folders and the
// marker scan.
#include "InfoFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "FakePrinter.h"
#include "HostileEntries.h"
#include "SharedFolder.h"
#include "TempRoot.h"

namespace qp40::status {
namespace {

using test::FakePrinter;

// The answers mimic the printer's prefixed replies, each ended by "\r"; Live writes the live form
// for the fixed model and serial and returns the file named from them.
class InfoFile : public test::TempRoot {
  protected:
    void SetUp() override {
        TempRoot::SetUp();
        printer.answers = {
            {"STATUS", "0\r"},
            {"INFO FVER", "1.53\r"},
            {"INFO MEDIA", "0000400\r"},  // 7 characters: MEDIA_SIZE is the last five
            {"INFO MQTY_DEFAULT", "QTY 0350\r"},
            {"INFO MQTY", "QTY 0123\r"},  // 8 characters: MEDIA_REMAIN the last four
            {"INFO RQTY", "QTY 0001\r"},
            {"MNT_RD COUNTER_LIFE", "C 0004711\r"},
        };
        std::strcpy(record.model, "QP-40");
        std::strcpy(record.serial, "AB%2012");
    }
    std::string Live(int flags) {
        record.markerFlags = flags;
        WriteFile(&printer, record);
        return Read(Cache("QP-40_AB%2012.log"));
    }
    FakePrinter printer;
    thdata record;
};

// Builds the sixteen-line live form in which only status, message and counter vary; the other
// values are what the fixture's answers produce.
std::string Expected(const char* status, const char* message, const char* totalCount) {
    return std::string(
               "#PRINTER_INFORMATION\n"
               "MODEL=\"QP-40\"\n"
               "PRINTER_STATUS=\"") +
           status +
           "\"\n"
           "PRINTER_MESSAGE=\"" +
           message +
           "\"\n"
           "PRINTER_VERSION=\"1.53\"\n"
           "PRINTER_SERIAL_NO=\"AB%2012\"\n"
           "\n"
           "#MEDIA_INFORMATION\n"
           "MEDIA_SIZE=\"00400\"\n"
           "MEDIA_INITIAL=\"0350\"\n"
           "MEDIA_REMAIN=\"0123\"\n"
           "MEDIA_REMAIN_HALF=\"0001\"\n"
           "\n"
           "#COUNTER_INFORMATION\n"
           "TOTAL_COUNT=\"" +
           totalCount +
           "\"\n"
           "\n";
}

// The live write always asks these five in this order after its status and counter part.
const std::vector<std::string> kMediaQueries = {"INFO FVER", "INFO MEDIA", "INFO MQTY_DEFAULT",
                                                "INFO MQTY", "INFO RQTY"};

// The varying head (status, and counter before or after it) is followed by the fixed media tail.
std::vector<std::string> Order(std::vector<std::string> head) {
    head.insert(head.end(), kMediaQueries.begin(), kMediaQueries.end());
    return head;
}

TEST_F(InfoFile, LiveFormWithoutMarkersAsksNoCounter) {
    // Status 0 is written as "00000" and maps to message 1; with no markers the counter is never
    // asked, so TOTAL_COUNT stays empty.
    EXPECT_EQ(Live(0), Expected("00000", "00001", ""));
    EXPECT_EQ(printer.queries, Order({"STATUS"}));
    // The file is 0644, the shared cache folder 01777 (sticky and world-writable) and its parent
    // 0755.
    EXPECT_EQ(Mode(Cache("QP-40_AB%2012.log")), 0644u);
    EXPECT_EQ(Mode(paths::CacheFolder()), 01777u);
    EXPECT_EQ(Mode(paths::CacheParent()), 0755u);
}

TEST_F(InfoFile, CounterRequestAsksTheCounterBeforeTheStatus) {
    // The counter answer "C 0004711" fills TOTAL_COUNT with "0004711".
    EXPECT_EQ(Live(kMarkerTcUtil), Expected("00000", "00001", "0004711"));
    EXPECT_EQ(printer.queries, Order({"MNT_RD COUNTER_LIFE", "STATUS"}));
}

TEST_F(InfoFile, FailedCounterIsAskedAgainAfterTheStatusForAFreshWindow) {
    printer.answers.erase("MNT_RD COUNTER_LIFE");
    printer.answers["STATUS"] = "1\r";
    // The first counter query gets no answer; after status 1 with kMarkerStartUtil set, it is
    // asked a second time, which also fails, leaving TOTAL_COUNT empty.
    EXPECT_EQ(Live(kMarkerTcPde | kMarkerStartUtil), Expected("00001", "00002", ""));
    EXPECT_EQ(printer.queries, Order({"MNT_RD COUNTER_LIFE", "STATUS", "MNT_RD COUNTER_LIFE"}));
}

TEST_F(InfoFile, FreshWindowWithReadyPrinterAsksNoCounter) {
    // Status 900 maps to message 5; with only kMarkerStartUtil set, no counter query follows it.
    printer.answers["STATUS"] = "900\r";
    EXPECT_EQ(Live(kMarkerStartUtil), Expected("00900", "00005", ""));
    EXPECT_EQ(printer.queries, Order({"STATUS"}));
}

TEST_F(InfoFile, FreshWindowAsksTheCounterAfterTheStatus) {
    // With kMarkerUtil also set and status 0, the counter comes after the status rather than
    // before.
    EXPECT_EQ(Live(kMarkerStartUtil | kMarkerUtil), Expected("00000", "00001", "0004711"));
    EXPECT_EQ(printer.queries, Order({"STATUS", "MNT_RD COUNTER_LIFE"}));
}

TEST_F(InfoFile, UnlistedStatusHasNoMessage) {
    // 42 has no table entry, so the status is written but the message is empty.
    printer.answers["STATUS"] = "42\r";
    EXPECT_EQ(Live(0), Expected("00042", "", ""));
}

TEST_F(InfoFile, SilentStatusBecomesOffline) {
    // With no status answer the printer is shown as offline: 99999 and message 00006, the values
    // of the offline form.
    printer.answers.erase("STATUS");
    EXPECT_EQ(Live(0), Expected("99999", "00006", ""));
}

TEST_F(InfoFile, ShortAndFailedAnswersGiveEmptyValues) {
    // "4" is shorter than the five characters MEDIA_SIZE keeps, so it gives an empty value like a
    // missing answer, while the other fields keep theirs.
    printer.answers["INFO MEDIA"] = "4\r";
    printer.answers.erase("INFO MQTY");
    printer.answers.erase("INFO FVER");
    const std::string text = Live(0);
    EXPECT_NE(text.find("\nMEDIA_SIZE=\"\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nMEDIA_REMAIN=\"\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nPRINTER_VERSION=\"\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nMEDIA_INITIAL=\"0350\"\n"), std::string::npos);
}

TEST_F(InfoFile, LongModelIsWrittenWhole) {
    const std::string model(127, 'M');
    std::strcpy(record.model, model.c_str());
    // 127 characters come out whole, with no cut.
    EXPECT_NE(Live(0).find("MODEL=\"" + model + "\"\n"), std::string::npos);
}

// Whatever the printer puts in a text - quotes, backslashes, line ends,
// control characters - the file keeps its sixteen lines, every value stays
// inside its two quotes and no line of the printer's making appears.
TEST_F(InfoFile, PrinterTextNeverBreaksALineOrAValue) {
    // A quote, a line end and a forged MEDIA_SIZE line, followed by a backslash, SOH, ESC, DEL and
    // a tab.
    const std::string hostile = "1\"\nMEDIA_SIZE=\"00400\\\x01\x1b\x7f\t";
    struct Case {
        const char* query;
        const char* prefix;  // what the answer carries before the value
    };
    // A serial names the file, so it never has control characters; quotes it may.
    const char* const kQuotedSerial = "AB%2012\"X\\";
    // Each case starts again from the fixture table and defaults, so only one field is hostile at
    // a time.
    const auto answers = printer.answers;
    for (const Case& c : {Case{"INFO FVER", ""}, Case{"INFO MEDIA", "00"},
                          Case{"INFO MQTY_DEFAULT", "QTY "}, Case{"INFO MQTY", "QTY "},
                          Case{"INFO RQTY", "QTY "}, Case{"MNT_RD COUNTER_LIFE", "C "},
                          Case{"model", ""}, Case{"serial", ""}}) {
        SCOPED_TRACE(c.query);
        printer.answers = answers;
        std::strcpy(record.model, "QP-40");
        std::strcpy(record.serial, "AB%2012");
        const std::string value = std::string(c.prefix) + hostile;
        if (std::string(c.query) == "model")
            std::strcpy(record.model, value.c_str());
        else if (std::string(c.query) == "serial")
            std::strcpy(record.serial, kQuotedSerial);
        else
            printer.answers[c.query] = value + "\r";
        // For the serial case the file name carries the quote and backslash as they are.
        const std::string name = "QP-40_" + std::string(record.serial) + ".log";
        // kMarkerTcUtil makes the live write ask the counter, so its hostile answer reaches the
        // file.
        record.markerFlags = kMarkerTcUtil;
        WriteFile(&printer, record);
        const std::string text = Read(Cache(name));
        ASSERT_FALSE(text.empty());
        // The form has exactly 16 line ends (see Expected), so an extra one means a value broke a
        // line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16) << text;
        std::istringstream lines(text);
        int mediaSizeLines = 0;
        for (std::string line; std::getline(lines, line);) {
            // No byte below 0x20 and no DEL may survive; bytes of 0x80 and above pass this check.
            for (char ch : line) {
                EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << line;
                EXPECT_NE(ch, 0x7F) << line;
            }
            EXPECT_EQ(line.find('\\'), std::string::npos) << line;
            if (line.empty() || line[0] == '#') continue;
            // Two quotes per key line, with the second at the end, means no value quote opened a
            // second value.
            EXPECT_EQ(std::count(line.begin(), line.end(), '"'), 2) << line;
            EXPECT_EQ(line.back(), '"') << line;
            // Only the real MEDIA_SIZE line may start that way; the forged one must never become a
            // line of its own.
            if (line.rfind("MEDIA_SIZE=", 0) == 0) ++mediaSizeLines;
        }
        EXPECT_EQ(mediaSizeLines, 1);
    }
}

TEST_F(InfoFile, OfflineForm) {
    // Only a serial is given; model, version, serial and every media and counter value come out
    // empty, with the offline status 99999 and message 00006.
    WriteFile("AB%2012");
    EXPECT_EQ(Read(Cache("QP-40_AB%2012.log")),
              "#PRINTER_INFORMATION\nMODEL=\"\"\nPRINTER_STATUS=\"99999\"\n"
              "PRINTER_MESSAGE=\"00006\"\nPRINTER_VERSION=\"\"\nPRINTER_SERIAL_NO=\"\"\n\n"
              "#MEDIA_INFORMATION\nMEDIA_SIZE=\"\"\nMEDIA_INITIAL=\"\"\nMEDIA_REMAIN=\"\"\n"
              "MEDIA_REMAIN_HALF=\"\"\n\n#COUNTER_INFORMATION\nTOTAL_COUNT=\"\"\n\n");
    WriteFile(static_cast<const char*>(nullptr));  // nothing, no crash
}

TEST_F(InfoFile, InterfaceThatCouldNotBeOpenedLeavesTheFile) {
    // A file already there keeps the content Touch gave it when no interface is passed.
    MakeCache();
    Touch(Cache("QP-40_AB%2012.log"));
    WriteFile(nullptr, record);
    EXPECT_EQ(Read(Cache("QP-40_AB%2012.log")), "x");
}

TEST_F(InfoFile, RewriteReplacesALongerFileWithRootsFileOfMode0644UnderAnyUmask) {
    MakeCache();
    std::ofstream(Cache("QP-40_AB%2012.log")) << std::string(5000, 'z');
    // A 5000-byte file of mode 0666 is there first; afterwards the text must match exactly, so no
    // tail of the old bytes may remain.
    chmod(Cache("QP-40_AB%2012.log").c_str(), 0666);
    // Under umask 077 a plain create would give 0600, so 0644 shows the mode is set outright; the
    // umask is restored at once so later tests are unaffected.
    const mode_t old = umask(077);
    const std::string text = Live(0);
    umask(old);
    EXPECT_EQ(text, Expected("00000", "00001", ""));
    EXPECT_EQ(Mode(Cache("QP-40_AB%2012.log")), 0644u);
}

// Whatever a user planted at the printer's file name, the daemon's live and
// offline writes end quickly with its own file there and touch nothing else.
TEST_F(InfoFile, HostileEntriesAtTheFileNameAreReplacedNeverWrittenThrough) {
    const std::string outside = test::MakeOutsideFile(root_);
    for (test::Hostile kind : test::kAllHostile) {
        SCOPED_TRACE(test::Name(kind));
        // Each kind gets a fresh run tree so entries from the previous kind cannot interfere.
        std::filesystem::remove_all(root_ + "/run");
        MakeCache();
        test::Plant(kind, Cache("QP-40_AB%2012.log"), outside);
        EXPECT_EQ(test::RunBounded([&] { return Live(0); }), Expected("00000", "00001", ""));
        EXPECT_EQ(Mode(Cache("QP-40_AB%2012.log")), 0644u);
        // The live file is removed and the same entry planted again, so the offline write faces it
        // too.
        std::filesystem::remove_all(Cache("QP-40_AB%2012.log"));
        test::Plant(kind, Cache("QP-40_AB%2012.log"), outside);
        // The lambda returns "" only so RunBounded has a value; ASSERT_TRUE checks the offline
        // write finished within the bound.
        ASSERT_TRUE(test::RunBounded([] {
            WriteFile("AB%2012");
            return "";
        }));
        EXPECT_EQ(Read(Cache("QP-40_AB%2012.log")), ComposeInfoText(OfflineInfoValues()));
        // The outside file keeps the forged text, so neither write went through the planted entry.
        EXPECT_EQ(test::ReadAll(outside), test::kForgedText);
    }
}

// A folder someone else controls is never written into: the file stays
// where it was, nothing appears where the link points.
TEST_F(InfoFile, ASwappedFolderIsNotWrittenInto) {
    MakeCache();
    const std::string elsewhere = root_ + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The cache folder is swapped for an entry pointing at elsewhere; both writes must leave
    // elsewhere empty, and the marker scan finds nothing through it.
    test::SwapFolder(paths::CacheFolder(), elsewhere);
    Live(0);
    WriteFile("AB%2012");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_EQ(pdeFileCheck("AB%2012"), 0);
}

TEST_F(InfoFile, UnsafeSerialsNeverFormAPath) {
    // A slash, "..", or a line end makes a serial unusable in a file name.
    for (const char* serial : {"../../etc/x", "a/b", "..", "a\nb"}) {
        std::strcpy(record.serial, serial);
        WriteFile(&printer, record);
        WriteFile(serial);
        EXPECT_EQ(InfoFilePath(serial), "") << serial;
    }
    // The live write refuses such a serial before asking the printer anything.
    EXPECT_TRUE(printer.queries.empty());
    EXPECT_FALSE(Exists(root_ + "/run/etc"));
    // An empty serial is not refused: it gives the name "QP-40_.log".
    EXPECT_EQ(InfoFilePath(""), paths::CacheFolder() + "/QP-40_.log");
}

TEST_F(InfoFile, SharedFoldersAreMadeStickyAndExistingOnesLeftAlone) {
    // Under umask 022 a plain mkdir would give 0755, so 01777 shows the mode is set on purpose.
    const mode_t old = umask(022);
    CheckAndMake_CacheFolder();
    EXPECT_EQ(Mode(paths::CacheParent()), 0755u);
    EXPECT_EQ(Mode(paths::CacheFolder()), 01777u);
    // Once the folder is 0755, a second call keeps that mode and does not restore 01777.
    chmod(paths::CacheFolder().c_str(), 0755);
    CheckAndMake_CacheFolder();
    CheckAndMake_CacheSubFolder();
    umask(old);
    EXPECT_EQ(Mode(paths::CacheFolder()), 0755u);
}

class Markers : public test::TempRoot {};

TEST_F(Markers, FlagsAndOneShotDeletion) {
    MakeCache();
    // The open-window marker counts while a window holds it.
    platform::HeldMarker window;
    ASSERT_TRUE(window.Acquire(platform::OpenSharedFolder(false).get(), "QP-40_AB%2012_UTIL"));
    const char* files[] = {"QP-40_AB%2012_PDE_",       "QP-40_AB%2012_TC_PDE",
                           "QP-40_AB%2012_TC_UTIL",
                           "QP-40_AB%2012_START_UTIL", "QP-40_OTHER_TC_UTIL",
                           "QP-40_AB%2012.log",        "Print_12.log"};
    for (const char* f : files) Touch(Cache(f));
    // 31 is the sum of all five marker bits: 1 + 2 + 8 + 16 from the one-shot and prefix markers,
    // plus 4 from the held _UTIL marker.
    EXPECT_EQ(pdeFileCheck("AB%2012"), 31);
    // The scan deletes one-shot markers but keeps the _PDE_ prefix marker, the held window marker,
    // another serial's marker and the log.
    EXPECT_TRUE(Exists(Cache("QP-40_AB%2012_PDE_")));
    EXPECT_FALSE(Exists(Cache("QP-40_AB%2012_TC_PDE")));
    EXPECT_TRUE(Exists(Cache("QP-40_AB%2012_UTIL")));
    EXPECT_FALSE(Exists(Cache("QP-40_AB%2012_TC_UTIL")));
    EXPECT_FALSE(Exists(Cache("QP-40_AB%2012_START_UTIL")));
    EXPECT_TRUE(Exists(Cache("QP-40_OTHER_TC_UTIL")));
    EXPECT_TRUE(Exists(Cache("QP-40_AB%2012.log")));
    // Only the markers that stayed count on a second scan.
    EXPECT_EQ(pdeFileCheck("AB%2012"), kMarkerPde | kMarkerUtil);
}

// The file planted for serial SN1, the flags the scan must return and whether the file must
// survive it.
struct MarkerCase {
    const char* file;
    int flags;
    bool remains;
};
// gtest prints the parameter with this, so a failing case is named by its file.
void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.file;
}

class MarkerNames : public test::TempRoot, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerNames, MatchByPrefix) {
    MakeCache();
    Touch(Cache(GetParam().file));
    EXPECT_EQ(pdeFileCheck("SN1"), GetParam().flags) << GetParam().file;
    EXPECT_EQ(Exists(Cache(GetParam().file)), GetParam().remains) << GetParam().file;
}

// _PDE_ matches as a prefix and stays; _PDE without the underscore, lowercase "qp-40" and serial
// SN12 match nothing, so the serial must be followed by an underscore.
INSTANTIATE_TEST_SUITE_P(
    Names, MarkerNames,
    ::testing::Values(
        MarkerCase{"QP-40_SN1_PDE_", 1, true}, MarkerCase{"QP-40_SN1_PDE_dialog-4711", 1, true},
        MarkerCase{"QP-40_SN1_PDE", 0, true}, MarkerCase{"QP-40_SN1_TC_PDE", 2, false},
        // nobody holds it: a stale open-window marker, removed
        MarkerCase{"QP-40_SN1_UTIL", 0, false}, MarkerCase{"QP-40_SN1_TC_UTIL", 8, false},
        // the exact name is deleted, so a longer one stays and counts again
        MarkerCase{"QP-40_SN1_TC_UTIL.old", 8, true}, MarkerCase{"QP-40_SN1_START_UTIL", 16, false},
        MarkerCase{"qp-40_SN1_UTIL", 0, true}, MarkerCase{"QP-40_SN12_UTIL", 0, true}));

// A window that was killed leaves its marker without a holder: the next
// scan removes it and the refresh stops.
TEST_F(Markers, AKilledWindowsMarkerIsRemovedByTheNextScan) {
    MakeCache();
    // The marker is taken inside the bounded run, and the scan there still sees it as live.
    const auto held = test::RunBounded([] {
        platform::HeldMarker window;
        window.Acquire(platform::OpenSharedFolder(false).get(), "QP-40_SN1_UTIL");
        return std::string(pdeFileCheck("SN1") == kMarkerUtil ? "live" : "not live");
        // the process ends here without releasing the marker
    });
    EXPECT_EQ(held, "live");
    EXPECT_TRUE(Exists(Cache("QP-40_SN1_UTIL")));
    // Once its holder is gone the scan no longer counts the file and deletes it.
    EXPECT_EQ(pdeFileCheck("SN1"), 0);
    EXPECT_FALSE(Exists(Cache("QP-40_SN1_UTIL")));
}

// Entries planted at every marker name: the scan is quick, follows no link
// and takes nothing a planted entry is for the open-window marker.
TEST_F(Markers, HostileEntriesAtMarkerNames) {
    const std::string outside = test::MakeOutsideFile(root_);
    for (test::Hostile kind : test::kAllHostile) {
        SCOPED_TRACE(test::Name(kind));
        std::filesystem::remove_all(root_ + "/run");
        MakeCache();
        for (const char* suffix : {"_PDE_", "_TC_PDE", "_UTIL", "_TC_UTIL", "_START_UTIL"}) {
            const std::string name = std::string("QP-40_SN1") + suffix;
            // One hard link per name would do; the outside file takes them all.
            test::Plant(kind, Cache(name), outside);
        }
        // The scan's result comes out of the bounded run as text and is parsed back with stoi.
        const auto flags = test::RunBounded([] { return std::to_string(pdeFileCheck("SN1")); });
        ASSERT_TRUE(flags.has_value());
        // No planted entry may pass for a held window marker, and the planted _UTIL entry is
        // removed.
        EXPECT_EQ(std::stoi(*flags) & kMarkerUtil, 0);
        EXPECT_FALSE(Exists(Cache("QP-40_SN1_UTIL")));
        EXPECT_EQ(test::ReadAll(outside), test::kForgedText);
    }
}

TEST_F(Markers, NoFolderOrUnsafeSerialGivesNoFlags) {
    // Without a cache folder the scan returns 0.
    EXPECT_EQ(pdeFileCheck("SN1"), 0);
    MakeCache();
    Touch(Cache("QP-40_.._TC_UTIL"));
    EXPECT_EQ(pdeFileCheck(".."), 0);
    EXPECT_EQ(pdeFileCheck(nullptr), 0);
    // The ".." serial is refused before any name is built, so the matching file is neither counted
    // nor deleted.
    EXPECT_TRUE(Exists(Cache("QP-40_.._TC_UTIL")));
}

}  // namespace
}  // namespace qp40::status
