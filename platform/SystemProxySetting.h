// A proxy as the system names it: host, port and the credentials its URL carried.
#pragma once

#include <cstdint>
#include <string>

namespace stowra {

struct SystemProxySetting {
    std::string host;
    std::int32_t port = 0;
    std::string user;     // "" when the URL names none
    std::string password; // "" when the URL names none
    bool secure = false;  // an https:// proxy: the client speaks TLS to the proxy itself
};

} // namespace stowra
