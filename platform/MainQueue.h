// The main thread's queue: the Qt event loop in the GUI, a plain run loop (RunLoopMainQueue) in the
// command line and in tests. Windows and completion callbacks run on it.
#pragma once

#include <functional>
#include <memory>

namespace stowra {

class MainQueue {
public:
    virtual ~MainQueue() = default;
    // Queues the job and returns at once; jobs run in the order they were queued.
    virtual void async(std::function<void()> job) = 0;
    // Runs the job on the main thread and waits for it; runs it at once when called on the main
    // thread itself.
    virtual void sync(std::function<void()> job) = 0;
    virtual bool isMainThread() const = 0;

    // The process-wide main queue; set once at start-up (by main() or a test fixture).
    static MainQueue& instance();
    static void setInstance(std::shared_ptr<MainQueue> queue);
    static bool hasInstance();
};

} // namespace stowra
