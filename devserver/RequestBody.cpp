/*
 * Hands the connection's body to a sink piece by piece, at most once: readAll and drain both go
 * through read, which reports success without calling the sink when there is no reader or the body
 * is already consumed.
 */
#include "devserver/RequestBody.h"

namespace stowra::devserver {

bool RequestBody::read(const Sink& sink)
{
    if (!reader_ || consumed_)
        return true;
    consumed_ = true;
    bool ok = (*reader_)([&](const char* data, std::size_t size) {
        // Counted before the sink is called, so it gets no piece that passes the limit; a negative
        // limit means none.
        total_ += static_cast<std::int64_t>(size);
        if (limit_ >= 0 && total_ > limit_) {
            tooLarge_ = true;
            return false;
        }
        return sink(data, size);
    });
    if (!ok && res_ && res_->status == 413)
        tooLarge_ = true;
    return ok;
}

bool RequestBody::readAll(std::string& out, std::size_t limit)
{
    bool tooLong = false;
    bool ok = read([&](const char* data, std::size_t size) {
        if (out.size() + size > limit) {
            tooLong = true;
            return true; // keep reading so the connection stays usable, but keep nothing more
        }
        out.append(data, size);
        return true;
    });
    return ok && !tooLong;
}

void RequestBody::drain()
{
    read([](const char*, std::size_t) { return true; });
}

} // namespace stowra::devserver
