#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace stowra {

namespace {
thread_local const WorkerPool* currentPool = nullptr;
}

WorkerPool::WorkerPool(std::string name, std::size_t minThreads, std::size_t maxThreads,
                       std::chrono::milliseconds idleTime)
    : name_(std::move(name)), minThreads_(minThreads), maxThreads_(std::max<std::size_t>(1, maxThreads)),
      idleTime_(idleTime)
{
}

WorkerPool::~WorkerPool()
{
    std::vector<std::thread> all;
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
        stopping_ = true;
        all.swap(threads_);
        for (auto& t : finished_)
            all.push_back(std::move(t));
        finished_.clear();
    }
    workAvailable_.notify_all();
    for (auto& t : all)
        if (t.joinable())
            t.join();
}

void WorkerPool::submit(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        reapFinished();
        spawnIfNeeded();
    }
    workAvailable_.notify_one();
}

void WorkerPool::spawnIfNeeded()
{
    // Caller holds the lock. Idle threads will each take one job; start more only for the rest.
    if (jobs_.size() > idleThreads_ && threads_.size() < maxThreads_)
        threads_.emplace_back([this] { workerLoop(); });
}

void WorkerPool::reapFinished()
{
    // Caller holds the lock. Threads that ended have left workerLoop; joining them is quick.
    for (auto& t : finished_)
        if (t.joinable())
            t.join();
    finished_.clear();
}

void WorkerPool::workerLoop()
{
    currentPool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleThreads_;
        bool gotWork = workAvailable_.wait_for(lock, idleTime_, [&] { return stopping_ || !jobs_.empty(); });
        --idleThreads_;
        if (stopping_)
            return;
        if (!gotWork) {
            if (threads_.size() > minThreads_)
                break; // idle too long: leave
            continue;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        // More work than idle threads (a job that blocks, say): grow before running this one.
        spawnIfNeeded();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Job on queue %s failed: %s\n", name_.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "Job on queue %s failed with an unknown exception\n", name_.c_str());
        }
        job = nullptr; // release captures before reporting idle
        lock.lock();
        --running_;
        if (jobs_.empty() && running_ == 0)
            idle_.notify_all();
    }
    // Move our own thread object to the finished list; the next submit or the destructor joins it.
    auto self = std::find_if(threads_.begin(), threads_.end(),
                             [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
    if (self != threads_.end()) {
        finished_.push_back(std::move(*self));
        threads_.erase(self);
    }
}

bool WorkerPool::waitUntilIdle()
{
    if (isWorkerThread())
        return false;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return jobs_.empty() && running_ == 0; });
    return true;
}

std::size_t WorkerPool::cancelPending()
{
    std::size_t dropped;
    std::deque<std::function<void()>> old;
    {
        std::lock_guard lock(mutex_);
        dropped = jobs_.size();
        old.swap(jobs_);
        if (running_ == 0)
            idle_.notify_all();
    }
    return dropped; // `old` is destroyed outside the lock: captures may be heavy
}

void WorkerPool::setMaxThreads(std::size_t maxThreads)
{
    {
        std::lock_guard lock(mutex_);
        maxThreads_ = std::max<std::size_t>(1, maxThreads);
        // A raised limit starts threads for the jobs that were waiting for one.
        std::size_t started = 0;
        while (jobs_.size() > idleThreads_ + started && threads_.size() < maxThreads_) {
            threads_.emplace_back([this] { workerLoop(); });
            ++started;
        }
    }
    workAvailable_.notify_all();
}

std::size_t WorkerPool::maxThreads() const
{
    std::lock_guard lock(mutex_);
    return maxThreads_;
}

std::size_t WorkerPool::threadCount() const
{
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::size_t WorkerPool::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

std::size_t WorkerPool::runningCount() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

bool WorkerPool::isWorkerThread() const { return currentPool == this; }

} // namespace stowra
