// The adaptor's session record: the device identifier sent in "X-Device-Id" and the signed-in
// account's identifiers sent in "Authorization". One per adaptor, reachable as the configuration's
// adapterInfo.
//
// Thread: any. The login writes it on a background thread while other requests read it, and the
// device-identifier notification may arrive on any thread, so every access goes through a lock and
// readers get copies.
#pragma once

#include <mutex>
#include <string>

#include "CloudService/records/AccountInformation.h"
#include "platform/NotificationCenter.h"

namespace stowra {

class httpHeaderInfo {
public:
    static constexpr const char* kDeviceIdUpdatedNotification = "NOTIFICATION_DEVICE_ID_UPDATED";

    // Subscribes to the device-identifier notification of the given centre (its object, a text,
    // becomes theNewDeviceId); unsubscribes when destroyed.
    explicit httpHeaderInfo(NotificationCenter& center = NotificationCenter::defaultCenter());
    ~httpHeaderInfo();
    httpHeaderInfo(const httpHeaderInfo&) = delete;
    httpHeaderInfo& operator=(const httpHeaderInfo&) = delete;

    std::string theNewDeviceId() const;
    void setTheNewDeviceId(std::string deviceId);

    AccountInformation acountInfo() const;
    void setAcountInfo(AccountInformation account);

private:
    NotificationCenter& center_;
    NotificationCenter::ObserverId observer_ = 0;
    mutable std::mutex mutex_;
    std::string theNewDeviceId_;
    AccountInformation acountInfo_;
};

} // namespace stowra
