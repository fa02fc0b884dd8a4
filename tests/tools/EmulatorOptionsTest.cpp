/*
 * Tests the emulator's command-line parsing, its control-file language and its environment-file
 * writer. Parse puts a program name in front, so each test passes only the options. Results are
 * read from the options struct or through SerialOf, OutputFolderOf and CaptureFileOf, which work
 * out per-printer values from one parsed set. ApplyControl runs against an EmulatedQP40 and is
 * checked by the status and the WantsUnplug value it leaves. Refused input must return false and
 * leave a non-empty error.
 */
#include "EmulatorOptions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qp40::emu {
namespace {

// args is taken by value, so putting the program name first does not change the caller's list;
// ParseEmulatorOptions sees it as argv[0], as on a real command line.
bool Parse(std::vector<const char*> args, EmulatorOptions* options, std::string* error) {
    args.insert(args.begin(), "qp40-emulator");
    return ParseEmulatorOptions(int(args.size()), args.data(), options, error);
}

TEST(EmulatorOptionsTest, EveryOptionSetsItsValue) {
    EmulatorOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--printers",
                       "3",
                       "--serial",
                       "AB 12",
                       "--serial",
                       "CD 34",
                       "--status",
                       "1100",
                       "--firmware",
                       "1.20",
                       "--media",
                       "400",
                       "--initial",
                       "50",
                       "--remain",
                       "7",
                       "--remain-half",
                       "15",
                       "--counter",
                       "99",
                       "--device-id",
                       "MFG:X;MDL:Y;",
                       "--unplug-after-bytes",
                       "4096",
                       "--env-file",
                       "/tmp/e",
                       "--out",
                       "/tmp/o",
                       "--capture",
                       "/tmp/c",
                       "--control",
                       "/tmp/k",
                       "--print-ms",
                       "200",
                       "--buffer",
                       "3"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.printers, 3);
    EXPECT_EQ(o.state.status, 1100);
    EXPECT_EQ(o.state.firmware, "1.20");
    EXPECT_EQ(o.state.mediaCode, 400);
    EXPECT_EQ(o.state.mediaInitial, 50);
    EXPECT_EQ(o.state.mediaRemain, 7);
    EXPECT_EQ(o.state.mediaRemainHalf, 15);
    EXPECT_EQ(o.state.lifetimeCounter, 99);
    EXPECT_EQ(o.state.deviceId, "MFG:X;MDL:Y;");
    EXPECT_EQ(o.unplugAfterBytes, 4096);
    EXPECT_EQ(o.state.printMs, 200);
    EXPECT_EQ(o.state.bufferPrints, 3);
    EXPECT_EQ(o.envFile, "/tmp/e");
    EXPECT_EQ(o.outDir, "/tmp/o");
    EXPECT_FALSE(o.help);
    // Only two serials are given for three printers, so index 2 gets a generated serial. Index 0
    // gets "QP4 0012 345" in the defaults test and index 2 gets "...347" here, so the generated
    // number follows the index.
    EXPECT_EQ(SerialOf(o, 0), "AB 12");
    EXPECT_EQ(SerialOf(o, 1), "CD 34");
    EXPECT_EQ(SerialOf(o, 2), "QP4 0012 347");
    // Folder and capture names count printers from 1: index 0 gives printer-1 and "-1", and index
    // 2 gives printer-3 and "-3".
    EXPECT_EQ(OutputFolderOf(o, 0), "/tmp/o/printer-1");
    EXPECT_EQ(OutputFolderOf(o, 2), "/tmp/o/printer-3");
    EXPECT_EQ(o.control, "/tmp/k");
    EXPECT_EQ(CaptureFileOf(o, 0), "/tmp/c-1");
    EXPECT_EQ(CaptureFileOf(o, 2), "/tmp/c-3");
}

// The control file changes a running printer; a line it cannot apply is
// reported and nothing after it is applied.
TEST(EmulatorOptionsTest, ControlLinesChangeThePrinter) {
    EmulatedQP40 printer;
    std::string error;
    // The blank line between the two commands is accepted. The media line carries four numbers,
    // and the test checks the first, third and fourth against mediaCode, mediaRemain and
    // mediaRemainHalf.
    ASSERT_TRUE(ApplyControl("status 1200\n\nmedia 400 200 3 6\n", printer, &error)) << error;
    EXPECT_EQ(printer.State().status, 1200);
    EXPECT_EQ(printer.State().mediaCode, 400);
    EXPECT_EQ(printer.State().mediaRemain, 3);
    EXPECT_EQ(printer.State().mediaRemainHalf, 6);
    // "status 0" takes effect before the bad line, and "status 1000" after it never runs, so the
    // status stays 0.
    EXPECT_FALSE(ApplyControl("status 0\nmedia 400\nstatus 1000\n", printer, &error));
    EXPECT_EQ(error, "cannot apply \"media 400\"");
    EXPECT_EQ(printer.State().status, 0);
}

// The words of a person at the printer, each with the status it leaves.
TEST(EmulatorOptionsTest, ControlWordsActOnTheMechanism) {
    // The lines run in order on a new printer; onBus is the expected opposite of WantsUnplug.
    struct Case {
        const char* lines;
        int status;
        bool onBus;
    };
    // Each condition sets its own status and is cleared only by its own word. After power-off,
    // plug does not return the printer to the bus; only power-on does.
    const Case cases[] = {
        {"ribbon-end", 1200, true},
        {"ribbon-end\nload-media 310 200 200 400", 0, true},
        {"paper-end", 1100, true},
        {"paper-end\nload-media 310 200 200 400", 0, true},
        {"cover-open", 1000, true},
        {"cover-open\ncover-close", 0, true},
        {"jam", 1300, true},
        {"jam\nclear-jam", 0, true},
        {"jam\ncover-close", 1300, true},  // clears only its own condition
        {"unplug", 0, false},
        {"unplug\nplug", 0, true},
        {"power-off", 0, false},
        {"power-off\nplug", 0, false},
        {"power-off\npower-on", 0, true},
        {"print-ms 250", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Each case gets a new printer, so no condition carries over from the case before.
        EmulatedQP40 printer;
        std::string error;
        ASSERT_TRUE(ApplyControl(c.lines, printer, &error)) << error;
        EXPECT_EQ(printer.State().status, c.status);
        EXPECT_EQ(printer.WantsUnplug(), !c.onBus);
    }
    EmulatedQP40 printer;
    std::string error;
    ASSERT_TRUE(ApplyControl("print-ms 250", printer, &error));
    EXPECT_EQ(printer.State().printMs, 250);
    // A negative print time and an unknown word are both refused.
    EXPECT_FALSE(ApplyControl("print-ms -1", printer, &error));
    EXPECT_FALSE(ApplyControl("power-down", printer, &error));
}

TEST(EmulatorOptionsTest, DefaultsAreOnePrinterWithTheUsualState) {
    EmulatorOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--out", "/x"}, &o, &error));
    EXPECT_EQ(o.printers, 1);
    EXPECT_EQ(SerialOf(o, 0), "QP4 0012 345");
    // With a single printer the output folder is the --out path itself, with no printer-N suffix.
    EXPECT_EQ(OutputFolderOf(o, 0), "/x");
    EXPECT_EQ(o.state.mediaCode, 310);
    // -1 is the value when --unplug-after-bytes is not given.
    EXPECT_EQ(o.unplugAfterBytes, -1);
    // The same options object is parsed again; --help alone is accepted and sets help.
    ASSERT_TRUE(Parse({"--help"}, &o, &error));
    EXPECT_TRUE(o.help);
    EXPECT_NE(EmulatorUsage().find("--env-file"), std::string::npos);
}

TEST(EmulatorOptionsTest, RefusesWhatItCannotUse) {
    // Each row must be refused: printer counts 0 and 33, trailing characters, a negative or empty
    // count, letters, a status too large to fit, an unknown option, --serial with no value, a
    // negative print time and a zero buffer.
    const std::vector<std::vector<const char*>> bad = {
        {"--printers", "0"},        {"--printers", "33"}, {"--printers", "2x"},
        {"--remain", "-1"},         {"--remain", ""},     {"--media", "abc"},
        {"--status", "9999999999"}, {"--bogus", "1"},     {"--serial"},
        {"--print-ms", "-5"},       {"--buffer", "0"},
    };
    for (const auto& args : bad) {
        EmulatorOptions o;
        std::string error;
        EXPECT_FALSE(Parse(args, &o, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(EmulatorOptionsTest, EnvFileHoldsTheUmockdevDirectory) {
    // The process id in the name keeps test runs that share TempDir from using the same file.
    const std::string path = ::testing::TempDir() + "qp40-env-" + std::to_string(getpid());
    ASSERT_TRUE(WriteEnvFile(path, "/tmp/umockdev.ABC"));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "UMOCKDEV_DIR=/tmp/umockdev.ABC\n");
    // No file named path plus ".tmp" may be left beside the result after the write.
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
    unlink(path.c_str());
    // Writing into a directory that does not exist must report failure.
    EXPECT_FALSE(WriteEnvFile("/nonexistent-dir/env", "/x"));
}

}  // namespace
}  // namespace qp40::emu
