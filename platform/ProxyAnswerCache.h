// The desktop's proxy answer for a server, kept for a second: asking the desktop's settings costs
// a lookup of its stores (and, through them, of the system's service names) at every request, and
// a set of small files sends two requests per file. The answer is kept per server (scheme, host
// and port), not per URL, so a change of the desktop's settings takes effect within a second.
//
// Thread: any; forUrl() takes the object's lock, and asks the lookup outside it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/SystemProxySetting.h"

namespace stowra {

class ProxyAnswerCache {
public:
    using Clock = std::chrono::steady_clock;
    using Lookup = std::function<std::optional<SystemProxySetting>(const std::string& url)>;
    static constexpr Clock::duration kKeptFor = std::chrono::seconds(1);
    // More servers than this at once (never in practice) and the oldest answers go.
    static constexpr std::size_t kMaxServers = 32;

    explicit ProxyAnswerCache(Lookup lookup, std::function<Clock::time_point()> now = Clock::now);

    // The lookup's answer for url's server, asked again once it is older than kKeptFor.
    std::optional<SystemProxySetting> forUrl(const std::string& url);
    // "scheme://host[:port]" of url, lower-cased; the whole text when it has no "://".
    static std::string serverOf(const std::string& url);

private:
    struct Kept {
        std::optional<SystemProxySetting> answer;
        Clock::time_point at;
    };

    const Lookup lookup_;
    const std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::map<std::string, Kept> kept_;
};

} // namespace stowra
