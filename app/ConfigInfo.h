// The application's one persistent settings record: server addresses, proxy, sign-in values,
// account values of the last login, the server's policies and a few user choices. Stored as
// ConfigInfo.xml, one element per field in a fixed order; the password fields (and the session's
// authorization value) are stored encrypted under the installation's key.
//
// Thread: one instance for the run, reached through AppDataManager. The policy reactions change
// it on background threads while windows read it on the main thread: writers and readers that
// may meet another thread hold lock(); save() and load() take it themselves.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/PasswordCipher.h"
#include "app/StowraEntity.h"

namespace stowra {

class ConfigInfo : public StowraEntity {
public:
    using Text = std::optional<std::string>;

    ConfigInfo();

    // Stored fields, in file order. Flags are stored as the integers 1 and 0.
    Text serverIP;
    std::int64_t serverPort = 0;
    Text loginServerIP;
    std::int64_t loginServerPort = 0;
    bool useProxy = false;
    Text proxyIP;
    std::int64_t proxyPort = 0;
    Text proxyUser;
    Text proxyPass;  // encrypted in the file
    bool useHttps = true;
    Text baseUUID;
    bool saveLoginInfo = false;
    Text companyCode;
    Text userName;
    Text userPass;    // encrypted in the file
    Text oldPass;     // encrypted in the file
    Text theNewPass;  // encrypted in the file
    Text lastLoginTime;
    std::int64_t showDownloadLogOn = 1;
    std::int64_t autoFileLockOn = 0;
    std::int64_t cacheOn = 1;
    bool useCustomizedPdfViewer = false;
    Text information;
    Text spaceSize;
    Text usedSpaceSize;
    Text fullName;
    Text userKey;
    Text kigyoID;
    Text authorization;  // encrypted in the file: it opens the session like a password
    Text deviceID = std::string();
    std::int64_t leftRightMode = -1;
    Text uploadFolderOfAlbum;
    Text uploadFolderOfMemo;
    Text uploadFolderOfRecorder;
    Text uploadFolderOfFvrt;
    bool savePasswordClient = false;
    bool savePasswordServer = false;
    bool lastSessionSignOut = false;
    bool offlineNotifyDifference = true;
    Text dateAppKill;
    bool isAutoSignOut = false;
    std::int64_t expireTime = 300;
    std::int64_t defaultPicSizeSelectedIndex = 1;
    bool enabledChangePassword = true;
    bool enabledLoaclDownload = true;
    bool enableMail = true;
    std::int64_t webPublishMaxFileSize = 512;
    std::int64_t webPublishMaxDay = 90;
    std::int64_t webPublishMaxCount = 100;
    std::int64_t webPublishInitDay = 2;
    std::int64_t webPublishInitCount = 3;
    bool webPublishEnable = true;
    bool disableAcceptFileFromOtherApp = false;
    bool disableSendFileToOtherApp = false;
    std::int64_t disableCalendar = 0;
    std::int64_t disablePhoneBookAndGroup = 0;
    std::int64_t disableTvOut = 0;
    std::int64_t disableAlbum = 0;
    std::int64_t disableMemo = 0;
    std::int64_t disableRecorder = 0;
    bool enablePDFViewer = false;
    bool disablePDFNote = true;
    bool disableOffLineLog = true;
    bool disableCallLog = false;
    bool disableShare = false;
    bool autoDeviceRegist = false;
    Text caFile;  // PEM certificates that the servers' chains are checked against (a company's own)

    // Held in memory only.
    std::int64_t maxLogCount = 50;
    bool isShowPhotoCommentDialog = false;
    bool isShowRenameDialog = false;

    // Without a cipher the encrypted fields read as absent and a password is never stored in the
    // clear: what the file held is written back untouched (so it is readable again once the key
    // is back), a password set meanwhile is written empty.
    void setPasswordCipher(PasswordCipherPtr cipher) { cipher_ = std::move(cipher); }
    const PasswordCipherPtr& passwordCipher() const { return cipher_; }

    xmlNodePtr entity2XmlElement() const override;
    // Each field takes the text of its first element; a missing element leaves the field as it
    // is. String fields still absent afterwards become "", except encrypted fields whose text
    // could not be decrypted: those stay absent.
    void xmlElement2Entity(xmlNodePtr root) override;
    void revertDefaultValue() {}

    bool save() const override;
    // A missing or damaged file leaves the defaults, with "" for the string fields.
    bool load() override;

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }

    // Names of the stored fields in file order.
    static std::vector<std::string> storedFieldNames();

private:
    void emptyAbsentTexts();

    PasswordCipherPtr cipher_;
    // Encrypted texts read while no cipher was there, by field name.
    std::map<std::string, std::string> keptSecrets_;
    mutable std::recursive_mutex mutex_;
};

using ConfigInfoPtr = std::shared_ptr<ConfigInfo>;

} // namespace stowra
