// Alerts waiting to be presented, in request order. A presenter runs modally and may turn an
// event loop that runs other main-queue jobs; the queue makes sure a second alert still waits
// until the first is dismissed.
//
// Thread: enqueue() from any thread; presentPending() on the main queue only.
#pragma once

#include <deque>
#include <mutex>

#include "platform/AlertView.h"

namespace stowra {

class AlertQueue {
public:
    static AlertQueue& shared();

    void enqueue(AlertContent alert);
    // Presents queued alerts one after another until none is left; does nothing when called while
    // an alert of this queue is being presented (the outer call carries on after it).
    void presentPending();

private:
    std::mutex mutex_;
    std::deque<AlertContent> pending_;
    bool presenting_ = false;
};

} // namespace stowra
