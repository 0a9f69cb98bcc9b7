// The state of one HTTP exchange on a thread's multi session: the easy handle and its options,
// the upload cursor over the shared body, the answer being collected and the progress throttle.
//
// Thread: belongs to the thread of its HttpClient; curl calls its callbacks on that thread from
// inside waitFor().
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/CurlEasyHandle.h"
#include "platform/CurlHeaderList.h"
#include "platform/CurlMultiSession.h"
#include "platform/HttpClient.h"
#include "platform/HttpTypes.h"

namespace stowra {

struct HttpTransfer::Impl {
    Impl(std::shared_ptr<CurlMultiSession> session, HttpRequest request);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Sets the handle up and adds it to the session; a setup failure finishes at once with an error.
    void begin();
    bool waitFor(double sliceSeconds);
    bool finished() const { return finished_; }
    void cancel();
    const HttpResponse& response() const { return response_; }
    HttpResponse takeResponse() { return std::move(response_); }

    // libcurl callbacks (userdata is the Impl).
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

private:
    bool configure();
    void finish(CURLcode code);
    void failSetup(const std::string& why);
    void reportProgress(std::int64_t movedNow, bool force);
    void detach();

    std::shared_ptr<CurlMultiSession> session_;
    HttpRequest request_;
    HttpResponse response_;
    CurlEasyHandle easy_;
    CurlHeaderList headerLines_;
    CurlCompletion completion_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::size_t uploadOffset_ = 0;
    bool attached_ = false;
    bool finished_ = false;
    bool bodyReserved_ = false;
    bool bodyTooLarge_ = false;
    float lastFraction_ = -1.0f;
    std::chrono::steady_clock::time_point lastReport_{};
    std::int64_t lastMoved_ = 0;
};

} // namespace stowra
