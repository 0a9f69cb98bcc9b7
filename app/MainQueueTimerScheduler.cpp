/*
 * Keeps pending jobs in a map guarded by one mutex, while a loop on its own thread takes out
 * whichever is due first and passes it to deliver_. Scheduling, cancelling and destruction change
 * the shared state under the mutex and then signal changed_, so the loop looks at the map afresh.
 * An id can cancel its job until the loop has taken the job out.
 */
#include "app/MainQueueTimerScheduler.h"

#include "platform/MainQueue.h"

namespace stowra {

MainQueueTimerScheduler::MainQueueTimerScheduler(Deliver deliver) : deliver_(std::move(deliver))
{
    if (!deliver_)
        deliver_ = [](std::function<void()> job) { MainQueue::instance().async(std::move(job)); };
    // Started last, since run() uses the other members at once.
    thread_ = std::thread([this] { run(); });
}

MainQueueTimerScheduler::~MainQueueTimerScheduler()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

TimerScheduler::TimerId MainQueueTimerScheduler::scheduleAfter(std::chrono::milliseconds delay,
                                                               std::function<void()> job)
{
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        timers_[id] = Timer{Clock::now() + delay, std::move(job)};
    }
    changed_.notify_all();
    return id;
}

void MainQueueTimerScheduler::cancel(TimerId id)
{
    {
        std::lock_guard lock(mutex_);
        timers_.erase(id);
    }
    changed_.notify_all();
}

void MainQueueTimerScheduler::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto earliest = timers_.begin();
        // The map is ordered by id, not deadline; on equal deadlines the lower id, scheduled
        // earlier, wins.
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due < earliest->second.due)
                earliest = it;
        if (Clock::now() < earliest->second.due) {
            changed_.wait_until(lock, earliest->second.due);
            continue;
        }
        std::function<void()> job = std::move(earliest->second.job);
        timers_.erase(earliest);
        // Unlocked so that a deliver_ which calls scheduleAfter or cancel does not deadlock.
        lock.unlock();
        deliver_(std::move(job));
        lock.lock();
    }
}

} // namespace stowra
