#include "platform/CurrentNetworkStatus.h"

#include <atomic>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace stowra {

namespace {
// -1: no override, 0: unreachable, 1: reachable.
std::atomic<int> overrideValue{-1};
}

bool CurrentNetworkStatus::reachable()
{
    int forced = overrideValue.load();
    if (forced >= 0)
        return forced == 1;
    return anyInterfaceUp();
}

void CurrentNetworkStatus::setOverride(std::optional<bool> value)
{
    overrideValue = value ? (*value ? 1 : 0) : -1;
}

bool CurrentNetworkStatus::anyInterfaceUp()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool up = false;
    for (ifaddrs* i = list; i && !up; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP))
            continue;
        int family = i->ifa_addr->sa_family;
        up = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return up;
}

} // namespace stowra
