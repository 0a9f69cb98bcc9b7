// The application's one persistent settings record: server addresses, proxy, sign-in values,
// account values of the last login, the server's policies and a few user choices. Stored as
// ConfigInfo.xml, one element per field in a fixed order; the password fields (and the session's
// authorization value) are stored encrypted under the installation's key.
//
// Several processes may share the file: a save takes the file's advisory lock, reads the file again
// and writes only the fields this record changed since it last read or wrote the file over what
// the file holds, taking the others' values in as well. So one process's change is never lost
// by another's save.
//
// Thread: one instance for the run, reached through AppDataManager. The policy reactions change
// it on background threads while windows read it on the main thread: writers and readers that
// may meet another thread hold lock(); save() and load() take it themselves.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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
    Text proxyPass; // encrypted in the file
    bool useHttps = true;
    Text baseUUID;
    bool saveLoginInfo = false;
    Text companyCode;
    Text userName;
    Text userPass;   // encrypted in the file, and written only when the user asked to keep it
    Text oldPass;    // memory only
    Text theNewPass; // memory only
    Text lastLoginTime;
    std::int64_t showDownloadLogOn = 1;
    std::int64_t autoFileLockOn = 0;
    std::int64_t cacheOn = 1;
    bool useCustomizedPdfViewer = false;
    Text information;
    Text spaceSize;
    Text usedSpaceSize;
    Text fullName;
    Text userKey; // memory only: it opens the session like a password
    Text kigyoID;
    Text authorization; // memory only: it opens the session like a password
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
    Text caFile; // PEM certificates that the servers' chains are checked against (a company's own)

    // Held in memory only.
    std::int64_t maxLogCount = 50;
    bool isShowPhotoCommentDialog = false;
    bool isShowRenameDialog = false;

    // Without a cipher the encrypted fields read as absent and a password is never stored in the
    // clear: what the file held is written back untouched (so it is readable again once the key
    // is back), a password set meanwhile is written empty.
    void setPasswordCipher(PasswordCipherPtr cipher) { cipher_ = std::move(cipher); }
    const PasswordCipherPtr& passwordCipher() const { return cipher_; }

    // The sign-in password is written only when the user keeps the sign-in and the server allows it;
    // otherwise it lives in memory for the session.
    bool keepsSignInPassword() const;
    // Sign-out: the session's values and a password the user did not ask to keep leave memory.
    void forgetSession();

    xmlNodePtr entity2XmlElement() const override;
    // Each field takes the text of its first element; a missing element leaves the field as it
    // is. String fields still absent afterwards become "", except encrypted fields whose text
    // could not be decrypted: those stay absent.
    void xmlElement2Entity(xmlNodePtr root) override;
    void revertDefaultValue() {}

    // False, with the cause in `failure`, when the file could not be locked or written; the
    // record then still counts its own changes as unsaved, so the next save tries them again.
    bool save(ErrorValue* failure = nullptr) override;
    // A missing or damaged file leaves the defaults, with "" for the string fields.
    bool load() override;

    // The field's value serves this run only (a value given on a command line): a save writes
    // what the file holds for it instead, and leaves the value in memory as it is.
    void holdForRun(const std::string& fieldName);
    void releaseForRun(const std::string& fieldName);

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }

    // Names of the stored fields in file order.
    static std::vector<std::string> storedFieldNames();

private:
    // Each stored field's value as comparable text, in file order.
    using Snapshot = std::vector<std::optional<std::string>>;
    Snapshot snapshot() const;
    // Takes the stored field of that index from `from`, an encrypted one's unreadable text included.
    void takeField(std::size_t index, const ConfigInfo& from);
    void emptyAbsentTexts();
    // The userPass that belongs in the file.
    Text passwordToKeep() const;
    // The lock file beside the record's file that every save of every process takes.
    std::string lockFilePath() const;

    PasswordCipherPtr cipher_;
    // Encrypted texts read while no cipher was there, by field name.
    std::map<std::string, std::string> keptSecrets_;
    // The last text of each encrypted field and the value it holds: a value saved unchanged keeps its
    // text, so a save rewrites only what changed (each new text has a fresh vector).
    struct SealedText {
        std::string plain;
        std::string text;
    };
    mutable std::map<std::string, SealedText> sealedTexts_;
    // The fields as last read from or written to the file: a field that differs is this run's change.
    Snapshot inFile_;
    std::set<std::string> runOnly_;
    mutable std::recursive_mutex mutex_;
};

using ConfigInfoPtr = std::shared_ptr<ConfigInfo>;

} // namespace stowra
