// Timers whose jobs are handed to a main queue when due. One waiting thread sleeps until the
// earliest deadline (or until a timer is added or cancelled) and never runs a job itself.
//
// Thread: scheduleAfter and cancel from any thread; jobs run where `deliver` puts them (the main
// queue). The destructor stops and joins the waiting thread; jobs not yet due are dropped.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "app/TimerScheduler.h"

namespace stowra {

class MainQueueTimerScheduler : public TimerScheduler {
public:
    using Deliver = std::function<void(std::function<void()>)>;

    // Without `deliver`, jobs go to MainQueue::instance().
    explicit MainQueueTimerScheduler(Deliver deliver = {});
    ~MainQueueTimerScheduler() override;
    MainQueueTimerScheduler(const MainQueueTimerScheduler&) = delete;
    MainQueueTimerScheduler& operator=(const MainQueueTimerScheduler&) = delete;

    TimerId scheduleAfter(std::chrono::milliseconds delay, std::function<void()> job) override;
    void cancel(TimerId id) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        std::function<void()> job;
    };
    void run();

    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace stowra
