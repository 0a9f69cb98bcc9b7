/*
 * Stores each alert and its thread under one mutex and, when holding, blocks the presenting thread
 * until a dismissal is available. A single condition variable serves both the test waiting for a
 * count and the held presenter, hence notify_all.
 */
#include "tests/support/RecordingAlertPresenter.h"

namespace stowra::test {

void RecordingAlertPresenter::present(const AlertContent& alert)
{
    std::unique_lock lock(mutex_);
    alerts_.push_back(alert);
    threads_.push_back(std::this_thread::get_id());
    ++showing_;
    changed_.notify_all();
    if (hold_) {
        // Dismissals are counted, so one given before its alert arrives is not lost. The wait
        // releases the mutex, which lets the test read and dismiss meanwhile.
        changed_.wait(lock, [&] { return dismissals_ > 0; });
        --dismissals_;
    }
    --showing_;
    changed_.notify_all();
}

std::vector<AlertContent> RecordingAlertPresenter::alerts() const
{
    std::lock_guard lock(mutex_);
    return alerts_;
}

std::size_t RecordingAlertPresenter::count() const
{
    std::lock_guard lock(mutex_);
    return alerts_.size();
}

std::vector<std::thread::id> RecordingAlertPresenter::presentingThreads() const
{
    std::lock_guard lock(mutex_);
    return threads_;
}

bool RecordingAlertPresenter::waitForCount(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return alerts_.size() >= count; });
}

void RecordingAlertPresenter::dismissNext()
{
    {
        std::lock_guard lock(mutex_);
        ++dismissals_;
    }
    changed_.notify_all();
}

int RecordingAlertPresenter::showing() const
{
    std::lock_guard lock(mutex_);
    return showing_;
}

} // namespace stowra::test
