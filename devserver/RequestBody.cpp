#include "devserver/RequestBody.h"

namespace stowra::devserver {

bool RequestBody::read(const Sink& sink)
{
    if (!reader_ || consumed_)
        return true;
    consumed_ = true;
    return (*reader_)([&](const char* data, std::size_t size) { return sink(data, size); });
}

bool RequestBody::readAll(std::string& out, std::size_t limit)
{
    bool tooLong = false;
    bool ok = read([&](const char* data, std::size_t size) {
        if (out.size() + size > limit) {
            tooLong = true;
            return true;   // keep reading so the connection stays usable, but keep nothing more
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
