/*
 * Keeps a list of observers under a mutex and calls the matching ones in the order they were
 * added. Both post() forms end in the same delivery, which runs on copied handler pointers once
 * the lock is released.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace stowra {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name, Handler handler)
{
    std::lock_guard lock(mutex_);
    ObserverId id = nextId_++;
    observers_.push_back({id, name, std::make_shared<Handler>(std::move(handler))});
    return id;
}

// A post() that took its snapshot before the removal still calls the handler; the shared pointer
// keeps it alive until then.
void NotificationCenter::removeObserver(ObserverId id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const Notification& notification)
{
    // Snapshot under the lock, deliver outside it: a handler may add or remove observers.
    std::vector<std::shared_ptr<Handler>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : observers_)
            if (e.name.empty() || e.name == notification.name)
                targets.push_back(e.handler);
    }
    for (auto& h : targets)
        (*h)(notification);
}

void NotificationCenter::post(const std::string& name, std::any object, OptionDictionary userInfo)
{
    post(Notification{name, std::move(object), std::move(userInfo)});
}

} // namespace stowra
