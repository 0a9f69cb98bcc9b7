/*
 * Passes one job at a time through a single slot to a thread that the first run() starts. pending_
 * goes up in run() and comes down in loop() once the job has ended. One condition variable carries
 * every change, so each waiter checks its own condition again.
 */
#include "CloudService/files/PieceHelperThread.h"

namespace stowra {

PieceHelperThread::~PieceHelperThread()
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PieceHelperThread::run(std::function<void()> job)
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        job_ = std::move(job);
        pending_ = true;
        if (!thread_.joinable())
            thread_ = std::thread([this] { loop(); });
    }
    changed_.notify_all();
}

void PieceHelperThread::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
}

void PieceHelperThread::loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        // Stopping counts only while no job is pending, so a job handed over is still run.
        if (!pending_)
            return;
        auto job = std::move(job_);
        // The job runs unlocked; pending_ alone keeps the next run() waiting.
        lock.unlock();
        job();
        // The job's captures go before the owner hears of its end: they may refer to the owner.
        job = nullptr;
        lock.lock();
        pending_ = false;
        changed_.notify_all();
    }
}

} // namespace stowra
