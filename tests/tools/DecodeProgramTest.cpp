// qp40-decode as a user runs it: listing, exit status, previews.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "JobStreamBuilder.h"

namespace {

using qp40::testing::Bytes;

// The exit code of one run, or -1 when the run did not end normally, together with its combined
// output.
struct ProgramRun {
    int status = -1;
    std::string output;
};

ProgramRun Decode(const std::string& arguments) {
    ProgramRun run;
#ifdef QP40_PROGRAM_EMULATOR
    // A cross-built program runs under the emulator.
    const std::string program = std::string(QP40_PROGRAM_EMULATOR) + " " + QP40_DECODE;
#else
    const std::string program = QP40_DECODE;
#endif
    // The command goes through the shell via popen, so arguments may carry redirections such as "<
    // path". 2>&1 merges error output into what is captured.
    const std::string command = program + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    // pclose returns the wait status; an end by signal counts as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class DecodeProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid in the directory name keeps separate test processes from sharing a directory.
        dir_ = ::testing::TempDir() + "qp40-decode-" + std::to_string(getpid());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string dir_;
};

TEST_F(DecodeProgramTest, ListsFramesAndWritesPreviews) {
    qp40::testing::PrintRecipe recipe;
    // In the listing, the cutter value appears as the eight-digit payload "00000120" of a frame
    // with length 8.
    recipe.cutter = 120;
    const std::string path = Write("good.bin", qp40::testing::MakePrint(recipe));
    // --png writes one preview per print into the named directory, print-1.png for the first.
    const ProgramRun run = Decode("--png " + dir_ + "/png " + path);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("@0         CNTRL  CUTTER           00000008  \"00000120\"\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("IMAGE  YPLANE           02090048  bitmap BM file 2090048 reserved 0"
                              " offset 1088 info 40 width 1920 height 1088 planes 1 bits 8"
                              " compression 0 image 2088960 ppm 11811x11811 colours 256/256"
                              " palette grey\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("CNTRL  START            --------\n"), std::string::npos);
    EXPECT_NE(run.output.find("print 1: media 401 (5x3.5in) BUFFCNTRL=1 CUTTER=120 OVERCOAT=0"
                              " PRINTSPEED=0 planes 1920x1088 at 300 dpi complete\n"),
              std::string::npos)
        << run.output;
    EXPECT_GT(std::filesystem::file_size(dir_ + "/png/print-1.png"), 1000u);

    // Standard input, quiet: prints and the count only.
    const ProgramRun quiet = Decode("--quiet < " + path);
    EXPECT_EQ(quiet.status, 0);
    // Under --quiet the frame listing, with its padded names such as "CUTTER           ", is left
    // out.
    EXPECT_EQ(quiet.output.find("CUTTER           "), std::string::npos);
    EXPECT_NE(quiet.output.find("9 frames, 1 prints, 0 problems\n"), std::string::npos);
}

TEST_F(DecodeProgramTest, MalformedStreamFailsWithOffsets) {
    Bytes bytes = qp40::testing::MakeTextFrame("CNTRL", "CUTTER", "00000120");
    // The length field starts at byte 24, so byte 26 is its third digit; the expected message
    // quotes the field as "00x00008".
    bytes[26] = 'x';
    const ProgramRun run = Decode(Write("bad.bin", bytes));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("problem @24: length field is neither eight digits nor eight"
                              " spaces: \"00x00008\"\n"),
              std::string::npos)
        << run.output;
}

TEST_F(DecodeProgramTest, UsageAndInputErrors) {
    // An unknown option and a missing input file both exit with 2, apart from the 1 for a
    // malformed stream; --help is not an error.
    EXPECT_EQ(Decode("--bogus").status, 2);
    EXPECT_EQ(Decode(dir_ + "/missing.bin").status, 2);
    EXPECT_EQ(Decode("--help").status, 0);
}

}  // namespace
