#include "QueueWatch.h"

#include <cups/cups.h>

namespace qp40::backend {

namespace {

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDelete>;

constexpr int kConnectTimeoutMs = 2000;

}  // namespace

struct QueueWatch::Connection {
    std::unique_ptr<http_t, HttpClose> http;
};

QueueWatch::QueueWatch(std::string queue) : queue_(std::move(queue)) {}
QueueWatch::~QueueWatch() = default;

// One Get-Jobs for a pending job of the queue, on a connection kept for the
// job's polls; a connection that failed is made again at the next one.
bool QueueWatch::NextJobWaiting() {
    if (queue_.empty()) return true;
    if (!connection_) {
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                    kConnectTimeoutMs, nullptr);
        if (http == nullptr) return true;
        connection_ = std::make_unique<Connection>();
        connection_->http.reset(http);
    }
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", queue_.c_str()) != HTTP_URI_STATUS_OK)
        return true;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "pending");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
    IppPtr response(cupsDoRequest(connection_->http.get(), request, "/"));
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        connection_.reset();
        return true;
    }
    return ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER) != nullptr;
}

}  // namespace qp40::backend
