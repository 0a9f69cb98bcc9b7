/*
 * Guards all settings with one mutex and passes them in and out as whole copies, so a caller can
 * keep using what it got while a setter replaces the original. The lock covers a single call: two
 * getters called in a row may see settings from before and after a change.
 */
#include "devserver/ServerSettings.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace stowra::devserver {

void ServerSettings::setPolicies(std::int64_t company, std::vector<std::pair<std::string, std::string>> headers)
{
    std::lock_guard<std::mutex> g(mutex_);
    // Replaces the company's whole list; headers missing from the new one are gone.
    policies_[company] = std::move(headers);
}

std::vector<std::pair<std::string, std::string>> ServerSettings::policies(std::int64_t company) const
{
    std::lock_guard<std::mutex> g(mutex_);
    auto it = policies_.find(company);
    return it == policies_.end() ? std::vector<std::pair<std::string, std::string>>{} : it->second;
}

// Only the stored name is lowered, so lowerName must come in lower case or nothing matches. The
// first match in list order wins.
std::optional<std::string> ServerSettings::policy(std::int64_t company, const std::string& lowerName) const
{
    std::lock_guard<std::mutex> g(mutex_);
    auto it = policies_.find(company);
    if (it == policies_.end())
        return std::nullopt;
    for (const auto& [name, value] : it->second) {
        std::string lower = name;
        // The unsigned char parameter matters, as tolower is undefined for negative char values.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == lowerName)
            return value;
    }
    return std::nullopt;
}

void ServerSettings::setNotice(std::optional<Notice> notice)
{
    std::lock_guard<std::mutex> g(mutex_);
    notice_ = std::move(notice);
}

std::optional<Notice> ServerSettings::notice() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return notice_;
}

void ServerSettings::setLimits(const Limits& limits)
{
    std::lock_guard<std::mutex> g(mutex_);
    limits_ = limits;
}

Limits ServerSettings::limits() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return limits_;
}

void ServerSettings::setClockOffset(std::int64_t seconds)
{
    std::lock_guard<std::mutex> g(mutex_);
    clockOffset_ = seconds;
}

std::int64_t ServerSettings::now() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return static_cast<std::int64_t>(std::time(nullptr)) + clockOffset_;
}

} // namespace stowra::devserver
