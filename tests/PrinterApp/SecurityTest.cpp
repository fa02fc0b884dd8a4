// qp40-printer-app against hostile clients: jobs built to crash it, fill
// its memory or spool, or tie the printer up end refused or aborted while
// the application goes on answering; administration from a second address
// (a network namespace of the test's own) and from a local user who is not
// root is refused, printing from both works.
#include <cups/raster.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <pwd.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AppRig.h"
#include "HostileHeaders.h"
#include "Paths.h"
#include "TestPhotos.h"

namespace qp40::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A JPEG of one grey, any size (it compresses to little whatever its size).
bool WriteJpeg(const std::string& path, int width, int height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3, 160);
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

// A raster page header and `lines` lines of its stated length (none when
// the length is absurd), written by libcups as a client would.
bool WriteRaster(const std::string& path, cups_mode_t mode, unsigned width, unsigned height,
                 unsigned bpp, unsigned bytesPerLine, unsigned lines) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    cups_raster_t* ras = cupsRasterOpen(fd, mode);
    cups_page_header2_t h = PageHeader(width, height, bpp, bytesPerLine);
    h.cupsColorSpace = bpp == 8 ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
    h.cupsNumColors = bpp / 8;
    h.HWResolution[0] = h.HWResolution[1] = 300;
    h.PageSize[0] = 288;
    h.PageSize[1] = 432;
    bool ok = ras != nullptr && cupsRasterWriteHeader2(ras, &h) != 0;
    std::vector<unsigned char> line(bytesPerLine, 128);
    for (unsigned y = 0; ok && y < lines; ++y)
        ok = cupsRasterWritePixels(ras, line.data(), bytesPerLine) == bytesPerLine;
    if (ras != nullptr) cupsRasterClose(ras);
    close(fd);
    return ok;
}

// Zeros, gzip-compressed: a few hundred kilobytes that unpack to `bytes`.
bool WriteGzipBomb(const std::string& path, size_t bytes) {
    gzFile gz = gzopen(path.c_str(), "wb9");
    if (gz == nullptr) return false;
    // A JPEG's first bytes, so the document types as JPEG once unpacked.
    const unsigned char start[] = {0xFF, 0xD8, 0xFF, 0xE0};
    gzwrite(gz, start, sizeof start);
    std::vector<char> zeros(1 << 20, 0);
    for (size_t done = 0; done < bytes; done += zeros.size())
        gzwrite(gz, zeros.data(), static_cast<unsigned>(zeros.size()));
    return gzclose(gz) == Z_OK;
}

bool Truncate(const std::string& path) {
    std::error_code ec;
    fs::resize_file(path, fs::file_size(path) / 2, ec);
    return !ec;
}

bool WriteTruncatedPng(const std::string& path) {
    return WritePng(MakeQuadrantPhoto(600, 400), path) && Truncate(path);
}

bool WriteTruncatedJpeg(const std::string& path) {
    const std::string png = path + ".png";
    return WritePng(MakeQuadrantPhoto(600, 400), png) && PngToJpeg(png, path) && Truncate(path);
}

// Runs fn in a child process as another user (and in another network
// namespace when netns is given); its exit status, or -1.
int RunAs(uid_t uid, gid_t gid, const std::string& netns, const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!netns.empty()) {
            const int ns = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(90);
        }
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(91);
        _exit(fn());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

// One IPP request to the printer at host:port as the process's user; the
// IPP status, or the HTTP-level failure libcups reports.
// signIn: HTTP Basic credentials "user:password" sent with the request.
ipp_status_t Request(const std::string& host, int port, const std::string& printerUri,
                     ipp_op_t op, const std::string& document = "",
                     const std::string& signIn = "") {
    http_t* http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
    if (http == nullptr) return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    if (!signIn.empty()) {
        char encoded[256];
        httpEncode64_2(encoded, sizeof encoded, signIn.c_str(), static_cast<int>(signIn.size()));
        httpSetAuthString(http, "Basic", encoded);
    }
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    if (!document.empty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     "image/jpeg");
    ipp_t* response = document.empty() ? cupsDoRequest(http, request, "/ipp/print")
                                       : cupsDoFileRequest(http, request, "/ipp/print",
                                                           document.c_str());
    const ipp_status_t status = cupsLastError();
    ippDelete(response);
    httpClose(http);
    return status;
}

// A form posted to a web page; the HTTP status.
int WebPost(int port, const std::string& path, const std::string& body) {
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                10000, nullptr);
    if (http == nullptr) return -1;
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
    httpSetLength(http, body.size());
    http_status_t status = HTTP_STATUS_ERROR;
    if (httpPost(http, path.c_str()) == 0 && httpWrite2(http, body.data(), body.size()) >= 0) {
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
    }
    httpFlush(http);
    httpClose(http);
    return status;
}

bool Refused(ipp_status_t s) {
    return s == IPP_STATUS_ERROR_NOT_AUTHORIZED || s == IPP_STATUS_ERROR_FORBIDDEN ||
           s == IPP_STATUS_ERROR_NOT_AUTHENTICATED || s == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
}

class SecurityTest : public ::testing::Test {
  protected:
    void StartRig(std::vector<std::string> appArgs = {}) {
        AppRigConfig config;
        config.app = QP40_PRINTER_APP;
        config.emulator = QP40_EMULATOR;
        config.iccProfile = QP40_ICC_PROFILE;
        config.appArgs = std::move(appArgs);
        std::string error;
        rig_ = AppRig::Start(config, &error);
        ASSERT_TRUE(rig_) << error;
        ASSERT_TRUE(rig_->WaitForPrinter(30s)) << ReadFile(rig_->appLog());
        jpeg_ = rig_->work() + "/small.jpg";
        ASSERT_TRUE(WriteJpeg(jpeg_, 600, 400));
    }
    void TearDown() override {
        if (HasFailure() && rig_)
            std::printf("--- app log (end) ---\n%s\n", Tail(ReadFile(rig_->appLog())).c_str());
    }
    static std::string Tail(const std::string& text) {
        return text.size() > 20000 ? text.substr(text.size() - 20000) : text;
    }
    // A loopback connection and a request to the printer, as root.
    http_t* Connect() {
        return httpConnect2("127.0.0.1", rig_->port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER,
                            1, 10000, nullptr);
    }
    ipp_t* PrinterRequest(ipp_op_t op) {
        ipp_t* request = ippNewRequest(op);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     rig_->PrinterUri().c_str());
        return request;
    }
    bool Answers() {
        ipp_t* response = rig_->PrinterAttributes({"printer-state"});
        ippDelete(response);
        return response != nullptr;
    }
    // The job's job-state-message, as root asks.
    std::string JobMessage(int job) {
        ipp_t* request = PrinterRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        http_t* http = Connect();
        ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
        httpClose(http);
        const char* message =
            ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr);
        std::string text = message != nullptr ? message : "";
        ippDelete(response);
        return text;
    }
    // fn's exit status, run as user nobody, who has no password to give.
    static int AsNobody(const std::function<int()>& fn) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) return -1;
        return RunAs(nobody->pw_uid, nobody->pw_gid, "", [&] {
            cupsSetPasswordCB2(NoPassword, nullptr);
            return fn();
        });
    }
    // The test's PAM service takes any password: who is signed in decides.
    void AnyPasswordSignsIn() {
        const std::string pamDir = rig_->qp40Root() + std::string(paths::kPamConfigDir);
        fs::create_directories(pamDir);
        std::ofstream(pamDir + "/" + std::string(paths::kPrinterAppPamService))
            << "auth required pam_permit.so\naccount required pam_permit.so\n";
    }
    // A held job of "alice" named "alice-secret-photo"; its id, or -1.
    int PrintAlicesSecretJob() {
        http_t* http = Connect();
        if (http == nullptr) return -1;
        ipp_t* print = PrinterRequest(IPP_OP_PRINT_JOB);
        ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     "alice");
        ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                     "alice-secret-photo");
        ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     "image/jpeg");
        ippAddString(print, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
        ipp_t* printed = cupsDoFileRequest(http, print, "/ipp/print", jpeg_.c_str());
        httpClose(http);
        ipp_attribute_t* id = ippFindAttribute(printed, "job-id", IPP_TAG_INTEGER);
        const int job = id != nullptr ? ippGetInteger(id, 0) : -1;
        ippDelete(printed);
        return job;
    }
    uint64_t SpoolBytes() {
        uint64_t bytes = 0;
        std::error_code ec;
        const fs::path spool = rig_->qp40Root() + std::string(paths::kPrinterAppSpool);
        for (const auto& e : fs::recursive_directory_iterator(spool, ec))
            if (e.is_regular_file(ec)) bytes += e.file_size(ec);
        return bytes;
    }
    std::unique_ptr<AppRig> rig_;
    std::string jpeg_;
};

struct HostileJob {
    const char* name;
    std::function<bool(const std::string&)> make;
    const char* format;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Our photo decoder refuses it: the job is aborted, not cancelled.
    bool refusedByDecoder = false;
    // Said to the client (refused) or in the job's job-state-message.
    const char* why = nullptr;
};

// A file of the given size past the JPEG signature (PAPPL spools it whole
// before anything looks into it).
bool WriteLargeFile(const std::string& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string chunk(1 << 20, '\x5a');
    out << "\xFF\xD8\xFF";
    for (uint64_t written = 3; out && written < bytes; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<uint64_t>(chunk.size(), bytes - written)));
    return static_cast<bool>(out);
}

// The application's peak resident memory (VmHWM), bytes; 0 when unknown.
uint64_t PeakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// The most the application may hold at its peak. Its largest piece of work
// is one page of the largest medium at 600 dpi (6 x 9 in: 3600 x 5400 RGB,
// 58 MB) held as the decoded photo, the placed page and the filter's
// planes at once, about 3 x 58 MB, plus the program and libraries (about
// 40 MB): 300 MB. Under AddressSanitizer freed memory is held back in its
// quarantine (256 MB) and every allocation is padded: 300 MB more.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kMaxPeakMemory = 600ull << 20;
#else
constexpr uint64_t kMaxPeakMemory = 300ull << 20;
#endif

TEST_F(SecurityTest, HostileJobsEndRefusedOrAbortedAndTheAppAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartRig());
    const HostileJob jobs[] = {
        {"URF line length wraps (47-byte job)",
         [](const std::string& p) {
             return WriteRaster(p, CUPS_RASTER_WRITE_APPLE, (1u << 29) + 1, 4, 8, 1, 0);
         },
         "image/urf", {}},
        {"PWG line length wraps",
         [](const std::string& p) {
             return WriteRaster(p, CUPS_RASTER_WRITE_PWG, (1u << 29) + 1, 4, 8, 1, 0);
         },
         "image/pwg-raster", {}},
        {"PWG height near 2^32",
         [](const std::string& p) {
             return WriteRaster(p, CUPS_RASTER_WRITE_PWG, 64, 0xFFFFFFF0u, 8, 64, 8);
         },
         "image/pwg-raster", {}},
        {"PWG page wider than any medium",
         [](const std::string& p) {
             return WriteRaster(p, CUPS_RASTER_WRITE_PWG, 20000, 2, 24, 60000, 2);
         },
         "image/pwg-raster", {}},
        {"truncated PNG", WriteTruncatedPng, "image/png", {}, true},
        {"truncated JPEG", WriteTruncatedJpeg, "image/jpeg", {}, true},
        {"JPEG larger than the largest medium",
         [](const std::string& p) { return WriteJpeg(p, 9000, 9000); }, "image/jpeg", {}},
        {"gzip bomb (256 MiB of zeros)",
         [](const std::string& p) { return WriteGzipBomb(p, 256u << 20); }, "image/jpeg",
         {{"compression", "gzip"}}, false, "larger than 64 MiB"},
        {"document just over 64 MiB",
         [](const std::string& p) { return WriteLargeFile(p, (64u << 20) + 1); }, "image/jpeg",
         {}, false, "larger than 64 MiB"},
    };
    // What is advertised is what is enforced.
    ipp_t* limits = rig_->PrinterAttributes({"job-k-octets-supported"});
    int upper = 0;
    ippGetRange(ippFindAttribute(limits, "job-k-octets-supported", IPP_TAG_RANGE), 0, &upper);
    ippDelete(limits);
    EXPECT_EQ(upper, 64 * 1024);
    for (const HostileJob& h : jobs) {
        SCOPED_TRACE(h.name);
        const std::string file = rig_->work() + "/hostile";
        ASSERT_TRUE(h.make(file));
        std::string error;
        const int job = rig_->Print(file, h.format, h.attributes, &error);
        if (job > 0) {
            const int state = rig_->WaitForJob(job, 120s);
            EXPECT_TRUE(state == IPP_JSTATE_ABORTED ||
                        (state == IPP_JSTATE_CANCELED && !h.refusedByDecoder))
                << "job-state " << state;
            error = JobMessage(job);
        }
        if (h.why != nullptr) {
            EXPECT_NE(error.find(h.why), std::string::npos) << error;
        }
        EXPECT_TRUE(Answers());
        EXPECT_LT(SpoolBytes(), 80u << 20);
        const uint64_t peak = PeakMemory(rig_->appPid());
        EXPECT_GT(peak, 0u);
        EXPECT_LT(peak, kMaxPeakMemory);
        std::printf("%s: peak memory %llu MiB\n", h.name, static_cast<unsigned long long>(peak >> 20));
        fs::remove(file);
    }
    // And a sound job still prints.
    std::string error;
    const int job = rig_->Print(jpeg_, "image/jpeg", {}, &error);
    ASSERT_GT(job, 0) << error;
    EXPECT_EQ(rig_->WaitForJob(job, 120s), IPP_JSTATE_COMPLETED);
}

// A client that stops in the middle of a page: its job ends at the stall
// time, and the printer takes the next job.
TEST_F(SecurityTest, StalledStreamEndsTheJob) {
    ASSERT_NO_FATAL_FAILURE(StartRig({"-o", "stall-timeout=2"}));
    const std::string file = rig_->work() + "/page.pwg";
    ASSERT_TRUE(WriteRaster(file, CUPS_RASTER_WRITE_PWG, 1200, 1800, 24, 3600, 100));
    const std::string bytes = ReadFile(file);
    http_t* http = Connect();
    ASSERT_NE(http, nullptr);
    ipp_t* request = PrinterRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "x");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "image/pwg-raster");
    const http_status_t sent = cupsSendRequest(http, request, "/ipp/print", CUPS_LENGTH_VARIABLE);
    ippDelete(request);
    ASSERT_EQ(sent, HTTP_STATUS_CONTINUE);
    ASSERT_EQ(cupsWriteRequestData(http, bytes.data(), bytes.size()), HTTP_STATUS_CONTINUE);
    httpFlushWrite(http);
    // ... and nothing more: the job must end by itself.
    int state = 0;
    for (int i = 0; i < 60 && state == 0; ++i) {
        std::this_thread::sleep_for(1s);
        ipp_t* jobs = PrinterRequest(IPP_OP_GET_JOBS);
        ippAddString(jobs, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "completed");
        ippAddString(jobs, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "job-state");
        http_t* poll = Connect();
        ipp_t* response = cupsDoRequest(poll, jobs, "/ipp/print");
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
            state = ippGetInteger(a, 0);
        ippDelete(response);
        httpClose(poll);
    }
    httpClose(http);
    EXPECT_EQ(state, IPP_JSTATE_ABORTED);
    std::string error;
    const int job = rig_->Print(jpeg_, "image/jpeg", {}, &error);
    ASSERT_GT(job, 0) << error;
    EXPECT_EQ(rig_->WaitForJob(job, 120s), IPP_JSTATE_COMPLETED);
}

// Clients that hang up before their answer is written (a phone leaving the
// network, a scanner of the port): the answer's writes fail, and the
// application goes on serving the next client.
TEST_F(SecurityTest, ClientsThatHangUpDoNotStopTheApp) {
    ASSERT_NO_FATAL_FAILURE(StartRig());
    const std::string page = "GET " + rig_->PrinterWebPath() +
                             "/ HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Language: de\r\n\r\n";
    for (int i = 0; i < 20; ++i) {
        // The whole attribute set: an answer of several writes.
        http_t* http = Connect();
        ASSERT_NE(http, nullptr);
        ipp_t* request = PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "all");
        EXPECT_EQ(cupsSendRequest(http, request, "/ipp/print", ippLength(request)),
                  HTTP_STATUS_CONTINUE);
        ippDelete(request);
        httpClose(http);
        // And a web page, asked on a bare socket that is closed at once.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(rig_->port()));
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(send(fd, page.data(), page.size(), MSG_NOSIGNAL), ssize_t(page.size()));
        close(fd);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(Answers());
    std::string error;
    const int job = rig_->Print(jpeg_, "image/jpeg", {}, &error);
    ASSERT_GT(job, 0) << error;
    EXPECT_EQ(rig_->WaitForJob(job, 120s), IPP_JSTATE_COMPLETED);
}

// Held jobs are kept up to a limit; past it new jobs are refused.
TEST_F(SecurityTest, FloodOfHeldJobsIsCapped) {
    ASSERT_NO_FATAL_FAILURE(StartRig());
    int accepted = 0, refused = 0;
    for (int i = 0; i < 24; ++i) {
        std::string error;
        if (rig_->Print(jpeg_, "image/jpeg", {{"job-hold-until", "indefinite"}}, &error) > 0)
            ++accepted;
        else
            ++refused;
    }
    EXPECT_LE(accepted, 16);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(Answers());
}

// Defaults a job could not take (out of range, a path for a keyword) are
// set back, in the printer's attributes and in the saved state.
TEST_F(SecurityTest, DefaultsAreHeldToWhatJobsTake) {
    ASSERT_NO_FATAL_FAILURE(StartRig());
    http_t* http = Connect();
    ASSERT_NE(http, nullptr);
    ipp_t* request = PrinterRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "sharpness-default", 999);
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overcoat-finish-default", nullptr,
                 "../../etc/passwd");
    ippDelete(cupsDoRequest(http, request, "/ipp/print"));
    httpClose(http);
    const std::string state =
        rig_->qp40Root() + std::string(paths::kPrinterAppStateFile);
    std::string sharpness, finish;
    for (int i = 0; i < 50; ++i) {
        ipp_t* attrs = rig_->PrinterAttributes({"sharpness-default", "overcoat-finish-default"});
        char text[256] = "";
        ippAttributeString(ippFindAttribute(attrs, "sharpness-default", IPP_TAG_ZERO), text,
                           sizeof text);
        sharpness = text;
        text[0] = '\0';
        ippAttributeString(ippFindAttribute(attrs, "overcoat-finish-default", IPP_TAG_ZERO), text,
                           sizeof text);
        finish = text;
        ippDelete(attrs);
        if (sharpness != "999" && finish.find("passwd") == std::string::npos &&
            ReadFile(state).find("passwd") == std::string::npos)
            break;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(sharpness, "0");
    EXPECT_EQ(finish.find("passwd"), std::string::npos) << finish;
    EXPECT_EQ(ReadFile(state).find("passwd"), std::string::npos);
    EXPECT_EQ(ReadFile(state).find("999"), std::string::npos);
}

// A local user who is not root: administration refused over loopback (no
// sign-in, or signed in but not in the admin group) and the local socket
// closed to them; printing works. Signed in and in the admin group, the
// same request passes. The test's PAM service accepts any password, so the
// group decides.
TEST_F(SecurityTest, LocalUsersNeedTheAdminGroup) {
    ASSERT_TRUE(getpwnam("nobody") && getpwnam("daemon"));
    const passwd nobodyEntry = *getpwnam("nobody"), daemonEntry = *getpwnam("daemon");
    const passwd *nobody = &nobodyEntry, *daemonUser = &daemonEntry;
    const group* nogroup = getgrgid(nobody->pw_gid);
    ASSERT_TRUE(nogroup);
    ASSERT_NO_FATAL_FAILURE(StartRig({"-o", std::string("admin-group=") + nogroup->gr_name}));
    AnyPasswordSignsIn();
    fs::permissions(rig_->work(), fs::perms::all);  // the users read the JPEG
    fs::permissions(jpeg_, fs::perms::owner_read | fs::perms::others_read);
    const std::string uri = rig_->PrinterUri();
    const int port = rig_->port();
    const std::string socketPath = rig_->qp40Root() + std::string(paths::kPrinterAppRuntimeDir) +
                                   "/qp40-printer-app.sock";
    struct stat st {};
    ASSERT_EQ(stat(socketPath.c_str(), &st), 0);
    ASSERT_EQ(stat(fs::path(socketPath).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 077, 0u);

    auto as = [&](const passwd* user, const std::function<int()>& fn) {
        return RunAs(user->pw_uid, user->pw_gid, "", fn);
    };
    EXPECT_EQ(as(nobody, [&] {
                  cupsSetPasswordCB2(NoPassword, nullptr);
                  return Refused(Request("127.0.0.1", port, uri, IPP_OP_PAUSE_PRINTER)) ? 0 : 1;
              }),
              0);
    EXPECT_EQ(as(daemonUser, [&] {
                  cupsSetPasswordCB2(NoPassword, nullptr);
                  return Refused(Request("127.0.0.1", port, uri, IPP_OP_PAUSE_PRINTER, "",
                                         "daemon:secret"))
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(as(nobody, [&] {
                  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                  sockaddr_un a{};
                  a.sun_family = AF_UNIX;
                  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
                  return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(as(nobody, [&] {
                  return Request("127.0.0.1", port, uri, IPP_OP_PRINT_JOB, jpeg_) <
                                 IPP_STATUS_ERROR_BAD_REQUEST
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(as(nobody, [&] {
                  cupsSetPasswordCB2(NoPassword, nullptr);
                  return Request("127.0.0.1", port, uri, IPP_OP_PAUSE_PRINTER, "",
                                 "nobody:secret") <
                                 IPP_STATUS_ERROR_BAD_REQUEST
                             ? 0
                             : 1;
              }),
              0);
    // The printer page's form actions (hold new jobs, ...) too.
    const std::string home = rig_->PrinterWebPath() + "/";
    EXPECT_EQ(as(nobody, [&] { return WebPost(port, home, "action=hold-new-jobs") == 401 ? 0 : 1; }),
              0);
    EXPECT_EQ(WebPost(port, home, "action=hold-new-jobs"), HTTP_STATUS_OK);
    // Root on this machine needs no sign-in.
    EXPECT_LT(Request("127.0.0.1", port, uri, IPP_OP_RESUME_PRINTER), IPP_STATUS_ERROR_BAD_REQUEST);
}

// A network namespace joined to this one by a veth pair, with addresses of
// a documentation range (RFC 5737, TEST-NET-3) on the two ends only; the
// machine must have none of that range itself.
class SecondAddress {
  public:
    SecondAddress() : name_("qp40s" + std::to_string(getpid() % 100000)) {
        const std::string host = "qp40h" + std::to_string(getpid() % 100000);
        const std::string peer = "qp40p" + std::to_string(getpid() % 100000);
        hostLink_ = host;
        ok_ = Ip({"netns", "add", name_}) &&
              Ip({"link", "add", host, "type", "veth", "peer", "name", peer}) &&
              Ip({"link", "set", peer, "netns", name_}) &&
              Ip({"addr", "add", std::string(kHost) + "/30", "dev", host}) &&
              Ip({"link", "set", host, "up"}) &&
              Ip({"-n", name_, "addr", "add", "203.0.113.2/30", "dev", peer}) &&
              Ip({"-n", name_, "link", "set", peer, "up"}) &&
              Ip({"-n", name_, "link", "set", "lo", "up"});
    }
    ~SecondAddress() {
        Ip({"link", "del", hostLink_});
        Ip({"netns", "del", name_});
    }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    static constexpr const char* kHost = "203.0.113.1";
    // No address or route of the machine in the range.
    static bool RangeFree() {
        std::string output;
        return RunProgram({FindProgram("ip"), "-o", "addr", "show", "to", "203.0.113.0/24"},
                          ChildEnv{}, &output, 20s) == 0 &&
               output.empty() &&
               RunProgram({FindProgram("ip"), "route", "show", "203.0.113.0/24"}, ChildEnv{},
                          &output, 20s) == 0 &&
               output.empty();
    }

  private:
    static bool Ip(std::vector<std::string> args) {
        args.insert(args.begin(), FindProgram("ip"));
        std::string output;
        return RunProgram(args, ChildEnv{}, &output, 20s) == 0;
    }
    std::string name_, hostLink_;
    bool ok_ = false;
};

// From another address: printing works (over TLS, which PAPPL asks remote
// clients for), administration is refused.
TEST_F(SecurityTest, SecondAddressPrintsButCannotAdminister) {
    ASSERT_FALSE(FindProgram("ip").empty()) << "iproute2 is missing";
    ASSERT_TRUE(SecondAddress::RangeFree()) << "the machine uses 203.0.113.0/24";
    SecondAddress net;
    ASSERT_TRUE(net.ok());
    ASSERT_NO_FATAL_FAILURE(StartRig({"-o", "listen-hostname=*", "-o", "server-options="}));
    const int port = rig_->port();
    const std::string uri = "ipp://" + std::string(SecondAddress::kHost) + ":" +
                            std::to_string(port) + "/ipp/print" + rig_->PrinterWebPath();
    const std::string jpeg = jpeg_;
    const ipp_op_t adminOps[] = {IPP_OP_PAUSE_PRINTER, IPP_OP_CANCEL_JOBS,
                                 IPP_OP_SET_PRINTER_ATTRIBUTES};
    for (ipp_op_t op : adminOps) {
        SCOPED_TRACE(ippOpString(op));
        EXPECT_EQ(RunAs(0, 0, net.name(), [&] {
                      cupsSetPasswordCB2(NoPassword, nullptr);
                      const ipp_status_t s = Request(SecondAddress::kHost, port, uri, op);
                      std::fprintf(stderr, "%s: %s\n", ippOpString(op), ippErrorString(s));
                      return s >= IPP_STATUS_ERROR_BAD_REQUEST &&
                                     s != IPP_STATUS_ERROR_SERVICE_UNAVAILABLE
                                 ? 0
                                 : 1;
                  }),
                  0);
    }
    EXPECT_EQ(RunAs(0, 0, net.name(), [&] {
                  const ipp_status_t s =
                      Request(SecondAddress::kHost, port, uri, IPP_OP_PRINT_JOB, jpeg);
                  std::fprintf(stderr, "Print-Job: %s\n", ippErrorString(s));
                  return s <
                                 IPP_STATUS_ERROR_BAD_REQUEST
                             ? 0
                             : 1;
              }),
              0) << Tail(ReadFile(rig_->appLog()));
    EXPECT_TRUE(Answers());
}


// The values, as text, of the attributes of one group in the answer to a
// request sent to the printer at port from this process's user (signed in
// with "user:password" when given): "name=value;" each; "" when refused.
std::string ValuesSeen(int port, ipp_t* request, ipp_tag_t group, const char* signIn) {
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                10000, nullptr);
    if (http == nullptr) {
        ippDelete(request);
        return "";
    }
    if (signIn != nullptr) {
        char encoded[256];
        httpEncode64_2(encoded, sizeof encoded, signIn, static_cast<int>(std::strlen(signIn)));
        httpSetAuthString(http, "Basic", encoded);
    }
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    std::string seen;
    char value[1024];
    for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr;
         a = ippNextAttribute(response))
        if (ippGetName(a) != nullptr && ippGetGroupTag(a) == group) {
            ippAttributeString(a, value, sizeof value);
            seen += std::string(ippGetName(a)) + "=" + value + ";";
        }
    ippDelete(response);
    httpClose(http);
    return seen;
}

ipp_t* RequestAs(ipp_op_t op, const std::string& printerUri, const char* user) {
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user);
    return request;
}

// The values of a job's private attributes (job-name, the user and host it
// came from) in a Get-Jobs or Get-Job-Attributes answer, as the given
// requesting-user-name asks; "" when refused.
std::string PrivateValuesSeen(int port, const std::string& printerUri, ipp_op_t op, int job,
                              const char* user, const char* signIn) {
    ipp_t* request = RequestAs(op, printerUri, user);
    if (op == IPP_OP_GET_JOB_ATTRIBUTES)
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    static const char* const names[] = {"job-name", "job-originating-user-name",
                                        "job-originating-host-name"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  names);
    return ValuesSeen(port, request, IPP_TAG_JOB, signIn);
}

// A printer subscription to job events, pulled with Get-Notifications
// (ippget), made as the given requesting-user-name; its id, or 0.
int SubscribeToJobEvents(int port, const std::string& printerUri, const char* user) {
    ipp_t* request = RequestAs(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, printerUri, user);
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                 "ippget");
    static const char* const events[] = {"job-created", "job-state-changed"};
    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", 2, nullptr,
                  events);
    const std::string seen = ValuesSeen(port, request, IPP_TAG_SUBSCRIPTION, nullptr);
    const size_t at = seen.find("notify-subscription-id=");
    return at == std::string::npos ? 0 : std::atoi(seen.c_str() + at + 23);
}

// A request naming subscriptions, as the given requesting-user-name:
// notify-subscription-ids for Get-Notifications, else the first id as
// notify-subscription-id (none when there are no ids).
ipp_t* SubscriptionRequest(ipp_op_t op, const std::string& printerUri, const char* user,
                           const std::vector<int>& ids) {
    ipp_t* request = RequestAs(op, printerUri, user);
    if (op == IPP_OP_GET_NOTIFICATIONS)
        ippAddIntegers(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids",
                       static_cast<int>(ids.size()), ids.data());
    else if (!ids.empty())
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                      ids.front());
    return request;
}

// Every event of the subscription so far, as the given user asks. (No
// notify-sequence-numbers: PAPPL 1.3.1 counts them from 0, and asking from
// 1 leaves out the first event.)
std::string EventsSeen(int port, const std::string& printerUri, int subscription,
                       const char* user, const char* signIn) {
    return ValuesSeen(port,
                      SubscriptionRequest(IPP_OP_GET_NOTIFICATIONS, printerUri, user,
                                          {subscription}),
                      IPP_TAG_EVENT_NOTIFICATION, signIn);
}

// As CUPS's default policy has it: a job's name, user and host are shown to
// its owner and to administrators (root here), not to other users, over
// IPP and on the printer's page. (Get-Job-Attributes of another's job, or
// of one's own without signing in, is refused outright.)
TEST_F(SecurityTest, JobNamesAreForTheirOwnersAndAdministrators) {
    ASSERT_TRUE(getpwnam("nobody"));
    const passwd nobody = *getpwnam("nobody");
    ASSERT_NO_FATAL_FAILURE(StartRig());
    AnyPasswordSignsIn();
    const int job = PrintAlicesSecretJob();
    ASSERT_GT(job, 0) << cupsLastErrorString();

    const std::string uri = rig_->PrinterUri();
    const int port = rig_->port();
    struct Asker {
        const char* who;
        bool root;
        const char* user;
        const char* signIn;
        bool sees;
    };
    const Asker askers[] = {{"another user", false, "bob", nullptr, false},
                            {"another user signed in", false, "bob", "bob:secret", false},
                            {"the owner signed in", false, "alice", "alice:secret", true},
                            {"root", true, "bob", nullptr, true}};
    for (const ipp_op_t op : {IPP_OP_GET_JOBS, IPP_OP_GET_JOB_ATTRIBUTES}) {
        for (const Asker& asker : askers) {
            SCOPED_TRACE(std::string(ippOpString(op)) + " by " + asker.who);
            auto ask = [&] {
                cupsSetPasswordCB2(NoPassword, nullptr);
                const std::string seen =
                    PrivateValuesSeen(port, uri, op, job, asker.user, asker.signIn);
                auto has = [&](const char* text) { return seen.find(text) != std::string::npos; };
                if (asker.sees)
                    return has("job-name=alice-secret-photo;") &&
                                   has("job-originating-user-name=alice;")
                               ? 0
                               : 1;
                const bool answered = op == IPP_OP_GET_JOB_ATTRIBUTES ||
                                      (has("job-name=Withheld;") &&
                                       has("job-originating-user-name=anonymous;"));
                return answered && !has("alice") ? 0 : 1;
            };
            EXPECT_EQ(asker.root ? ask() : RunAs(nobody.pw_uid, nobody.pw_gid, "", ask), 0)
                << PrivateValuesSeen(port, uri, op, job, asker.user, asker.signIn);
        }
    }
    // Owners by requesting-user-name, as PAPPL and CUPS name them, in a list.
    EXPECT_EQ(RunAs(nobody.pw_uid, nobody.pw_gid, "", [&] {
                  return PrivateValuesSeen(port, uri, IPP_OP_GET_JOBS, job, "alice", nullptr)
                                 .find("job-name=alice-secret-photo;") != std::string::npos
                             ? 0
                             : 1;
              }),
              0);
    // The printer's page lists the job: its name for root only.
    const std::string page = rig_->PrinterWebPath() + "/";
    EXPECT_NE(rig_->WebPage(page).find("alice-secret-photo"), std::string::npos);
    EXPECT_EQ(RunAs(nobody.pw_uid, nobody.pw_gid, "", [&] {
                  const std::string body = rig_->WebPage(page);
                  return !body.empty() && body.find("alice-secret-photo") == std::string::npos &&
                                 body.find("Withheld") != std::string::npos
                             ? 0
                             : 1;
              }),
              0);
}

// Job events pulled from a printer subscription (Get-Notifications) name
// the job, its owner and whoever held it only to the owner and to
// administrators: another user, on their own subscription, gets the
// withheld values, as in Get-Jobs; root sees them on anyone's.
TEST_F(SecurityTest, JobEventsNameTheJobOnlyToItsOwnerAndAdministrators) {
    ASSERT_TRUE(getpwnam("nobody"));
    ASSERT_NO_FATAL_FAILURE(StartRig());
    AnyPasswordSignsIn();
    const std::string uri = rig_->PrinterUri();
    const int port = rig_->port();
    // Exit statuses carry the id: the rig's first few subscriptions fit.
    const int bobs = AsNobody([&] { return SubscribeToJobEvents(port, uri, "bob"); });
    const int alices = AsNobody([&] { return SubscribeToJobEvents(port, uri, "alice"); });
    const int roots = SubscribeToJobEvents(port, uri, "root");
    ASSERT_GT(bobs, 0);
    ASSERT_GT(alices, 0);
    ASSERT_GT(roots, 0);
    const int job = PrintAlicesSecretJob();
    ASSERT_GT(job, 0) << cupsLastErrorString();
    // The owner holds it again, signed in: the event's text names her.
    ASSERT_EQ(AsNobody([&] {
                  ipp_t* hold = RequestAs(IPP_OP_HOLD_JOB, uri, "alice");
                  ippAddInteger(hold, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
                  ValuesSeen(port, hold, IPP_TAG_OPERATION, "alice:secret");
                  return cupsLastError() == IPP_STATUS_OK ? 0 : 1;
              }),
              0) << "Hold-Job by the owner";

    struct Reader {
        const char* who;
        bool root;
        int subscription;
        const char* user;
        const char* signIn;
        bool sees;
    };
    const Reader readers[] = {{"another user signed in", false, bobs, "bob", "bob:secret", false},
                              {"the owner signed in", false, alices, "alice", "alice:secret", true},
                              {"root", true, roots, "root", nullptr, true},
                              {"root, another user's subscription", true, bobs, "root", nullptr,
                               true}};
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.who);
        auto read = [&] {
            const std::string seen =
                EventsSeen(port, uri, reader.subscription, reader.user, reader.signIn);
            auto has = [&](const char* text) { return seen.find(text) != std::string::npos; };
            const bool both = has("notify-subscribed-event=job-created;") &&
                              has("notify-subscribed-event=job-state-changed;");
            const bool right =
                reader.sees ? has("job-name=alice-secret-photo;") &&
                                  has("job-originating-user-name=alice;") &&
                                  has("notify-text=Job held by 'alice'.;")
                            : has("job-name=Withheld;") &&
                                  has("job-originating-user-name=anonymous;") &&
                                  has("notify-text=Job held.;") && !has("alice");
            if (both && right) return 0;
            std::fprintf(stderr, "%s: %s\n", reader.who, seen.c_str());
            return 1;
        };
        EXPECT_EQ(reader.root ? read() : AsNobody(read), 0);
    }
}

// Subscriptions belong to whoever made them, as in CUPS's default policy:
// reading one's events, renewing or cancelling it needs its owner signed
// in, root or an administrator, as acting on a job does (all of the ids
// Get-Notifications names); the subscriber's name is shown only to the
// owner (by requesting-user-name too, as in Get-Jobs) and administrators.
TEST_F(SecurityTest, SubscriptionsBelongToWhoeverMadeThem) {
    ASSERT_TRUE(getpwnam("nobody"));
    const group* nogroup = getgrgid(getpwnam("nobody")->pw_gid);
    ASSERT_TRUE(nogroup);
    // nobody, signed in, administers.
    ASSERT_NO_FATAL_FAILURE(StartRig({"-o", std::string("admin-group=") + nogroup->gr_name}));
    AnyPasswordSignsIn();
    const std::string uri = rig_->PrinterUri();
    const int port = rig_->port();
    const int alices = AsNobody([&] { return SubscribeToJobEvents(port, uri, "alice"); });
    const int bobs = AsNobody([&] { return SubscribeToJobEvents(port, uri, "bob"); });
    ASSERT_GT(alices, 0);
    ASSERT_GT(bobs, 0);

    struct Asker {
        const char* who;
        bool root;
        const char* user;
        const char* signIn;
    };
    const Asker alice{"alice signed in", false, "alice", "alice:secret"},
        aliceByName{"alice not signed in", false, "alice", nullptr},
        bob{"bob signed in", false, "bob", "bob:secret"},
        bobByName{"bob not signed in", false, "bob", nullptr},
        admin{"an administrator signed in", false, "nobody", "nobody:secret"},
        root{"root", true, "root", nullptr};
    auto run = [&](const Asker& asker, const std::function<int()>& fn) {
        return asker.root ? fn() : AsNobody(fn);
    };

    struct Look {
        const Asker& asker;
        ipp_op_t op;
        std::vector<const char*> names;  // notify-subscriber-user-name values shown
    };
    const Look looks[] = {{bobByName, IPP_OP_GET_SUBSCRIPTIONS, {"anonymous", "bob"}},
                          {bobByName, IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES, {"anonymous"}},
                          {bob, IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES, {"anonymous"}},
                          {aliceByName, IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES, {"alice"}},
                          {root, IPP_OP_GET_SUBSCRIPTIONS, {"alice", "bob"}},
                          {admin, IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES, {"alice"}}};
    for (const Look& look : looks) {
        SCOPED_TRACE(std::string(ippOpString(look.op)) + " by " + look.asker.who);
        auto lookUp = [&] {
            const std::vector<int> ids =
                look.op == IPP_OP_GET_SUBSCRIPTIONS ? std::vector<int>{} : std::vector<int>{alices};
            const std::string seen =
                ValuesSeen(port, SubscriptionRequest(look.op, uri, look.asker.user, ids),
                           IPP_TAG_SUBSCRIPTION, look.asker.signIn);
            bool right = true;
            for (const char* name : look.names)
                right = right && seen.find(std::string("notify-subscriber-user-name=") + name +
                                           ";") != std::string::npos;
            const bool seesAlice =
                std::any_of(look.names.begin(), look.names.end(),
                            [](const char* n) { return std::strcmp(n, "alice") == 0; });
            right = right && (seesAlice || seen.find("alice") == std::string::npos);
            if (!right) std::fprintf(stderr, "%s: %s\n", look.asker.who, seen.c_str());
            return right ? 0 : 1;
        };
        EXPECT_EQ(run(look.asker, lookUp), 0);
    }

    struct Act {
        ipp_op_t op;
        const Asker& asker;
        std::vector<int> subscriptions;
        bool allowed;
    };
    // In order: the cancels that pass come last.
    const Act acts[] = {{IPP_OP_GET_NOTIFICATIONS, alice, {alices}, true},
                        {IPP_OP_GET_NOTIFICATIONS, aliceByName, {alices}, false},
                        {IPP_OP_GET_NOTIFICATIONS, bob, {alices}, false},
                        {IPP_OP_GET_NOTIFICATIONS, bob, {bobs, alices}, false},
                        {IPP_OP_GET_NOTIFICATIONS, bob, {bobs}, true},
                        {IPP_OP_GET_NOTIFICATIONS, admin, {alices}, true},
                        {IPP_OP_GET_NOTIFICATIONS, root, {alices, bobs}, true},
                        {IPP_OP_RENEW_SUBSCRIPTION, bob, {alices}, false},
                        {IPP_OP_RENEW_SUBSCRIPTION, aliceByName, {alices}, false},
                        {IPP_OP_RENEW_SUBSCRIPTION, alice, {alices}, true},
                        {IPP_OP_RENEW_SUBSCRIPTION, root, {bobs}, true},
                        {IPP_OP_CANCEL_SUBSCRIPTION, bob, {alices}, false},
                        {IPP_OP_CANCEL_SUBSCRIPTION, bobByName, {bobs}, false},
                        {IPP_OP_CANCEL_SUBSCRIPTION, alice, {bobs}, false},
                        {IPP_OP_CANCEL_SUBSCRIPTION, alice, {alices}, true},
                        {IPP_OP_CANCEL_SUBSCRIPTION, admin, {bobs}, true}};
    for (const Act& act : acts) {
        SCOPED_TRACE(std::string(ippOpString(act.op)) + " by " + act.asker.who);
        auto actOn = [&] {
            ValuesSeen(port, SubscriptionRequest(act.op, uri, act.asker.user, act.subscriptions),
                       IPP_TAG_OPERATION, act.asker.signIn);
            const ipp_status_t s = cupsLastError();
            // Signed in as someone else: forbidden; else asked to sign in.
            const bool right = act.allowed                ? s < IPP_STATUS_ERROR_BAD_REQUEST
                               : act.asker.signIn != nullptr ? s == IPP_STATUS_ERROR_FORBIDDEN
                                                             : Refused(s);
            if (!right) std::fprintf(stderr, "%s: %s\n", act.asker.who, ippErrorString(s));
            return right ? 0 : 1;
        };
        EXPECT_EQ(run(act.asker, actOn), 0);
    }
}

}  // namespace
}  // namespace qp40::testing
