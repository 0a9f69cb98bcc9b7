// Threads that run queued jobs in FIFO start order, between a minimum and a maximum thread count.
// A new thread starts when a job arrives and no thread is idle (so jobs that block do not starve
// the others); a thread idle for longer than the idle time ends, down to the minimum.
// The queues (BackgroundQueue, SerialQueue, OperationQueue) are thin faces of it.
//
// Thread: every method from any thread, jobs included. The destructor runs the jobs already queued,
// then joins every thread; it must not be called from one of its own jobs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stowra {

class WorkerPool {
public:
    WorkerPool(std::string name, std::size_t minThreads, std::size_t maxThreads,
               std::chrono::milliseconds idleTime = std::chrono::seconds(5));
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);
    // Waits until no job is queued or running. From one of the pool's own jobs it would wait for
    // itself, so it returns false at once there.
    bool waitUntilIdle();
    // Drops the jobs that have not started; returns how many were dropped.
    std::size_t cancelPending();
    void setMaxThreads(std::size_t maxThreads);
    std::size_t maxThreads() const;
    std::size_t threadCount() const;
    std::size_t pendingCount() const; // queued, not started
    std::size_t runningCount() const;
    const std::string& name() const { return name_; }
    // Whether the calling thread is one of this pool's workers.
    bool isWorkerThread() const;

private:
    void workerLoop();
    void spawnIfNeeded();
    void reapFinished();

    const std::string name_;
    const std::size_t minThreads_;
    std::size_t maxThreads_;
    const std::chrono::milliseconds idleTime_;

    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;  // live workers
    std::vector<std::thread> finished_; // ended workers, joined later
    std::vector<std::thread::id> finishedIds_;
    std::size_t idleThreads_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

} // namespace stowra
