// qp40-decode: lists the frames of a QP-40 command stream, checks them, and
// optionally writes a PNG preview of every print.
//
//   qp40-decode [--png DIR] [--quiet] [FILE|-]
//
// Exit status: 0 well-formed, 1 malformed stream, 2 usage or I/O error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "StreamDecoder.h"

namespace {

// Writes the help text to the stream it is given: stdout when help was asked for, stderr after a
// bad option.
void Usage(FILE* out) {
    std::fputs(
        "usage: qp40-decode [--png DIR] [--quiet] [FILE|-]\n"
        "Reads a QP-40 command stream (a file, or standard input when FILE is\n"
        "absent or -), lists its frames and prints, and reports every malformed\n"
        "frame with its byte offset.\n"
        "  --png DIR  write each print as DIR/print-N.png (red from the C plane,\n"
        "             green from M, blue from Y)\n"
        "  --quiet    list only prints and problems, not every frame\n"
        "Exit status: 0 well-formed, 1 malformed stream, 2 usage or I/O error.\n",
        out);
}

// Appends the input in 64 KiB chunks until fread returns 0, then tells end of file from a read
// error with ferror; bytes read before an error stay appended.
bool ReadAll(FILE* in, std::vector<uint8_t>* bytes) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    return !std::ferror(in);
}

}  // namespace

int main(int argc, char** argv) {
    std::string pngDir;
    std::string input = "-";
    bool quiet = false;
    // The last non-option argument wins as the input, and a lone "-" also selects stdin; "--png"
    // as the final argument, with no DIR after it, falls through to the unknown-option branch and
    // exits with status 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            pngDir = argv[++i];
        } else if (std::strcmp(argv[i], "--quiet") == 0) {
            quiet = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Usage(stdout);
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            Usage(stderr);
            return 2;
        } else {
            input = argv[i];
        }
    }

    std::vector<uint8_t> bytes;
    FILE* in = input == "-" ? stdin : std::fopen(input.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "qp40-decode: cannot open %s: %s\n", input.c_str(),
                     std::strerror(errno));
        return 2;
    }
    const bool read = ReadAll(in, &bytes);
    // stdin is left open; only a file this program opened is closed.
    if (in != stdin) std::fclose(in);
    if (!read) {
        std::fprintf(stderr, "qp40-decode: cannot read %s\n", input.c_str());
        return 2;
    }

    // The whole stream is decoded at once, so frame payload offsets below index straight into the
    // same bytes buffer.
    const qp40::decode::Stream stream = qp40::decode::Decode(bytes.data(), bytes.size());
    if (!quiet) {
        for (const qp40::decode::Frame& frame : stream.frames) {
            std::printf(
                "%s\n",
                qp40::decode::DescribeFrame(frame, bytes.data() + frame.payloadOffset).c_str());
        }
    }
    int status = 0;
    if (!pngDir.empty()) {
        // A failure to create the directory is ignored here; it shows up later as a failed PNG
        // write for each print, with status 2.
        std::error_code error;
        std::filesystem::create_directories(pngDir, error);
    }
    for (const qp40::decode::Print& print : stream.prints) {
        std::printf("%s\n", qp40::decode::DescribePrint(print).c_str());
        if (pngDir.empty()) continue;
        // For example, print number 3 with --png out is written to out/print-3.png.
        const std::string path = pngDir + "/print-" + std::to_string(print.number) + ".png";
        if (!qp40::decode::WritePreviewPng(print, path)) {
            std::fprintf(stderr, "qp40-decode: cannot write %s\n", path.c_str());
            // One failed write does not stop the remaining prints from being listed and written.
            status = 2;
        }
    }
    for (const qp40::decode::Problem& problem : stream.problems) {
        std::printf("problem @%zu: %s\n", problem.offset, problem.message.c_str());
    }
    std::printf("%zu bytes, %zu frames, %zu prints, %zu problems\n", bytes.size(),
                stream.frames.size(), stream.prints.size(), stream.problems.size());
    // A malformed stream (status 1) takes precedence over a PNG write error (status 2).
    if (!stream.Ok()) return 1;
    return status;
}
