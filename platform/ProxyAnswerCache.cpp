/*
 * Answers proxy questions from a map keyed by server and calls the lookup when the entry is
 * missing or too old.
 */
#include "platform/ProxyAnswerCache.h"

#include <algorithm>
#include <cctype>

namespace stowra {

ProxyAnswerCache::ProxyAnswerCache(Lookup lookup, std::function<Clock::time_point()> now)
    : lookup_(std::move(lookup)), now_(std::move(now))
{
}

std::string ProxyAnswerCache::serverOf(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    std::string server = scheme == std::string::npos ? url : url.substr(0, url.find_first_of("/?#", scheme + 3));
    std::transform(server.begin(), server.end(), server.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return server;
}

std::optional<SystemProxySetting> ProxyAnswerCache::forUrl(const std::string& url)
{
    const std::string server = serverOf(url);
    {
        std::lock_guard lock(mutex_);
        if (auto it = kept_.find(server); it != kept_.end() && now_() - it->second.at <= kKeptFor)
            return it->second.answer;
    }
    // Taken before the lookup, so the time a slow lookup needs counts towards the answer's age.
    const Clock::time_point asked = now_();
    std::optional<SystemProxySetting> answer = lookup_(url);
    std::lock_guard lock(mutex_);
    // A server already kept is overwritten without growing the map, so only a new one pushes out
    // the oldest.
    if (kept_.size() >= kMaxServers && !kept_.count(server)) {
        const auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                             [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
        kept_.erase(oldest);
    }
    kept_[server] = Kept{answer, asked};
    return answer;
}

} // namespace stowra
