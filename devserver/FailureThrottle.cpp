/*
 * Each key has a failure count and the time of its last failure, guarded by one mutex. failed()
 * updates them, waitFor() turns them into the seconds still to wait, and clear() drops the key.
 * Callers pass the time and the rules.
 */
#include "devserver/FailureThrottle.h"

#include <algorithm>

namespace stowra::devserver {

std::int64_t FailureThrottle::waitAfter(int failures, const Rules& rules)
{
    if (failures < rules.freeFailures)
        return 0;
    int beyond = failures - rules.freeFailures + 1;
    std::int64_t wait = std::max<std::int64_t>(rules.firstWait, 0);
    // With the default rules failure 5 waits 1 second, failure 6 waits 2, and failure 15 reaches
    // 1024, cut to 900 below. Stopping at the longest wait also bounds the doubling.
    for (int i = 1; i < beyond && wait < rules.longestWait; ++i)
        wait *= 2;
    return std::min(wait, rules.longestWait);
}

std::int64_t FailureThrottle::waitFor(const std::string& key, std::int64_t now, const Rules& rules) const
{
    std::lock_guard<std::mutex> g(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || now - it->second.last > kForgetAfter)
        return 0;
    return std::max<std::int64_t>(0, it->second.last + waitAfter(it->second.failures, rules) - now);
}

void FailureThrottle::failed(const std::string& key, std::int64_t now, const Rules& rules)
{
    std::lock_guard<std::mutex> g(mutex_);
    if (entries_.size() > 100000) {
        // Many keys are a scan from many names; the quiet ones go first.
        for (auto it = entries_.begin(); it != entries_.end();)
            it = now - it->second.last > rules.longestWait ? entries_.erase(it) : std::next(it);
    }
    Entry& e = entries_[key];
    // A new entry has last 0.
    if (now - e.last > kForgetAfter)
        e.failures = 0;
    ++e.failures;
    e.last = now;
}

void FailureThrottle::clear(const std::string& key)
{
    std::lock_guard<std::mutex> g(mutex_);
    entries_.erase(key);
}

} // namespace stowra::devserver
