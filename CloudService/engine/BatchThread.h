// The batch runner: one thread at a time that works off the batch queue, oldest first,
// retrying and stopping by the result of each command.
//
// Thread: runBatch/stopBatch may be called from any thread; the loop runs on the runner's own
// thread. Its waits (BatchPauses: 1 s between commands, 10 s after a failure) wake at once on
// stopBatch.
// The destructor stops the runner and joins it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "CloudService/engine/BatchPauses.h"

namespace stowra {

class BatchHost;
class BatchQueue;

class BatchThread {
public:
    // initWithBatchService: the queue and the engine are not owned and outlive the runner.
    BatchThread(BatchQueue& queue, BatchHost& batchService);
    ~BatchThread();
    BatchThread(const BatchThread&) = delete;
    BatchThread& operator=(const BatchThread&) = delete;

    // Starts the runner thread unless it is already meant to run; clears the request cancel flag.
    void runBatch();
    // Sets the request cancel flag (a request in flight ends with 4) and ends the loop.
    void stopBatch();
    bool batchFlag() const { return batchFlag_.load(); }
    // Takes effect from the runner's next wait.
    void setPauses(BatchPauses pauses);

private:
    void batchThread(std::uint64_t generation);
    bool running(std::uint64_t generation) const;
    // Sleeps up to the given time; false when this run was stopped meanwhile.
    bool pause(std::uint64_t generation, std::chrono::milliseconds BatchPauses::*which);

    BatchQueue& queue_;
    BatchHost& batchService_;
    std::atomic<bool> batchFlag_{false};
    std::atomic<std::uint64_t> generation_{0}; // one per run; an older runner ends
    std::atomic<bool> commandInFlight_{false};
    std::atomic<std::thread::id> runnerId_{};
    std::mutex mutex_;
    std::condition_variable wake_;
    BatchPauses pauses_; // under mutex_
    std::thread thread_;
};

} // namespace stowra
