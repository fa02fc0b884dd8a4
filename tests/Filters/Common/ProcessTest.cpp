// The real rastertoqp40 program, started as CUPS starts it: arguments,
// environment (PPD, QP40_ROOT), raster on standard input or in a file, the
// stream on standard output, and SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FilterTestSupport.h"
#ifdef QP40_HAVE_STREAM_DECODER
#include "StreamDecoder.h"
#endif

namespace {

using namespace qp40test;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

#ifdef QP40_PROGRAM_EMULATOR
// The emulator's command line (qemu-user and its options), word by word.
std::vector<std::string> EmulatorWords() {
    std::vector<std::string> words;
    std::string word;
    for (const char ch : std::string(QP40_PROGRAM_EMULATOR) + " ") {
        if (ch != ' ') {
            word += ch;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}
#endif

// A started filter: its standard input is a pipe we write the raster to,
// its standard output a file.
struct Child {
    pid_t pid = -1;
    int input = -1;
    std::string outPath;

    Child(const TempRoot& root, std::vector<std::string> args) {
        outPath = root.Dir() + "/out.bin";
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        pid = fork();
        if (pid == 0) {
            dup2(pipeFds[0], 0);
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            close(pipeFds[1]);
            setenv("PPD", kTestPpd.c_str(), 1);
            std::vector<char*> argv;
#ifdef QP40_PROGRAM_EMULATOR
            // A cross-built filter runs under the emulator, with the
            // argument zero CUPS would give it.
            std::string program = QP40_FILTER_PROGRAM;
            std::vector<std::string> words = EmulatorWords();
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(const_cast<char*>("-0"));
            argv.push_back(args[0].data());
            argv.push_back(program.data());
            for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
#else
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(QP40_FILTER_PROGRAM, argv.data());
#endif
            _exit(127);
        }
        close(pipeFds[0]);
        input = pipeFds[1];
    }
    void Send(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(input, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Closes the input and returns the exit status (-signal when killed).
    int Finish() {
        if (input >= 0) close(input);
        input = -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::string Output() const { return ReadFile(outPath); }
};

std::vector<std::string> Args(const std::string& options) {
    return {"rastertoqp40", "42", "user", "title", "1", options};
}

TEST(Process, WrongArgumentCountExitsOneAtOnce) {
    TempRoot root;
    Child child(root, {"rastertoqp40", "42", "user", "title", "1"});
    EXPECT_EQ(child.Finish(), 1);
    EXPECT_TRUE(child.Output().empty());
}

TEST(Process, SixByEightJobFromStandardInput) {
    TempRoot root;
    root.WriteLoaded("42", "00400", 0);
    RasterPage page;
    page.width = 1844;
    page.height = 2436;
    Child child(root, Args("PageSize=153x204mm QelBorder=Enable QelSharpness=3"));
    child.Send(WriteRaster({page}));
    EXPECT_EQ(child.Finish(), 0);
    const std::string stream = child.Output();
    const std::vector<Frame> frames = SplitFrames(stream);
    EXPECT_EQ(Sequence(frames), Prints(1));
    EXPECT_EQ(Find(frames, "MULTICUT")->payload, "00000004");
#ifdef QP40_HAVE_STREAM_DECODER
    const qp40::decode::Stream s =
        qp40::decode::Decode(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    ASSERT_TRUE(s.Ok()) << s.problems[0].message;
    ASSERT_EQ(s.prints.size(), 1u);
    EXPECT_TRUE(s.prints[0].complete);
    EXPECT_EQ(s.prints[0].planes[qp40::decode::kPlaneY].height, 2436u);
    // The fixture PPD asks for a Matte overcoat.
    EXPECT_EQ(s.prints[0].Setting("OVERCOAT"), 1);
#endif
}

TEST(Process, TwoUpJobFromARasterFile) {
    TempRoot root;
    root.WriteLoaded("42", "00400", 1);
    RasterPage page;
    page.width = 100;
    page.height = 80;
    page.copies = 4;
    const std::string rasterPath = root.Dir() + "/job.ras";
    std::ofstream(rasterPath, std::ios::binary) << WriteRaster({page});
    std::vector<std::string> args = Args(kPlain + " PageSize=153x102mm");
    args.push_back(rasterPath);
    Child child(root, args);
    EXPECT_EQ(child.Finish(), 0);
    const std::vector<Frame> frames = SplitFrames(child.Output());
    // An odd half sheet: the first copy alone, then one two-up, then the last alone.
    ASSERT_EQ(Sequence(frames), Prints(3));
    EXPECT_EQ(Find(frames, "MULTICUT", 0)->payload, "00000402");
    EXPECT_EQ(Find(frames, "MULTICUT", 1)->payload, "00000012");
    EXPECT_EQ(Find(frames, "MULTICUT", 2)->payload, "00000402");
}

TEST(Process, SigtermDuringAPageEndsTheJobQuietly) {
    TempRoot root;
    root.WriteLoaded("42", "00400", 0);
    RasterPage page;
    page.width = 64;
    page.height = 64;
    const std::string first = WriteRaster({page});
    const std::string both = WriteRaster({page, page});
    // The second page's header and a few of its lines, then a pause.
    const size_t cut = first.size() + 200;
    Child child(root, Args(kPlain + " PageSize=153x204mm"));
    child.Send(both.substr(0, cut));
    // Past the one-second wait for the job file, the first page printed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    kill(child.pid, SIGTERM);
    child.Send(both.substr(cut));
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(Sequence(SplitFrames(child.Output())), Prints(1));
}

// The same with the job on two threads, whatever the machine: SIGTERM goes
// to the thread that reads the raster, so the page it interrupts is not
// printed either.
TEST(Process, SigtermDuringAPageEndsATwoThreadJobQuietly) {
    TempRoot root;
    root.WriteLoaded("42", "00400", 0);
    RasterPage page;
    page.width = 64;
    page.height = 64;
    const std::string first = WriteRaster({page});
    const std::string both = WriteRaster({page, page});
    const size_t cut = first.size() + 200;
    setenv("QP40_THREADS", "2", 1);
    Child child(root, Args(kPlain + " PageSize=153x204mm"));
    unsetenv("QP40_THREADS");
    child.Send(both.substr(0, cut));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    kill(child.pid, SIGTERM);
    child.Send(both.substr(cut));
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(Sequence(SplitFrames(child.Output())), Prints(1));
}

}  // namespace
