#include "app/AppFolderLock.h"

#include <iostream>

namespace stowra {

AppFolderLock::AppFolderLock(const std::string& folder)
    : guard_(folder + "/in_use.guard"), inUse_(folder + "/in_use.lock")
{
    if (!inUse_.lock(AdvisoryFileLock::Mode::Shared))
        std::clog << "The application folder cannot be marked in use (" << inUse_.failure()
                  << "): other processes may empty tmp/ under this one" << std::endl;
}

bool AppFolderLock::whileAlone(const std::function<void()>& job)
{
    std::lock_guard lock(mutex_);
    // Without the lock files there is no telling who else is there: do nothing rather than guess.
    if (!guard_.lock(AdvisoryFileLock::Mode::Exclusive))
        return false;
    const bool alone = inUse_.tryLock(AdvisoryFileLock::Mode::Exclusive);
    if (alone)
        job();
    inUse_.lock(AdvisoryFileLock::Mode::Shared);
    guard_.unlock();
    return alone;
}

} // namespace stowra
