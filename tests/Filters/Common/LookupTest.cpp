// Job options with PPD defaults behind them, the PPD reader and the job
// information file lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "Common.h"
#include "RasterToQp40.h"
#include "FilterTestSupport.h"
#include "HostileEntries.h"

namespace {

using qp40test::kTestPpd;
using qp40test::TempRoot;

struct Options {
    explicit Options(const char* text) { count = cupsParseOptions(text, 0, &list); }
    ~Options() { cupsFreeOptions(count, list); }
    int count = 0;
    cups_option_t* list = nullptr;
};

struct Ppd {
    explicit Ppd(const std::string& path) : handle(wrappedPpdOpenFile(path.c_str())) {}
    ~Ppd() { wrappedPpdClose(handle); }
    ppdfile_s* handle;
};

std::string Str(const char* s) {
    return s == nullptr ? "(null)" : s;
}

struct CupsValueCase {
    const char* options;
    const char* keyword;
    const char* expected;  // "(null)" for none
};

void PrintTo(const CupsValueCase& c, std::ostream* os) {
    *os << c.keyword << " with '" << c.options << "'";
}

class CupsValueTest : public ::testing::TestWithParam<CupsValueCase> {};

TEST_P(CupsValueTest, JobOptionThenMediaThenPpd) {
    const CupsValueCase& c = GetParam();
    Options o(c.options);
    Ppd ppd(kTestPpd);
    EXPECT_EQ(Str(_GetCupsValue(c.keyword, o.count, o.list, ppd.handle)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, CupsValueTest,
    ::testing::Values(
        // The job's own option beats the PPD default (127x178mm).
        CupsValueCase{"PageSize=153x102mm", "PageSize", "153x102mm"},
        // "media" stands in for PageSize only.
        CupsValueCase{"media=127x127mm", "PageSize", "127x127mm"},
        CupsValueCase{"media=Enable", "QelBorder", "Disable"},
        CupsValueCase{"PageSize=153x102mm media=127x127mm", "PageSize", "153x102mm"},
        CupsValueCase{"", "PageSize", "127x178mm"},
        // Values are not folded or validated.
        CupsValueCase{"QelBorder=enable", "QelBorder", "enable"},
        // The prefix ends with colon and space: QelBorderWidth is not QelBorder,
        // and a line without the space is not found.
        CupsValueCase{"", "QelColorAdjustment", "(null)"},
        // First word only; quotes stay.
        CupsValueCase{"", "QelGamma", "two"}, CupsValueCase{"", "QelChroma", "\"quoted"},
        // The first matching line wins.
        CupsValueCase{"", "QelPrintSpeed", "Disable"},
        // A line longer than 255 characters is read in pieces, each piece
        // tested as a line.
        CupsValueCase{"", "QelContrast", "7"}, CupsValueCase{"", "QelNoSuchKeyword", "(null)"}));

TEST(PpdReader, BorderWidthLineIsNotBorder) {
    // The fixture's QelBorderWidth line says Enable, QelBorder says Disable.
    Ppd ppd(kTestPpd);
    EXPECT_EQ(Str(wrappedPpdFindDefChoice(ppd.handle, "QelBorder")), "Disable");
    EXPECT_EQ(Str(wrappedPpdFindDefChoice(ppd.handle, "QelBorderWidth")), "Enable");
}

TEST(PpdReader, LookupsShareOneBufferAndRescanFromTheStart) {
    Ppd ppd(kTestPpd);
    const char* first = wrappedPpdFindDefChoice(ppd.handle, "PageSize");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "127x178mm");
    const char* second = wrappedPpdFindDefChoice(ppd.handle, "Resolution");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "300x300dpi");
    EXPECT_STREQ(wrappedPpdFindDefChoice(ppd.handle, "PageSize"), "127x178mm");
}

TEST(PpdReader, MissingFileAndNullArguments) {
    EXPECT_EQ(wrappedPpdOpenFile(nullptr), nullptr);
    Ppd missing("/nonexistent/qp40.ppd");
    ASSERT_NE(missing.handle, nullptr);
    EXPECT_EQ(wrappedPpdFindDefChoice(missing.handle, "PageSize"), nullptr);
    Options o("");
    EXPECT_EQ(_GetCupsValue("PageSize", o.count, o.list, missing.handle), nullptr);
    EXPECT_EQ(_GetCupsValue("PageSize", o.count, o.list, nullptr), nullptr);
    Ppd ppd(kTestPpd);
    EXPECT_EQ(wrappedPpdFindDefChoice(ppd.handle, nullptr), nullptr);
    EXPECT_EQ(wrappedPpdFindDefChoice(nullptr, "PageSize"), nullptr);
    wrappedPpdClose(nullptr);
}

TEST(PpdReader, KeywordWithFormatCharactersIsHarmless) {
    Ppd ppd(kTestPpd);
    EXPECT_EQ(wrappedPpdFindDefChoice(ppd.handle, "%s%n%s"), nullptr);
}

struct JobFileCase {
    const char* content;
    const char* key;
    const char* expected;
};

void PrintTo(const JobFileCase& c, std::ostream* os) {
    for (const char* p = c.content; *p; ++p) {
        if (*p == '\n') {
            *os << "\\n";
        } else if (*p == '\r') {
            *os << "\\r";
        } else {
            *os << *p;
        }
    }
}

class JobFileTest : public ::testing::TestWithParam<JobFileCase> {};

TEST_P(JobFileTest, ValueOfKey) {
    TempRoot root;
    root.WriteJobFile("42", GetParam().content);
    char out[128] = {};
    EXPECT_EQ(_GetValuePrInfoFile(GetParam().key, "42", out, sizeof out), 0);
    EXPECT_STREQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, JobFileTest,
    ::testing::Values(JobFileCase{"MEDIA_SIZE=\"00400\"\n", "MEDIA_SIZE=", "00400"},
                      // A carriage return is kept; atoi still reads 1.
                      JobFileCase{"MEDIA_REMAIN_HALF=\"1\"\r\n", "MEDIA_REMAIN_HALF=", "1\r"},
                      JobFileCase{"MEDIA_SIZE=\"00210\"\nMEDIA_SIZE=\"00400\"\n",
                                  "MEDIA_SIZE=", "00210"},
                      JobFileCase{"junk MEDIA_SIZE=\"00310\"\n", "MEDIA_SIZE=", "00310"},
                      // The "=" is part of the search text.
                      JobFileCase{"MEDIA_SIZE_X=\"00400\"\nMEDIA_SIZE \"1\"\n", "MEDIA_SIZE=", ""},
                      // Every character of the key is removed from the value.
                      JobFileCase{"MEDIA_SIZE=\"SIZE\"\n", "MEDIA_SIZE=", ""},
                      JobFileCase{"MEDIA_SIZE=\"0A4B\"\n", "MEDIA_SIZE=", "04B"},
                      JobFileCase{"MEDIA_SIZE=\"00400\"", "MEDIA_SIZE=", "00400"},
                      JobFileCase{"", "MEDIA_SIZE=", ""}));

TEST(JobFile, ValueThatDoesNotFitLeavesOutUntouched) {
    TempRoot root;
    root.WriteJobFile("7", "MEDIA_SIZE=\"00400\"\n");
    char out[5] = {'k', 'e', 'e', 'p', 0};
    _GetValuePrInfoFile("MEDIA_SIZE=", "7", out, sizeof out);
    EXPECT_STREQ(out, "keep");
    char fits[6] = {};
    _GetValuePrInfoFile("MEDIA_SIZE=", "7", fits, sizeof fits);
    EXPECT_STREQ(fits, "00400");
}

TEST(JobFile, MissingFileLeavesOutEmpty) {
    TempRoot root;
    char out[128] = {};
    EXPECT_EQ(_GetValuePrInfoFile("MEDIA_SIZE=", "99", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(JobFile, JobIdThatIsNotANumberNeverFormsAPath) {
    TempRoot root;
    // Files a traversal would reach: <cache>/Print_/../Print_1.log and
    // <cache>/Print_1/../1.log.
    std::filesystem::create_directories(root.CacheFolder() + "/Print_");
    std::filesystem::create_directories(root.CacheFolder() + "/Print_1");
    root.WriteJobFile("1", "MEDIA_SIZE=\"00400\"\n");
    for (const char* id : {"/../Print_1", "1/../1", "", "12345678901", "-1", "1 "}) {
        char out[128] = {};
        _GetValuePrInfoFile("MEDIA_SIZE=", id, out, sizeof out);
        EXPECT_STREQ(out, "") << id;
        EXPECT_EQ(JobFilePath(id), "") << id;
    }
    EXPECT_EQ(JobFilePath("1"), root.CacheFolder() + "/Print_1.log");
}

// The job's file name is predictable. Whatever a user planted there, the
// filter neither blocks, spins nor takes it: no value, and the wait goes on
// for the backend's file (counted here, not slept).
TEST(JobFile, HostileEntriesCountAsNoJobFile) {
    TempRoot root;
    const std::string outside = qp40::test::MakeOutsideFile(root.Dir());
    const std::string path = root.CacheFolder() + "/Print_42.log";
    auto check = [] {
        static int sleeps;
        sleeps = 0;
        char out[128] = {};
        _GetValuePrInfoFile("MEDIA_SIZE=", "42", out, sizeof out);
        char id[] = "42";
        PrinterStatusCheck(id, 0, nullptr, [](unsigned s) { sleeps += static_cast<int>(s); });
        return std::string(out) + "/" + std::to_string(sleeps);
    };
    for (qp40::test::Hostile kind : qp40::test::kAllHostile) {
        SCOPED_TRACE(qp40::test::Name(kind));
        qp40::test::Plant(kind, path, outside);
        EXPECT_EQ(qp40::test::RunBounded(check), "/120000");
        std::filesystem::remove_all(path);
    }
    // Root's own file that others may write is not trusted either.
    root.WriteJobFile("42", qp40::test::kForgedText);
    ::chmod(path.c_str(), 0666);
    EXPECT_EQ(qp40::test::RunBounded(check), "/120000");
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(qp40::test::RunBounded(check), "00210/1000");
}

TEST(Firmware, FixedVersion) {
    double v = 0;
    EXPECT_EQ(_GetFirmwVersion(0, &v), 0);
    EXPECT_DOUBLE_EQ(v, 1.53);
    EXPECT_EQ(_GetFirmwVersion(0, nullptr), 3);
}

// The wait's contract, on a clock that moves only when the filter sleeps: at
// least one second however early the backend's file is there, over as soon
// after that as it is there, at most 120 s, and none for a bad job-id.
TEST(JobFileWait, AtLeastASecondThenUntilTheFileIsThereAtMostTwoMinutes) {
    struct Case {
        const char* jobId;
        long appearsAtMs;  // -1: never
        long waitedMs;
    };
    const Case cases[] = {{"5", 0, 1000},         {"5", 600, 1000},  {"5", 1000, 1000},
                          {"5", 1020, 1050},      {"5", 1500, 1500}, {"5", 60000, 60000},
                          {"5", -1, 120 * 1000},  {"../5", 0, 0}};
    static TempRoot* root;
    static long now, appearsAt;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jobId) + " file at " + std::to_string(c.appearsAtMs));
        TempRoot fresh;
        root = &fresh;
        now = 0;
        appearsAt = c.appearsAtMs;
        auto clock = [](unsigned ms) {
            now += static_cast<long>(ms);
            if (appearsAt >= 0 && now >= appearsAt) root->WriteJobFile("5", "");
        };
        if (c.appearsAtMs == 0) fresh.WriteJobFile("5", "");
        std::string id = c.jobId;
        PrinterStatusCheck(id.data(), 0, nullptr, clock);
        EXPECT_EQ(now, c.waitedMs);
    }
}

// A job cancelled while its filter waits for the file (its backend gone,
// the file never coming) ends the wait at the next look.
TEST(JobFileWait, ACancelEndsIt) {
    TempRoot fresh;
    static long now;
    now = 0;
    auto clock = [](unsigned ms) {
        now += static_cast<long>(ms);
        if (now == 300) Canceled.store(1);
    };
    std::string id = "5";
    PrinterStatusCheck(id.data(), 0, nullptr, clock);
    Canceled.store(0);
    EXPECT_EQ(now, 300);
}

}  // namespace
