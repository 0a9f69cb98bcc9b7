// The process-wide stop flag of waiting requests: the first request that notices it clears it and
// ends with "cancelled".
#pragma once

#include <atomic>

namespace stowra {

std::atomic<bool>& requestCancelFlag();

} // namespace stowra
