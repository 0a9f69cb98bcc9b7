// The main queue of the command line and of tests: a FIFO of jobs that the main thread runs with
// run(), runUntil() or drainPending(). The main thread is the thread that created the queue (unless
// told otherwise), or the one that last entered run(), runUntil() or drainPending().
//
// Thread: async() and sync() from any thread; run(), runUntil() and drainPending() on the main
// thread; stop() and wake() from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/MainQueue.h"

namespace stowra {

class RunLoopMainQueue : public MainQueue {
public:
    // creatorIsMain = false: no thread is main until one runs the queue, so sync() always waits.
    explicit RunLoopMainQueue(bool creatorIsMain = true);
    ~RunLoopMainQueue() override;
    RunLoopMainQueue(const RunLoopMainQueue&) = delete;
    RunLoopMainQueue& operator=(const RunLoopMainQueue&) = delete;

    void async(std::function<void()> job) override;
    // From another thread: waits until the main thread has run the job (it must be running the loop).
    void sync(std::function<void()> job) override;
    bool isMainThread() const override;

    // Runs jobs as they come until stop(); a stop() that came before run() makes it return at once.
    void run();
    // Runs jobs until the predicate holds (tested at once and after every job, or after wake()) or the
    // time-out passes; sleeps on a condition variable meanwhile. Returns the predicate's last value.
    bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    // Runs the jobs queued so far and those they queue, without waiting; returns how many ran.
    std::size_t drainPending();
    void stop();
    // Makes a waiting runUntil() test its predicate again.
    void wake();
    std::size_t pendingCount() const;

private:
    bool runOne(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopRequested_ = false;
    bool woken_ = false;
    std::thread::id mainThread_;
};

} // namespace stowra
