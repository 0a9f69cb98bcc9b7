// Counts failed attempts per key (an account, a client address, a link seen from one address) and says
// how long the next attempt must wait. Thread-safe; the request threads share one instance.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace stowra::devserver {

class FailureThrottle {
public:
    struct Rules {
        int freeFailures = 5;           // the failure that starts the waits
        std::int64_t firstWait = 1;     // seconds after that failure, doubled with each further one
        std::int64_t longestWait = 900; // the wait never grows beyond this
    };

    // Seconds until key may try again; 0 when it may now.
    std::int64_t waitFor(const std::string& key, std::int64_t now, const Rules& rules) const;
    void failed(const std::string& key, std::int64_t now, const Rules& rules);
    void clear(const std::string& key);

private:
    struct Entry {
        int failures = 0;
        std::int64_t last = 0;
    };
    static std::int64_t waitAfter(int failures, const Rules& rules);
    // Failures are forgotten after a day without one.
    static constexpr std::int64_t kForgetAfter = 86400;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace stowra::devserver
