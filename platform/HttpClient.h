// HTTP client over libcurl. One client per thread: its multi handle keeps connections and TLS
// sessions alive across the requests of that thread. Redirects are never followed.
//
// A started transfer moves only while its thread is inside waitFor() (or perform()), which drives
// every transfer of that client; callbacks (progress) run there, on the waiting thread.
// No proxy is used unless the request names one: the caller decides, the system's proxy included
// (SystemProxy), so libcurl's own reading of http_proxy never adds a second opinion. Only http and
// https URLs are accepted.
//
// Thread: an HttpClient and its transfers belong to the thread that made them.
#pragma once

#include <atomic>
#include <memory>

#include "platform/HttpTypes.h"

namespace stowra {

class CancelToken;
class HttpTransfer;

class HttpClient {
public:
    // The calling thread's client (created on first use, destroyed with the thread).
    static HttpClient& forThisThread();

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the request without blocking.
    std::unique_ptr<HttpTransfer> start(HttpRequest request);

    // Starts the request and waits for it in slices, testing the cancel flag between slices.
    // When the flag is seen set it is cleared, the transfer is cancelled and the response has
    // cancelled = true. A cancelled token ends the request the same way, before it is sent when
    // it is cancelled already, and stays cancelled.
    HttpResponse perform(HttpRequest request, double sliceSeconds, std::atomic<bool>* cancelFlag,
                         const CancelToken* token = nullptr);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class HttpTransfer {
public:
    ~HttpTransfer(); // cancels when still running
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Drives the transfer for at most sliceSeconds; returns true once it has finished. Returns as
    // soon as the transfer completes: the slice is an upper bound, never a delay.
    bool waitFor(double sliceSeconds);
    bool finished() const;
    void cancel();
    // The answer; complete once finished() is true.
    const HttpResponse& response() const;
    HttpResponse takeResponse();

    struct Impl;
    explicit HttpTransfer(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace stowra
