// The desktop's own proxy settings for a URL, read through libproxy (which knows the desktops'
// settings stores and proxy auto-configuration). Without libproxy in the build it knows of none.
//
// Thread: any; one process-wide libproxy factory, asked under a lock.
#pragma once

#include <optional>
#include <string>

#include "platform/SystemProxySetting.h"

namespace stowra {

class DesktopProxy {
public:
    // The first HTTP proxy the desktop names for url; none for a direct connection, or when it
    // names only kinds of proxy that the client cannot speak (SOCKS). The answer for a server is
    // kept for a second (ProxyAnswerCache).
    static std::optional<SystemProxySetting> forUrl(const std::string& url);
    static bool available();
};

} // namespace stowra
