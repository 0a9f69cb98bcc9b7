// The automatic sign-out: after expireTime idle seconds (both values from the configuration, as
// the server's policy set them) the user is signed out. Every finished server access restarts the
// count while a sign-out is scheduled.
//
// Thread: main thread only; the sign-out callback runs on it (through the scheduler).
#pragma once

#include <cstdint>
#include <functional>

#include "app/ConfigInfo.h"
#include "app/TimerScheduler.h"

namespace stowra {

class AutoSignOutTimer {
public:
    AutoSignOutTimer(ConfigInfoPtr config, TimerScheduler& scheduler);

    // Asks the file window to sign out (its doLogout).
    void setSignOutHandler(std::function<void()> handler) { signOut_ = std::move(handler); }

    // Schedules the sign-out when the policy asks for one and none is scheduled yet.
    void startAutoLogoutTime();
    // After every server access: restarts a scheduled count, or forgets it when the policy is off.
    void onServerAccessCompleted();
    // After sign-out: cancels the count.
    void stopAutoLogoutTime();

    bool isRunLogoutTime() const { return isRunLogoutTime_; }

private:
    bool policyAsksForSignOut() const;
    void schedule();
    void cancelScheduled();
    void doLogout(std::uint64_t generation);

    ConfigInfoPtr config_;
    TimerScheduler& scheduler_;
    std::function<void()> signOut_;
    TimerScheduler::TimerId timer_ = 0;
    // A job already handed to the main queue cannot be taken back: it checks its generation.
    std::uint64_t generation_ = 0;
    bool isRunLogoutTime_ = false;
};

} // namespace stowra
