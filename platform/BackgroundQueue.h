// The process-wide concurrent queue of default priority on which operations run their commands.
// Its jobs block on HTTP exchanges and on the main queue, so it never lets one wait for a free
// thread: when every thread is busy a new one starts; threads idle for a few seconds end.
//
// Thread: any thread may submit. Jobs run on the queue's own threads, several at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/WorkerPool.h"

namespace stowra {

class BackgroundQueue {
public:
    // The process-wide queue (never destroyed, so a job still running at exit is not joined).
    static BackgroundQueue& shared();

    explicit BackgroundQueue(std::string name = "background", std::size_t maxThreads = 256,
                             std::chrono::milliseconds idleTime = std::chrono::seconds(5));

    void async(std::function<void()> job) { pool_.submit(std::move(job)); }
    // Waits until every queued and running job has finished (tests, shutdown).
    bool waitUntilIdle() { return pool_.waitUntilIdle(); }
    std::size_t cancelPending() { return pool_.cancelPending(); }
    std::size_t threadCount() const { return pool_.threadCount(); }
    const std::string& name() const { return pool_.name(); }

private:
    WorkerPool pool_;
};

} // namespace stowra
