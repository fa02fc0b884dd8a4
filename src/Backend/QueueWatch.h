// Whether another job of the queue waits behind the one being printed, as
// the scheduler that started the backend sees it.
#pragma once

#include <cups/cups.h>

#include <memory>
#include <string>

namespace qp40::backend {

class QueueWatch {
  public:
    // queue: the CUPS queue (PRINTER); the scheduler is the one in
    // CUPS_SERVER, which cupsd sets for its backends.
    explicit QueueWatch(const std::string& queue);

    // True when a job of the queue is pending, or when the scheduler cannot
    // tell (no queue name, no answer): the job then ends with its last
    // prints in the printer and leaves them to the next one, which is safe
    // either way.
    bool NextJobWaiting();

  private:
    struct HttpClose {
        void operator()(http_t* http) const { httpClose(http); }
    };
    std::string printerUri_;  // empty: nothing to ask about
    std::unique_ptr<http_t, HttpClose> http_;
};

}  // namespace qp40::backend
