/*
 * Builds the queue on first use and reinstalls it only when another instance is current.
 */
#include "tests/support/SharedMainQueue.h"

namespace stowra::test {

std::shared_ptr<RunLoopMainQueue> sharedMainQueue()
{
    static const auto queue = std::make_shared<RunLoopMainQueue>();
    if (&MainQueue::instance() != queue.get())
        MainQueue::setInstance(queue);
    return queue;
}

} // namespace stowra::test
