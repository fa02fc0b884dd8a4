// A job's command stream, print by print: the frames of one print end with
// its CNTRL START frame, so a sender can hand the printer one print at a time
// and know which print the printer's counter is at.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qp40::access {

class PrintReader {
  public:
    // Reads from fd (not owned). canceled is asked when a read is cut short
    // by a signal.
    PrintReader(int fd, std::function<bool()> canceled);

    enum class Piece {
        kPrint,  // one print: every frame up to and including CNTRL START
        kRest,   // bytes that end no print (frames after the last print, or
                 // a stream that is not made of frames, passed on as it is)
        kEnd,    // nothing more
        kError,  // the input could not be read (errno set) or was canceled
    };
    Piece Next(std::vector<unsigned char>* bytes);

    // The latest setting frame (CNTRL other than START) of each kind seen so
    // far: what a printer that lost its settings (powered off) needs again
    // before a print is sent anew.
    std::vector<unsigned char> Settings() const;

    // While no data comes, waiting is called every everyMs: the sender asks
    // the printer's state meanwhile, so a condition is told while the next
    // print is still being made. Null: a plain blocking read.
    void WhileWaiting(unsigned everyMs, std::function<void()> waiting) {
        waitMs_ = everyMs;
        waiting_ = std::move(waiting);
    }

  private:
    bool Fill(size_t want);
    bool ReadMore();

    int fd_;
    std::function<bool()> canceled_;
    unsigned waitMs_ = 0;
    std::function<void()> waiting_;
    std::vector<unsigned char> buffer_;
    bool eof_ = false;
    bool raw_ = false;  // the stream stopped making sense as frames
    std::map<std::string, std::vector<unsigned char>> settings_;
};

}  // namespace qp40::access
