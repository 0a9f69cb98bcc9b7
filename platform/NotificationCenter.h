// Named events with a sender object and user information, delivered synchronously to every
// observer on the posting thread. An observer that touches a window moves the work to the main
// queue itself.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/OptionValue.h"

namespace stowra {

struct Notification {
    std::string name;
    std::any object; // e.g. the new device identifier text
    OptionDictionary userInfo;
};

class NotificationCenter {
public:
    using ObserverId = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observe one name; an empty name observes every notification.
    ObserverId addObserver(const std::string& name, Handler handler);
    void removeObserver(ObserverId id);
    void post(const Notification& notification);
    void post(const std::string& name, std::any object = {}, OptionDictionary userInfo = {});

private:
    struct Entry {
        ObserverId id;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::vector<Entry> observers_;
    ObserverId nextId_ = 1;
};

} // namespace stowra
