/*
 * Worker threads share one queue under one mutex: post() appends, and a worker takes the front job
 * and runs it with the mutex released.
 */
#include "CloudService/engine/CommandWorkerPool.h"

#include <cstdio>
#include <exception>

namespace stowra {

CommandWorkerPool::CommandWorkerPool(std::size_t workers)
{
    for (std::size_t i = 0; i < workers; ++i)
        workers_.emplace_back([this] { workerLoop(); });
}

CommandWorkerPool::~CommandWorkerPool()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a worker between testing its condition and falling asleep cannot
        // miss the wake-up.
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

void CommandWorkerPool::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

// A job must not call this: it counts in running_ itself and would wait for ever.
void CommandWorkerPool::waitUntilIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void CommandWorkerPool::workerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            break;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // Counted before the mutex is released; otherwise waitUntilIdle() could return with this
        // job taken but not finished.
        ++running_;
        lock.unlock();
        try {
            // An exception leaving a thread function would end the process.
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Command worker: exception: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Command worker: unknown exception\n");
        }
        lock.lock();
        --running_;
        if (jobs_.empty() && running_ == 0)
            idle_.notify_all();
    }
    idle_.notify_all();
}

} // namespace stowra
