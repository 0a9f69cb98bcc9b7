// A timer scheduler whose clock moves only when the test advances it.
#pragma once

#include <map>

#include "app/TimerScheduler.h"

namespace stowra::test {

class ManualTimerScheduler : public TimerScheduler {
public:
    TimerId scheduleAfter(std::chrono::milliseconds delay, std::function<void()> job) override
    {
        TimerId id = nextId_++;
        timers_[id] = {now_ + delay, std::move(job)};
        return id;
    }
    void cancel(TimerId id) override { timers_.erase(id); }

    // Moves the clock forward, running every timer that falls due on the way, in time order.
    void advance(std::chrono::milliseconds step)
    {
        auto target = now_ + step;
        for (;;) {
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= target && (due == timers_.end() || it->second.due < due->second.due))
                    due = it;
            if (due == timers_.end())
                break;
            now_ = due->second.due;
            auto job = std::move(due->second.job);
            timers_.erase(due);
            job();
        }
        now_ = target;
    }
    std::chrono::milliseconds now() const { return now_; }
    std::size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        std::chrono::milliseconds due;
        std::function<void()> job;
    };
    std::chrono::milliseconds now_{0};
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
};

} // namespace stowra::test
