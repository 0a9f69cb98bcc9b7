/*
 * Hands jobs from any thread to the main thread through a deque guarded by mutex_, with changed_
 * announcing new jobs and stop requests. run(), runUntil() and drainPending() all take their jobs
 * through runOne(), which gives up the mutex while a job runs. sync() is async() plus a promise on
 * which its caller waits.
 */
#include "platform/RunLoopMainQueue.h"

#include <cstdio>
#include <exception>
#include <future>

namespace stowra {

RunLoopMainQueue::RunLoopMainQueue(bool creatorIsMain)
{
    // Otherwise mainThread_ keeps its default id, which equals no running thread's id.
    if (creatorIsMain)
        mainThread_ = std::this_thread::get_id();
}

RunLoopMainQueue::~RunLoopMainQueue() = default;

void RunLoopMainQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void RunLoopMainQueue::sync(std::function<void()> job)
{
    // Waiting here would block the one thread that could run the job. An exception from this
    // direct call reaches the caller instead of the log.
    if (isMainThread()) {
        job();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing locals by reference works because this frame stays in place until the job has
    // signalled its end.
    async([&] {
        // The waiting caller is released even when the job throws; the loop logs the exception.
        struct Release {
            std::promise<void>& p;
            ~Release() { p.set_value(); }
        } release{done};
        job();
    });
    finished.wait();
}

bool RunLoopMainQueue::isMainThread() const
{
    // The lock is needed because entering a run method changes mainThread_. The mutex is not
    // recursive, so callers must not hold it.
    std::lock_guard lock(mutex_);
    return std::this_thread::get_id() == mainThread_;
}

// Expects the lock held and returns with it held again. It is released around the job so that the
// job can call async(), stop() or isMainThread() on this queue without deadlock.
bool RunLoopMainQueue::runOne(std::unique_lock<std::mutex>& lock)
{
    if (jobs_.empty())
        return false;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
        job();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Main queue job failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Main queue job failed with an unknown exception\n");
    }
    lock.lock();
    return true;
}

void RunLoopMainQueue::run()
{
    std::unique_lock lock(mutex_);
    mainThread_ = std::this_thread::get_id();
    for (;;) {
        changed_.wait(lock, [&] { return stopRequested_ || !jobs_.empty(); });
        // Stop goes before waiting jobs: those still queued stay there for a later run.
        if (stopRequested_)
            break;
        runOne(lock);
    }
    // Uses up the request, so the queue can be run again.
    stopRequested_ = false;
}

bool RunLoopMainQueue::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    // Fixed once for the whole call: with a time-out of 100 ms, a job that arrives and ends after
    // 60 ms leaves 40 ms of waiting.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    mainThread_ = std::this_thread::get_id();
    for (;;) {
        // The predicate runs unlocked, so it may use the queue's own methods.
        lock.unlock();
        bool satisfied = predicate();
        lock.lock();
        if (satisfied)
            return true;
        if (runOne(lock))
            continue;
        woken_ = false;
        if (!changed_.wait_until(lock, deadline, [&] { return woken_ || !jobs_.empty(); })) {
            lock.unlock();
            return predicate();
        }
    }
}

std::size_t RunLoopMainQueue::drainPending()
{
    std::unique_lock lock(mutex_);
    mainThread_ = std::this_thread::get_id();
    std::size_t ran = 0;
    while (runOne(lock))
        ++ran;
    return ran;
}

void RunLoopMainQueue::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    changed_.notify_all();
}

void RunLoopMainQueue::wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

std::size_t RunLoopMainQueue::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

} // namespace stowra
