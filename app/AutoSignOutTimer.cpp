/*
 * Signs the user out when expireTime seconds pass without a completed server access.
 * startAutoLogoutTime() begins the wait, a completed access restarts it while the policy still
 * asks for it, and doLogout() calls the handler. The timer state has no lock, so calls and timer
 * jobs must share one thread.
 */
#include "app/AutoSignOutTimer.h"

namespace stowra {

AutoSignOutTimer::AutoSignOutTimer(ConfigInfoPtr config, TimerScheduler& scheduler)
    : config_(std::move(config)), scheduler_(scheduler)
{
}

bool AutoSignOutTimer::policyAsksForSignOut() const
{
    auto guard = config_->lock();
    return config_->isAutoSignOut && config_->expireTime != 0;
}

void AutoSignOutTimer::schedule()
{
    cancelScheduled();
    std::int64_t seconds;
    {
        auto guard = config_->lock();
        seconds = config_->expireTime;
    }
    if (seconds < 0)
        seconds = 0;
    // A cancel may come too late for a job already on its way, so the job carries its number:
    // scheduled at 5, it does nothing once generation_ is 6.
    std::uint64_t generation = generation_;
    timer_ = scheduler_.scheduleAfter(std::chrono::seconds(seconds), [this, generation] { doLogout(generation); });
}

void AutoSignOutTimer::cancelScheduled()
{
    ++generation_;
    if (timer_ != 0)
        scheduler_.cancel(timer_);
    timer_ = 0;
}

void AutoSignOutTimer::startAutoLogoutTime()
{
    if (isRunLogoutTime_ || !policyAsksForSignOut())
        return;
    schedule();
    isRunLogoutTime_ = true;
}

void AutoSignOutTimer::onServerAccessCompleted()
{
    cancelScheduled();
    if (isRunLogoutTime_ && policyAsksForSignOut())
        schedule();
    else
        isRunLogoutTime_ = false;
}

void AutoSignOutTimer::stopAutoLogoutTime()
{
    cancelScheduled();
    isRunLogoutTime_ = false;
}

void AutoSignOutTimer::doLogout(std::uint64_t generation)
{
    if (generation != generation_)
        return;
    timer_ = 0;
    bool enabled;
    {
        auto guard = config_->lock();
        enabled = config_->isAutoSignOut;
    }
    if (!enabled)
        return;
    // Cleared before the handler runs, so the handler can start a new wait.
    isRunLogoutTime_ = false;
    if (signOut_)
        signOut_();
}

} // namespace stowra
