/*
 * Drains a mutex-guarded queue in a loop that one caller runs at a time. The mutex is held only to
 * change the queue or the flag, never during presentation, so a presenter can enqueue more alerts
 * without deadlock and the loop picks them up.
 */
#include "platform/AlertQueue.h"

#include "platform/StderrAlertPresenter.h"

#include <cstdio>
#include <exception>

namespace stowra {

AlertQueue& AlertQueue::shared()
{
    static auto* queue = new AlertQueue; // never destroyed: alerts may be posted during exit
    return *queue;
}

void AlertQueue::enqueue(AlertContent alert)
{
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(alert));
}

void AlertQueue::presentPending()
{
    {
        std::lock_guard lock(mutex_);
        if (presenting_)
            return;
        presenting_ = true;
    }
    for (;;) {
        AlertContent next;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                // Cleared under the same lock that found the queue empty, so a presentPending()
                // call after a later enqueue starts a new loop.
                presenting_ = false;
                return;
            }
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        auto presenter = AlertView::presenter();
        try {
            if (presenter) {
                presenter->present(next);
            } else {
                StderrAlertPresenter fallback;
                fallback.present(next);
            }
        } catch (const std::exception& e) {
            // One broken presentation must not stop the alerts behind it.
            std::fprintf(stderr, "Alert could not be shown: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Alert could not be shown\n");
        }
    }
}

} // namespace stowra
