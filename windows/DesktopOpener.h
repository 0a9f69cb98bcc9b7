// Hands an address (a web page, the help page) to the desktop's opener. Tests replace the handler
// to see what would have been opened.
//
// Thread: GUI thread only.
#pragma once

#include <functional>
#include <string>

namespace stowra {

class DesktopOpener {
public:
    using Handler = std::function<void(const std::string& address)>;

    static void open(const std::string& address);
    // An empty handler brings back the desktop's own (QDesktopServices).
    static void setHandler(Handler handler);
};

} // namespace stowra
