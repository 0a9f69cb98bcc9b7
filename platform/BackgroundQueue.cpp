#include "platform/BackgroundQueue.h"

namespace stowra {

BackgroundQueue& BackgroundQueue::shared()
{
    static auto* queue = new BackgroundQueue("background");
    return *queue;
}

BackgroundQueue::BackgroundQueue(std::string name, std::size_t maxThreads, std::chrono::milliseconds idleTime)
    : pool_(std::move(name), 0, maxThreads, idleTime)
{
}

} // namespace stowra
