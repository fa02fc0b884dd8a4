/*
 * Asks the local CUPS scheduler over IPP whether the queue has a pending job. The constructor
 * builds the printer URI once; NextJobWaiting opens one HTTP connection on first use and keeps it,
 * dropping it after a failed request so the next call reconnects. Every failure answers true.
 */
#include "QueueWatch.h"

namespace qp40::backend {

namespace {

// Frees the IPP response on every return path.
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDelete>;

constexpr int kConnectTimeoutMs = 2000;

}  // namespace

QueueWatch::QueueWatch(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    // The queue name is percent-escaped into the path; an empty queue or an assembly failure
    // leaves printerUri_ empty, and NextJobWaiting then always answers true.
    if (!queue.empty() &&
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", queue.c_str()) == HTTP_URI_STATUS_OK)
        printerUri_ = uri;
}

// One Get-Jobs for a pending job of the queue, on a connection kept for the
// job's polls; a connection that failed is made again at the next one.
bool QueueWatch::NextJobWaiting() {
    if (printerUri_.empty()) return true;
    if (!http_) {
        http_.reset(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                 kConnectTimeoutMs, nullptr));
        if (!http_) return true;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri_.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "pending");
    // One job and only its job-id are asked for, since the mere presence of a job-id answers the
    // question.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
    // cupsDoRequest frees the request itself, so it is not wrapped in an IppPtr.
    IppPtr response(cupsDoRequest(http_.get(), request, "/"));
    // Statuses above IPP_STATUS_OK_CONFLICTING are errors; the connection is dropped so the next
    // poll connects again.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        http_.reset();
        return true;
    }
    return ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER) != nullptr;
}

}  // namespace qp40::backend
