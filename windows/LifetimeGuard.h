// Wraps callbacks so that they do nothing once their owner is gone: operations may complete
// after a window controller has been destroyed (at quit, or between tests).
//
// Thread: the owner's thread; the wrapped callbacks run there too.
#pragma once

#include <memory>
#include <utility>

namespace stowra {

class LifetimeGuard {
public:
    LifetimeGuard() = default;
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    template <class Callback>
    auto wrap(Callback callback) const
    {
        return [alive = std::weak_ptr<const bool>(token_), callback = std::move(callback)](auto&&... args) mutable {
            if (alive.lock())
                callback(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const bool> token_ = std::make_shared<const bool>(true);
};

} // namespace stowra
