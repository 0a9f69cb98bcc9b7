// A queue that runs at most maxConcurrentOperationCount jobs at once, started in submission order
// (30 for thumbnails, 3 for the engine). Threads start on demand and end when idle.
//
// Thread: any thread may add operations; they run on the queue's threads. The destructor runs
// the operations already queued, then joins.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/WorkerPool.h"

namespace stowra {

class OperationQueue {
public:
    explicit OperationQueue(std::size_t maxConcurrentOperationCount, std::string name = "operations");

    void addOperation(std::function<void()> operation) { pool_.submit(std::move(operation)); }
    void setMaxConcurrentOperationCount(std::size_t count) { pool_.setMaxThreads(count); }
    std::size_t maxConcurrentOperationCount() const { return pool_.maxThreads(); }
    // Drops the operations that have not started.
    std::size_t cancelAllOperations() { return pool_.cancelPending(); }
    bool waitUntilAllOperationsAreFinished() { return pool_.waitUntilIdle(); }
    // Queued plus running.
    std::size_t operationCount() const { return pool_.pendingCount() + pool_.runningCount(); }
    const std::string& name() const { return pool_.name(); }

private:
    WorkerPool pool_;
};

} // namespace stowra
