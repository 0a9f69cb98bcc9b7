#include "platform/MainQueue.h"

#include <mutex>
#include <vector>

#include "platform/RunLoopMainQueue.h"

namespace stowra {

namespace {

struct MainQueueSlot {
    std::mutex mutex;
    std::shared_ptr<MainQueue> current;
    // Replaced queues stay alive: a background job may still hold the reference instance() gave it.
    std::vector<std::shared_ptr<MainQueue>> retired;
};

MainQueueSlot& slot()
{
    static auto* s = new MainQueueSlot; // never destroyed: jobs may post while the process exits
    return *s;
}

} // namespace

MainQueue& MainQueue::instance()
{
    MainQueueSlot& s = slot();
    std::lock_guard lock(s.mutex);
    if (!s.current)
        // Whoever asks first may be a background thread; the thread that runs the queue is main.
        s.current = std::make_shared<RunLoopMainQueue>(/*creatorIsMain=*/false);
    return *s.current;
}

void MainQueue::setInstance(std::shared_ptr<MainQueue> queue)
{
    MainQueueSlot& s = slot();
    std::lock_guard lock(s.mutex);
    if (s.current)
        s.retired.push_back(std::move(s.current));
    s.current = std::move(queue);
}

bool MainQueue::hasInstance()
{
    MainQueueSlot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.current != nullptr;
}

} // namespace stowra
