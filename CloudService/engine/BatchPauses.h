// The batch runner's waits: before each command, and after a command that failed in a way worth
// trying again later. The application keeps the defaults; tests shorten them.
#pragma once

#include <chrono>

namespace stowra {

struct BatchPauses {
    std::chrono::milliseconds betweenCommands{1000};
    std::chrono::milliseconds afterFailure{10000};
};

} // namespace stowra
