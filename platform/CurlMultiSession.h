// The transfers of one thread on one multi handle, with a share handle for TLS sessions and DNS.
// Connections stay in the multi handle's cache after a transfer ends, so the next request of the
// same thread to the same server reuses them.
//
// Thread: belongs to the thread that created it; every call comes from that thread.
#pragma once

#include <chrono>

#include <curl/curl.h>

#include "platform/CurlMultiHandle.h"
#include "platform/CurlShareHandle.h"

namespace stowra {

// Where the session reports that an easy handle has finished (its CURLOPT_PRIVATE).
struct CurlCompletion {
    bool done = false;
    CURLcode code = CURLE_OK;
};

class CurlMultiSession {
public:
    CurlMultiSession() = default;
    CurlMultiSession(const CurlMultiSession&) = delete;
    CurlMultiSession& operator=(const CurlMultiSession&) = delete;

    bool valid() const { return static_cast<bool>(multi_); }
    CURLSH* share() const { return share_.get(); }

    // Adds the handle; `completion` is filled when it finishes and must outlive its membership.
    bool add(CURL* easy, CurlCompletion* completion);
    void remove(CURL* easy);

    // Moves every transfer of the session along until `watched` is done or the deadline passes;
    // sleeps only in curl_multi_poll, which wakes on socket activity.
    void drive(const CurlCompletion& watched, std::chrono::steady_clock::time_point deadline);

private:
    void collectFinished();

    CurlMultiHandle multi_;
    CurlShareHandle share_;
};

} // namespace stowra
