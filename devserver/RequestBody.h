// The body of a PUT or POST, read on demand from the connection so that an upload piece goes to disk as
// it arrives. Whatever a handler leaves unread is drained before the answer, so keep-alive stays in step.
// Owned by the request thread.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace stowra::devserver {

class RequestBody {
public:
    using Sink = std::function<bool(const char*, std::size_t)>;

    RequestBody() = default;
    // limit: the largest body read, however it is framed (a chunked body announces no length).
    // The library refuses an over-long body itself by marking res 413 and stopping the read.
    RequestBody(const httplib::ContentReader* reader, std::int64_t limit, const httplib::Response* res)
        : reader_(reader), limit_(limit), res_(res)
    {
    }

    // Whether the request carries a body at all: without Content-Length or Transfer-Encoding it has none
    // (the library would read one until the connection closes, and fail the request when it does not).
    static bool hasBody(const httplib::Request& req)
    {
        return req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
    }

    // Streams the body to sink; false when the connection broke or the sink stopped.
    bool read(const Sink& sink);
    // Reads the body into out; false when it is longer than limit.
    bool readAll(std::string& out, std::size_t limit);
    void drain();
    bool consumed() const { return consumed_ || !reader_; }
    // True once the body went past the limit; reading stopped there and the connection cannot be reused.
    bool tooLarge() const { return tooLarge_; }

private:
    const httplib::ContentReader* reader_ = nullptr;
    std::int64_t limit_ = -1;
    const httplib::Response* res_ = nullptr;
    std::int64_t total_ = 0;
    bool consumed_ = false;
    bool tooLarge_ = false;
};

} // namespace stowra::devserver
