// The one observer of the server's policy notifications: each handler converts the value the
// server sent, stores it in the configuration record, saves the record at once when the value
// changed (so that a policy survives a restart) and posts the follow-up notifications that the
// windows listen to.
//
// Thread: created once on the main thread; handlers run on whichever thread posts the policy
// notification (the background thread of the request) and hold the record's lock while they
// change and save it. The hooks are called on that thread as well.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ConfigInfo.h"
#include "platform/NotificationCenter.h"

namespace stowra {

class Settings {
public:
    struct Hooks {
        // Starts the automatic sign-out timer (AppDataManager::startAutoLogoutTime).
        std::function<void()> startAutoLogoutTime;
        // Deletes the stored document-editor record; Path::deletePDFXmlInfoFile when not set.
        std::function<void()> deletePdfEditorRecord;
    };

    Settings(ConfigInfoPtr config, NotificationCenter& center, Hooks hooks);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Follow-up notifications.
    static constexpr const char* kWebPublishMaxFileSizeChanged = "WEB_PUBLISH_MAX_FILE_SIZE_CHANGE";
    static constexpr const char* kPdfViewerChanged = "NOTIFICATION_ENABLE_PDF_VIEWER_CHANGED";
    static constexpr const char* kPdfNoteChanged = "NOTIFICATION_DISABLE_PDFNOTE_CHANGED";
    static constexpr const char* kDisableShareChanged = "NOTIFICATION_DISABLE_SHARE_CHANGED";
    static constexpr const char* kDeviceIdPolicyChanged = "NOTIFICATION_AUTO_DEVICE_ID_POLICY_CHANGED"; // object: bool
    static constexpr const char* kDeviceIdUpdated = "NOTIFICATION_DEVICE_ID_UPDATED"; // object: std::string

    // The policy notifications observed (the handled ones; the few the server sends that change
    // nothing are not observed).
    static std::vector<std::string> observedNotifications();

private:
    void apply(const Notification& notification);
    void onAutoDeviceRegist(const std::optional<std::string>& value);
    void onAutoLogout(const std::optional<std::string>& value);

    ConfigInfoPtr config_;
    NotificationCenter& center_;
    Hooks hooks_;
    std::vector<NotificationCenter::ObserverId> observers_;
    // The automatic sign-out setting as this observer last saw it.
    std::atomic<bool> saveIsAutoLogout_{false};
};

} // namespace stowra
