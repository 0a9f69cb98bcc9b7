// Waits for a condition that another thread or process brings about, testing it on the calling
// thread without running any event loop or queue (for a test whose point is that nothing there runs).
#pragma once

#include <chrono>
#include <functional>

namespace stowra::test {

// True as soon as the condition holds; false once the time-out has passed without it.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

} // namespace stowra::test
