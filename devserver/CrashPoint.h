// Tests stop the server at a named step (--crash-point STEP): the thread that reaches the step creates
// DIR/held-at-STEP and holds there for good, so a test can kill the server at that moment, or see what
// other requests do while that one is held.
#pragma once

#include <string>

namespace stowra::devserver {

class CrashPoint {
public:
    // Holds the calling thread for good when step is the one chosen ("" chooses none).
    static void reach(const std::string& dataDir, const std::string& chosen, const char* step);
};

} // namespace stowra::devserver
