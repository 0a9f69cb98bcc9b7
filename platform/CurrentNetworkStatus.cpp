#include "platform/CurrentNetworkStatus.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stowra {

namespace {
// -1: no override, 0: unreachable, 1: reachable.
std::atomic<int> overrideValue{-1};

// The last answer of the real test, made again only when the system announces a change of links
// or addresses on a netlink socket (or, without that socket, once a second): every request asks,
// and walking the interfaces each time costs more than the asking should.
class CachedStatus {
public:
    CachedStatus()
    {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0)
            return;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~CachedStatus()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    bool reachable()
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        const bool stale = fd_ >= 0 ? changeAnnounced() : now - checked_ >= std::chrono::seconds(1);
        if (!known_ || stale) {
            // Asked before the walk: a change announced during it is seen next time.
            up_ = CurrentNetworkStatus::anyInterfaceUp();
            checked_ = now;
            known_ = true;
        }
        return up_;
    }

private:
    // Drains the socket; any message, or one lost to a full buffer, is a change.
    bool changeAnnounced()
    {
        bool changed = false;
        char buffer[8192];
        for (;;) {
            const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                changed = true;
                continue;
            }
            if (n < 0 && errno == ENOBUFS) {
                changed = true;
                continue;
            }
            return changed;
        }
    }

    std::mutex mutex_;
    int fd_ = -1;
    bool known_ = false;
    bool up_ = false;
    std::chrono::steady_clock::time_point checked_;
};

CachedStatus& cachedStatus()
{
    static CachedStatus status;
    return status;
}
} // namespace

bool CurrentNetworkStatus::reachable()
{
    int forced = overrideValue.load();
    if (forced >= 0)
        return forced == 1;
    return cachedStatus().reachable();
}

void CurrentNetworkStatus::setOverride(std::optional<bool> value) { overrideValue = value ? (*value ? 1 : 0) : -1; }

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
