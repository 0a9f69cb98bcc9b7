// A named queue that runs one job at a time, in the order of submission (for example the
// "uploadWatchFileQueue" of re-uploads). Its one thread ends when idle and comes back on demand.
//
// Thread: any thread may submit; jobs run on the queue's thread. The destructor runs the jobs
// already queued, then joins.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/WorkerPool.h"

namespace stowra {

class SerialQueue {
public:
    explicit SerialQueue(std::string name);

    void async(std::function<void()> job) { pool_.submit(std::move(job)); }
    // Runs the job on the queue and waits for it; runs it at once when called from the queue itself.
    void sync(std::function<void()> job);
    bool waitUntilIdle() { return pool_.waitUntilIdle(); }
    std::size_t cancelPending() { return pool_.cancelPending(); }
    const std::string& name() const { return pool_.name(); }
    bool isCurrent() const { return pool_.isWorkerThread(); }

private:
    WorkerPool pool_;
};

} // namespace stowra
