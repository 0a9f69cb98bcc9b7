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
    explicit RequestBody(const httplib::ContentReader* reader) : reader_(reader) {}

    // Streams the body to sink; false when the connection broke or the sink stopped.
    bool read(const Sink& sink);
    // Reads the body into out; false when it is longer than limit.
    bool readAll(std::string& out, std::size_t limit);
    void drain();
    bool consumed() const { return consumed_ || !reader_; }

private:
    const httplib::ContentReader* reader_ = nullptr;
    bool consumed_ = false;
};

} // namespace stowra::devserver
