/*
 * Holds an ordered list of armed faults and hands them to request threads one match at a time. A
 * fault leaves the list once its count is used up. One mutex guards the list and the stop flag,
 * and sleepFor waits on that flag so wakeAll can end waits early.
 */
#include "devserver/FaultInjector.h"

#include <chrono>

namespace stowra::devserver {

std::optional<Fault::Kind> Fault::kindNamed(const std::string& name)
{
    static const std::pair<const char*, Kind> kNames[] = {
        {"status", Kind::Status},   {"delay", Kind::Delay},           {"stall", Kind::Stall},
        {"cut", Kind::Cut},         {"shortPiece", Kind::ShortPiece}, {"ignoreRange", Kind::IgnoreRange},
        {"cutBody", Kind::CutBody},
    };
    for (const auto& [text, kind] : kNames)
        if (name == text)
            return kind;
    return std::nullopt;
}

bool FaultInjector::add(const std::string& pattern, const std::string& method, int count, const Fault& fault,
                        std::string& error)
{
    Rule rule;
    try {
        // Compiled before the lock is taken, so a bad pattern leaves the armed rules untouched.
        rule.pattern = std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        error = e.what();
        return false;
    }
    rule.method = method;
    rule.remaining = count > 0 ? count : 1;
    rule.fault = fault;
    std::lock_guard<std::mutex> g(mutex_);
    rules_.push_back(std::move(rule));
    return true;
}

void FaultInjector::clear()
{
    std::lock_guard<std::mutex> g(mutex_);
    rules_.clear();
}

std::optional<Fault> FaultInjector::take(const std::string& method, const std::string& path, const std::string& target)
{
    std::lock_guard<std::mutex> g(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!it->method.empty() && it->method != method)
            continue;
        if (!std::regex_search(path, it->pattern) && !std::regex_search(target, it->pattern))
            continue;
        // Copied first, since erase destroys the rule. With a count of 2, the second match erases
        // it.
        Fault f = it->fault;
        if (--it->remaining <= 0)
            rules_.erase(it);
        return f;
    }
    return std::nullopt;
}

void FaultInjector::sleepFor(std::int64_t ms)
{
    std::unique_lock<std::mutex> g(mutex_);
    // stopping_ stays set, so later calls return at once.
    wake_.wait_for(g, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void FaultInjector::wakeAll()
{
    {
        // Set under the mutex, or a thread about to wait could miss the wake.
        std::lock_guard<std::mutex> g(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

} // namespace stowra::devserver
