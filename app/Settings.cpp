/*
 * Turns policy notifications into configuration fields, mostly by a table whose rows name the
 * notification, the key of its value, the conversion, the field to fill and what to announce
 * afterwards. apply() finds the row, converts the text, stores it under the record's lock and
 * posts once that lock is released, so observers do not run while it is held. Device registration
 * and automatic sign-out need more than a row can express and have handlers of their own. The
 * constructor subscribes apply() to each observed name and the destructor ends that.
 */
#include "app/ConfigSaveAlert.h"
#include "app/Settings.h"

#include "CloudService/formats/AnswerText.h"
#include "CloudService/records/Path.h"
#include "app/DeviceIdentifier.h"
#include "app/TypedFieldText.h"

namespace stowra {

namespace {

enum class Conversion {
    DecimalFlag,     // decimal, not 0 is on
    InvertedBoolean, // boolean by first character, inverted
    NotZero,         // on unless exactly "0" (absent is on)
    OnlyOne,         // on only when exactly "1" (absent is off)
    Decimal64,
    Decimal32,
    PublishFileSize, // decimal, kept only from 1 to 2048
    Positive,        // decimal, kept only above 0
};

// PostAfterStore and PostAlways both post after each stored value, changed or not; PostWhenChanged
// needs a change. A value that convert() ignores posts nothing.
enum class FollowUp { None, PostAfterStore, PostWhenChanged, PostAlways };

// A row sets exactly one of flag and integer: apply() uses integer whenever flag is null, so a row
// with neither would go through a null member pointer. A followUp other than None needs a
// followUpName.
struct PolicyRow {
    const char* notification;
    const char* key;
    Conversion conversion;
    bool ConfigInfo::*flag = nullptr;
    std::int64_t ConfigInfo::*integer = nullptr;
    FollowUp followUp = FollowUp::None;
    const char* followUpName = nullptr;
    std::optional<bool> deletePdfRecordWhen{}; // the new flag value that drops the stored editor record
};

// Built on the first call and shared afterwards; C++ makes that first call safe when threads meet
// in it. Each notification may have one row only, because apply() stops at the first match.
const std::vector<PolicyRow>& rows()
{
    using C = ConfigInfo;
    using V = Conversion;
    // Where the last column is given, it is the value that turns the feature off: false for
    // enablePDFViewer, true for disablePDFNote.
    static const std::vector<PolicyRow> table = {
        {"NOTIFICATION_USE_SAVE_PASSWORD", "savePassword", V::DecimalFlag, &C::savePasswordServer},
        {"NOTIFICATION_DISABLE_WEB_DOWNLOAD", "disableWebDownload", V::InvertedBoolean, &C::webPublishEnable},
        {"NOTIFICATION_CHANGE_PASSWORD_ENABLE", "changePasswordEnable", V::NotZero, &C::enabledChangePassword},
        {"NOTIFICATION_ENABLE_MAIL", "enableMail", V::NotZero, &C::enableMail},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_FILE_SIZE", "webPublishMaxFileSize", V::PublishFileSize, nullptr,
         &C::webPublishMaxFileSize, FollowUp::PostAfterStore, Settings::kWebPublishMaxFileSizeChanged},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_DAY", "webPublishMaxDay", V::Positive, nullptr, &C::webPublishMaxDay},
        {"NOTIFICATION_FILE_WEB_PUBLISH_MAX_COUNT", "webPublishMaxCount", V::Positive, nullptr, &C::webPublishMaxCount},
        {"NOTIFICATION_FILE_WEB_PUBLISH_INIT_DAY", "webPublishInitDay", V::Positive, nullptr, &C::webPublishInitDay},
        {"NOTIFICATION_FILE_WEB_PUBLISH_INIT_COUNT", "webPublishInitCount", V::Positive, nullptr,
         &C::webPublishInitCount},
        {"NOTIFICATION_DISABLE_ACCEPT_FILE_FROM_OTHER_APP", "disableAcceptFileFromOtherApp", V::OnlyOne,
         &C::disableAcceptFileFromOtherApp},
        {"NOTIFICATION_DISABLE_SEND_FILE_TO_OTHER_APP", "disableSendFileToOtherApp", V::OnlyOne,
         &C::disableSendFileToOtherApp},
        {"NOTIFICATION_ENABLE_PDF_VIEWER", "enablePDFViewer", V::NotZero, &C::enablePDFViewer, nullptr,
         FollowUp::PostWhenChanged, Settings::kPdfViewerChanged, false},
        {"NOTIFICATION_DISABLE_PDFNOTE", "disablePDFNote", V::NotZero, &C::disablePDFNote, nullptr,
         FollowUp::PostAlways, Settings::kPdfNoteChanged, true},
        {"NOTIFICATION_DISABLE_SHARE", "disableShare", V::OnlyOne, &C::disableShare, nullptr, FollowUp::PostWhenChanged,
         Settings::kDisableShareChanged},
        {"NOTIFICATION_ENABLE_LOCAL_DOWNLOAD", "enableLocalDownload", V::OnlyOne, &C::enabledLoaclDownload},
        {"NOTIFICATION_USE_SESSION_EXPIRE_TIME", "expireTime", V::Decimal64, nullptr, &C::expireTime},
        {"USE_CACHE_CHANGE", "cache", V::Decimal32, nullptr, &C::cacheOn},
    };
    return table;
}

constexpr const char* kAutoDeviceRegist = "NOTIFICATION_AUTO_DEVICE_REGIST";
constexpr const char* kAutoLogout = "NOTIFICATION_AUTO_LOGOUT";

// None when the key is absent, which convert() takes as on for NotZero and as off for OnlyOne.
std::optional<std::string> valueOf(const Notification& notification, const char* key)
{
    auto it = notification.userInfo.find(key);
    if (it == notification.userInfo.end())
        return std::nullopt;
    return it->second.toText();
}

// The value to store, or none when the rule ignores it.
std::optional<std::int64_t> convert(Conversion conversion, const std::optional<std::string>& value)
{
    const std::string text = value.value_or("");
    // Flags come back as 0 or 1, so that flag and number rows share one result type; apply() tests
    // against 0 to get the bool again.
    switch (conversion) {
    case Conversion::DecimalFlag:
        return AnswerText::decimal64(text) != 0;
    case Conversion::InvertedBoolean:
        return !AnswerText::flag(text);
    case Conversion::NotZero:
        // The text is compared exactly: "0" gives 0, while "00", empty text and no value give 1.
        return !value || *value != "0";
    case Conversion::OnlyOne:
        // Anything but the exact text is off, so "01" and "true" give 0.
        return value && *value == "1";
    case Conversion::Decimal64:
        return AnswerText::decimal64(text);
    case Conversion::Decimal32:
        return AnswerText::decimal32(text);
    case Conversion::PublishFileSize: {
        std::int64_t size = AnswerText::decimal64(text);
        // Both ends are included: 2048 is kept, while 0 and 2049 give none and leave the stored
        // size as it was.
        return size >= 1 && size <= 2048 ? std::optional<std::int64_t>(size) : std::nullopt;
    }
    case Conversion::Positive: {
        std::int64_t number = AnswerText::decimal64(text);
        return number > 0 ? std::optional<std::int64_t>(number) : std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

Settings::Settings(ConfigInfoPtr config, NotificationCenter& center, Hooks hooks)
    : config_(std::move(config)), center_(center), hooks_(std::move(hooks))
{
    // Filled in before the observers are added, since a notification from another thread can reach
    // apply() as soon as they are. The other hook has no default, so onAutoLogout() tests it
    // before the call.
    if (!hooks_.deletePdfEditorRecord)
        hooks_.deletePdfEditorRecord = [] { Path::deletePDFXmlInfoFile(); };
    // Each observer captures this, so the object must stay where it is and must remove them before
    // it goes.
    for (const std::string& name : observedNotifications())
        observers_.push_back(center_.addObserver(name, [this](const Notification& n) { apply(n); }));
}

Settings::~Settings()
{
    for (auto id : observers_)
        center_.removeObserver(id);
}

// The table supplies the names, so a new row is subscribed without a change here; a policy with
// its own handler has to be added by hand.
std::vector<std::string> Settings::observedNotifications()
{
    std::vector<std::string> names;
    for (const PolicyRow& row : rows())
        names.emplace_back(row.notification);
    names.emplace_back(kAutoDeviceRegist);
    names.emplace_back(kAutoLogout);
    return names;
}

void Settings::apply(const Notification& notification)
{
    // These two have no row, so the search below would not find them.
    if (notification.name == kAutoDeviceRegist)
        return onAutoDeviceRegist(valueOf(notification, "autoDeviceRegist"));
    if (notification.name == kAutoLogout)
        return onAutoLogout(valueOf(notification, "autoLogout"));

    for (const PolicyRow& row : rows()) {
        if (notification.name != row.notification)
            continue;
        auto converted = convert(row.conversion, valueOf(notification, row.key));
        if (!converted)
            return; // out of range: the stored value stays
        // Set under the lock and read again after it, where it decides on PostWhenChanged.
        bool changed;
        {
            auto guard = config_->lock();
            ConfigInfo& config = *config_;
            if (row.flag) {
                // Compared before the field is overwritten. With enableMail on, the text "0"
                // converts to 0, so changed is true, the flag goes off and the record is saved;
                // the same text again changes nothing.
                changed = (config.*row.flag) != (*converted != 0);
                config.*row.flag = *converted != 0;
            } else {
                changed = (config.*row.integer) != *converted;
                config.*row.integer = *converted;
            }
            // Every answer repeats the policies; the file is rewritten only when one changes.
            if (changed)
                ConfigSaveAlert::save(config);
        }
        // By the table, webPublishMaxFileSize and disablePDFNote are announced on each accepted
        // value, while enablePDFViewer and disableShare are announced only on a change.
        bool post = row.followUp == FollowUp::PostAfterStore || row.followUp == FollowUp::PostAlways ||
                    (row.followUp == FollowUp::PostWhenChanged && changed);
        if (post)
            center_.post(row.followUpName);
        // This looks at the new value, not at a change: each answer with disablePDFNote "1" gives
        // true and calls the hook again, so the hook must tolerate a record that is already gone.
        if (row.deletePdfRecordWhen && *row.deletePdfRecordWhen == (*converted != 0))
            hooks_.deletePdfEditorRecord();
        return;
    }
}

void Settings::onAutoDeviceRegist(const std::optional<std::string>& value)
{
    bool enabled = AnswerText::flag(value.value_or(""));
    bool policyChanged = false;
    // Noted under the lock and posted after it. The two results are independent, as an id can be
    // made while the policy itself stays the same.
    std::optional<std::string> newDeviceId;
    {
        auto guard = config_->lock();
        if (config_->autoDeviceRegist != enabled) {
            config_->autoDeviceRegist = enabled;
            ConfigSaveAlert::save(*config_);
            policyChanged = true;
        }
        // Tested apart from the change above, so a policy that was already on still gets an id
        // when none is stored. An existing id is kept, and turning the policy off does not clear
        // it.
        if (config_->autoDeviceRegist && TypedFieldText::isEmpty(config_->deviceID)) {
            newDeviceId = DeviceIdentifier::make("dc09", config_->baseUUID.value_or(""));
            config_->deviceID = newDeviceId;
            ConfigSaveAlert::save(*config_);
        }
    }
    // The policy goes out before the new id, so observers of both learn first that it is on.
    if (policyChanged)
        center_.post(kDeviceIdPolicyChanged, std::any(enabled));
    if (newDeviceId)
        center_.post(kDeviceIdUpdated, std::any(*newDeviceId));
}

void Settings::onAutoLogout(const std::optional<std::string>& value)
{
    bool enabled = AnswerText::flag(value.value_or(""));
    {
        auto guard = config_->lock();
        // This comparison only decides whether to save; the timer depends on saveIsAutoLogout_
        // instead.
        if (config_->isAutoSignOut != enabled) {
            config_->isAutoSignOut = enabled;
            ConfigSaveAlert::save(*config_);
        }
    }
    // Only a change from off to on starts the timer; turning it off lets a running one expire,
    // and the timer itself checks the setting before it signs out.
    if (enabled && !saveIsAutoLogout_.load() && hooks_.startAutoLogoutTime)
        hooks_.startAutoLogoutTime();
    // Kept apart from the stored setting, which may already be on after a restart. This one begins
    // as false in each new object, so the first "on" starts the timer even if nothing had to be
    // saved. The answers on, on, off, on start it twice, at the first and the last.
    saveIsAutoLogout_ = enabled;
}

} // namespace stowra
