#include "platform/BackgroundQueue.h"

namespace stowra {

BackgroundQueue& BackgroundQueue::shared()
{
    // Idle threads live a minute: each keeps its HTTP client, and with it warm connections.
    static auto* queue = new BackgroundQueue("background", 256, std::chrono::seconds(60));
    return *queue;
}

BackgroundQueue::BackgroundQueue(std::string name, std::size_t maxThreads, std::chrono::milliseconds idleTime)
    : pool_(std::move(name), 0, maxThreads, idleTime)
{
}

} // namespace stowra
