// Where the filter's command stream goes. The program writes to standard
// output; tests and benchmarks hand the device a sink of their own.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class FilterOutput {
  public:
    virtual ~FilterOutput() = default;
    // Writes len bytes; true when all were accepted.
    virtual bool Write(const void* data, size_t len) = 0;
};

// Standard output through stdio, one fwrite per frame, no flush in between.
class StdoutOutput final : public FilterOutput {
  public:
    bool Write(const void* data, size_t len) override {
        return std::fwrite(data, 1, len, stdout) == len;
    }
    static StdoutOutput& Instance() {
        static StdoutOutput output;
        return output;
    }
};

// Collects the stream in memory.
class StringOutput final : public FilterOutput {
  public:
    bool Write(const void* data, size_t len) override {
        bytes.append(static_cast<const char*>(data), len);
        return true;
    }
    std::string bytes;
};

// Counts and discards the stream.
class NullOutput final : public FilterOutput {
  public:
    bool Write(const void*, size_t len) override {
        written += len;
        return true;
    }
    size_t written = 0;
};
