// Records every alert instead of showing it (tests). Optionally holds each presentation until
// dismissNext() so tests can see that alerts come one at a time.
//
// Thread: present() on the main queue; the other methods from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/AlertView.h"

namespace stowra::test {

class RecordingAlertPresenter : public AlertPresenter {
public:
    explicit RecordingAlertPresenter(bool holdUntilDismissed = false) : hold_(holdUntilDismissed) {}

    void present(const AlertContent& alert) override;

    std::vector<AlertContent> alerts() const;
    std::size_t count() const;
    // Threads on which present() ran, one per alert.
    std::vector<std::thread::id> presentingThreads() const;
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout) const;
    // With holdUntilDismissed: lets the alert being presented (or the next one) return.
    void dismissNext();
    // Alerts being presented at this moment (0 or 1 when alerts come one at a time).
    int showing() const;

private:
    const bool hold_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<AlertContent> alerts_;
    std::vector<std::thread::id> threads_;
    int dismissals_ = 0;
    int showing_ = 0;
};

} // namespace stowra::test
