// The main queue of the windowed application: jobs are posted to the Qt event loop of the GUI
// thread, in the order they were queued. Create it on the GUI thread after QApplication exists
// and install it with MainQueue::setInstance.
//
// Thread: async() and sync() from any thread; the jobs run on the GUI thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/MainQueue.h"

class QObject;

namespace stowra {

class QtMainQueue : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void async(std::function<void()> job) override;
    // From another thread: blocks until the GUI thread has run the job (nested event loops of
    // modal dialogs run it too, so an alert on screen does not hold the caller up).
    void sync(std::function<void()> job) override;
    bool isMainThread() const override;

private:
    // Lives on the GUI thread; queued calls addressed to it run there.
    std::unique_ptr<QObject> context_;
};

} // namespace stowra
