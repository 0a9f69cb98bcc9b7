// One-shot timers for the application's main thread. The automatic sign-out runs on it; tests put
// a scheduler with a hand-driven clock in its place.
//
// Thread: schedule and cancel from the main thread; jobs run on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace stowra {

class TimerScheduler {
public:
    using TimerId = std::uint64_t;
    virtual ~TimerScheduler() = default;
    // Runs the job once after the delay; ids are never 0.
    virtual TimerId scheduleAfter(std::chrono::milliseconds delay, std::function<void()> job) = 0;
    // A timer that already ran or was cancelled is ignored.
    virtual void cancel(TimerId id) = 0;
};

} // namespace stowra
