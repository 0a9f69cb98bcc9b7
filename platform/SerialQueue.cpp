/*
 * Adds a blocking call to a worker pool: the caller sleeps on a future that the job completes when
 * it ends.
 */
#include "platform/SerialQueue.h"

#include <future>

namespace stowra {

SerialQueue::SerialQueue(std::string name) : pool_(std::move(name), 0, 1) {}

void SerialQueue::sync(std::function<void()> job)
{
    // The queue has one thread, so a job that waited for another job behind it would never finish.
    if (isCurrent()) {
        job();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    pool_.submit([&] {
        // Declared before the job runs, so its destructor signals after the job has returned or
        // thrown.
        struct Release {
            std::promise<void>& p;
            ~Release() { p.set_value(); }
        } release{done};
        job();
    });
    finished.wait();
}

} // namespace stowra
