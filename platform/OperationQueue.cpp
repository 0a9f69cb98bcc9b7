/*
 * Passes the name and the operation limit on to the WorkerPool.
 */
#include "platform/OperationQueue.h"

namespace stowra {

OperationQueue::OperationQueue(std::size_t maxConcurrentOperationCount, std::string name)
    : pool_(std::move(name), 0, maxConcurrentOperationCount)
{
}

} // namespace stowra
