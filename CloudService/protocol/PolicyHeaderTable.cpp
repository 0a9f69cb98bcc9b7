/*
 * Keeps the policy headers as two fixed arrays and hands them out as read-only spans. The first
 * array ties a header name to the notification it posts and the key its value travels under; the
 * second lists header spellings that are held back. Nothing here reads an answer or posts: callers
 * walk the spans and do the matching, so array order and exact spelling are part of the contract.
 */
#include "CloudService/protocol/PolicyHeaderTable.h"

namespace stowra {
namespace {

// Row order is posting order, so moving a row changes what observers see first. The array size has
// to follow the number of rows: one row too many does not compile, while one too few leaves a last
// row of empty names. The x-qrv-disableOfflineLog row has the same spelling as
// PolicyHeaderTable::kDefaultedHeader; keep the two in step.
constexpr std::array<PolicyHeaderRow, 34> kRows = {{
    {"X-Qrv-Storage", "STORAGE_SIZE_CHANGE", "storage"},
    {"X-Qrv-Usecache", "USE_CACHE_CHANGE", "cache"},
    {"X-Qrv-Disablecalendar", "DISABLE_CALENDAR", "disableCalendar"},
    {"X-Qrv-Disablephonebookandgroup", "DISABLE_PHONE_BOOK_AND_GROUP", "disablePhoneBookAndGroup"},
    {"X-Qrv-Disabletvout", "DISABLE_TV_OUT", "disableTvOut"},
    {"X-Qrv-Disablealbum", "DISABLE_ALBUM", "disableAlbum"},
    {"X-Qrv-Disablememo", "DISABLE_MEMO", "disableMemo"},
    {"X-Qrv-Disablerecord", "DISABLE_RECORDER", "disableRecorder"},
    {"X-Qrv-Disableautobackup", "DISABLE_AUTO_BACKUP", "disableAutoBackup"},
    {"X-Qrv-Disableoffline", "DISABLE_OFFLINE", "disableOffLine"},
    {"X-Qrv-Use-Offline-Myfolder", "DISABLE_OFFLINE_MYFOLDER", "disableOffLineMyFolder"},
    {"X-Qrv-Use-Offline-Sharefolder", "DISABLE_OFFLINE_SHAREFOLDER", "disableOffLineShareFolder"},
    {"X-Qrv-Usecache-Expire", "DISABLE_USECACHE_EXPIRE", "disableUsecacheExpire"},
    {"x-qrv-auto-logout", "NOTIFICATION_AUTO_LOGOUT", "autoLogout"},
    {"x-qrv-use-session-expiretime", "NOTIFICATION_USE_SESSION_EXPIRE_TIME", "expireTime"},
    {"x-qrv-use-save-password", "NOTIFICATION_USE_SAVE_PASSWORD", "savePassword"},
    {"x-qrv-disableWebDownload", "NOTIFICATION_DISABLE_WEB_DOWNLOAD", "disableWebDownload"},
    {"x-qrv-autodevice-regist", "NOTIFICATION_AUTO_DEVICE_REGIST", "autoDeviceRegist"},
    {"x-qrv-pdf-page-count", "NOTIFICATION_PDF_IMAGE_VIEWER_PAGE_COUNT", "pageCount"},
    {"x-qrv-use-change-password", "NOTIFICATION_CHANGE_PASSWORD_ENABLE", "changePasswordEnable"},
    {"x-qrv-enable-mail", "NOTIFICATION_ENABLE_MAIL", "enableMail"},
    {"x-qrv-file-web-publish-max-file-size", "NOTIFICATION_FILE_WEB_PUBLISH_MAX_FILE_SIZE", "webPublishMaxFileSize"},
    {"x-qrv-file-web-publish-max-day", "NOTIFICATION_FILE_WEB_PUBLISH_MAX_DAY", "webPublishMaxDay"},
    {"x-qrv-file-web-publish-max-count", "NOTIFICATION_FILE_WEB_PUBLISH_MAX_COUNT", "webPublishMaxCount"},
    {"x-qrv-file-web-publish-init-day", "NOTIFICATION_FILE_WEB_PUBLISH_INIT_DAY", "webPublishInitDay"},
    {"x-qrv-file-web-publish-init-count", "NOTIFICATION_FILE_WEB_PUBLISH_INIT_COUNT", "webPublishInitCount"},
    {"x-qrv-disableAcceptFileFromOtherApp", "NOTIFICATION_DISABLE_ACCEPT_FILE_FROM_OTHER_APP",
     "disableAcceptFileFromOtherApp"},
    {"x-qrv-disableSendFileToOtherApp", "NOTIFICATION_DISABLE_SEND_FILE_TO_OTHER_APP", "disableSendFileToOtherApp"},
    {"x-qrv-enable-pdf-viewer", "NOTIFICATION_ENABLE_PDF_VIEWER", "enablePDFViewer"},
    {"x-qrv-disablePDFNote", "NOTIFICATION_DISABLE_PDFNOTE", "disablePDFNote"},
    {"x-qrv-disableOfflineLog", "NOTIFICATION_DISABLE_OFFLINELOG", "disableOffLineLog"},
    {"x-qrv-disableCallLog", "NOTIFICATION_DISABLE_CALLLOG", "disableCallLog"},
    {"x-qrv-disableShare", "NOTIFICATION_DISABLE_SHARE", "disableShare"},
    {"x-qrv-enable-local-download", "NOTIFICATION_ENABLE_LOCAL_DOWNLOAD", "enableLocalDownload"},
}};

// Several spellings of one header stand side by side because the comparison is exact: three for
// the offline switch, two each for my folder, share folder and cache expiry. A new spelling needs
// its own entry. Matching by prefix would be wrong, since x-qrv-disableOffline is also the
// beginning of x-qrv-disableOfflineLog, which is not withheld.
constexpr std::array<std::string_view, 9> kWithheld = {
    "X-Qrv-Disableoffline",          "x-qrv-disableOffline",          "x-qrv-disableoffline",
    "X-Qrv-Use-Offline-Myfolder",    "X-Qrv-Use-Offline-Sharefolder", "x-qrv-use-offline-myfolder",
    "x-qrv-use-offline-sharefolder", "x-qrv-usecache-expire",         "X-Qrv-Usecache-Expire",
};

} // namespace

// The span views an array with static storage, so it stays valid for the whole run and may be kept
// without a copy.
std::span<const PolicyHeaderRow> PolicyHeaderTable::rows() { return kRows; }

std::span<const std::string_view> PolicyHeaderTable::withheldNames() { return kWithheld; }

} // namespace stowra
