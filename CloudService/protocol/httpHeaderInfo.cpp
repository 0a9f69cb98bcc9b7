/*
 * Holds the session's identifiers under one lock and follows device identifier notifications for
 * as long as it lives.
 */
#include "CloudService/protocol/httpHeaderInfo.h"

namespace stowra {

httpHeaderInfo::httpHeaderInfo(NotificationCenter& center) : center_(center)
{
    observer_ = center_.addObserver(kDeviceIdUpdatedNotification, [this](const Notification& n) {
        // any_cast matches the exact type only, so both text forms are tried; a null pointer or
        // another type leaves the identifier unchanged.
        if (const auto* text = std::any_cast<std::string>(&n.object))
            setTheNewDeviceId(*text);
        else if (const auto* chars = std::any_cast<const char*>(&n.object); chars && *chars)
            setTheNewDeviceId(*chars);
    });
}

// The callback captures this, so it must be unsubscribed before the members are destroyed.
httpHeaderInfo::~httpHeaderInfo() { center_.removeObserver(observer_); }

std::string httpHeaderInfo::theNewDeviceId() const
{
    std::lock_guard lock(mutex_);
    return theNewDeviceId_;
}

void httpHeaderInfo::setTheNewDeviceId(std::string deviceId)
{
    std::lock_guard lock(mutex_);
    theNewDeviceId_ = std::move(deviceId);
}

AccountInformation httpHeaderInfo::acountInfo() const
{
    std::lock_guard lock(mutex_);
    return acountInfo_;
}

void httpHeaderInfo::setAcountInfo(AccountInformation account)
{
    std::lock_guard lock(mutex_);
    acountInfo_ = std::move(account);
}

} // namespace stowra
