/*
 * Maps the settings record to and from its XML file and merges it with what other processes saved.
 * One table ties each stored element name to a member and a kind; reading, writing, comparing and
 * copying go by that table, so its order is both the file order and the index into a Snapshot.
 * load() fills the members and remembers them in inFile_. save() finds this run's changes by
 * comparing with inFile_, lays them over a fresh read held in a second record, and writes that
 * record. Secrets pass through cipher_, with keptSecrets_ and sealedTexts_ holding stored texts
 * between a read and a write.
 */
#include "app/ConfigInfo.h"

#include <iostream>

#include "CloudService/formats/AnswerText.h"
#include "platform/AdvisoryFileLock.h"

namespace stowra {

namespace {

// Session: the session's own values (its key, the passwords of a change), held in memory for the
// run and written as empty elements, so that reading the folder never gives anyone the session.
enum class Kind { Text, Secret, Session, Integer, Flag };

// One stored field. Exactly one member pointer is set: text for the Text, Secret and Session
// kinds, integer or flag for the other two. copyValue relies on this to pick the member.
struct Field {
    const char* name;
    Kind kind;
    std::optional<std::string> ConfigInfo::*text = nullptr;
    std::int64_t ConfigInfo::*integer = nullptr;
    bool ConfigInfo::*flag = nullptr;
};

Field text(const char* name, std::optional<std::string> ConfigInfo::*member) { return {name, Kind::Text, member}; }
Field secret(const char* name, std::optional<std::string> ConfigInfo::*member) { return {name, Kind::Secret, member}; }
Field session(const char* name, std::optional<std::string> ConfigInfo::*member)
{
    return {name, Kind::Session, member};
}
// Field is filled by position: the nullptr skips text so that the pointer lands in integer.
// Reordering the struct's members would break these helpers.
Field integer(const char* name, std::int64_t ConfigInfo::*member) { return {name, Kind::Integer, nullptr, member}; }
Field flag(const char* name, bool ConfigInfo::*member) { return {name, Kind::Flag, nullptr, nullptr, member}; }

// A new stored field needs a row here, made with the helper that fits how it may be written: a
// password entered with text() would reach the file in the clear. Names also key keptSecrets_,
// sealedTexts_ and runOnly_, so they must be unique.
const std::vector<Field>& fields()
{
    using C = ConfigInfo;
    static const std::vector<Field> table = {
        text("serverIP", &C::serverIP),
        integer("serverPort", &C::serverPort),
        text("loginServerIP", &C::loginServerIP),
        integer("loginServerPort", &C::loginServerPort),
        flag("useProxy", &C::useProxy),
        text("proxyIP", &C::proxyIP),
        integer("proxyPort", &C::proxyPort),
        text("proxyUser", &C::proxyUser),
        secret("proxyPass", &C::proxyPass),
        flag("useHttps", &C::useHttps),
        text("baseUUID", &C::baseUUID),
        flag("saveLoginInfo", &C::saveLoginInfo),
        text("companyCode", &C::companyCode),
        text("userName", &C::userName),
        secret("userPass", &C::userPass),
        session("oldPass", &C::oldPass),
        session("theNewPass", &C::theNewPass),
        text("lastLoginTime", &C::lastLoginTime),
        integer("showDownloadLogOn", &C::showDownloadLogOn),
        integer("autoFileLockOn", &C::autoFileLockOn),
        integer("cacheOn", &C::cacheOn),
        flag("useCustomizedPdfViewer", &C::useCustomizedPdfViewer),
        text("information", &C::information),
        text("spaceSize", &C::spaceSize),
        text("usedSpaceSize", &C::usedSpaceSize),
        text("fullName", &C::fullName),
        session("userKey", &C::userKey),
        text("kigyoID", &C::kigyoID),
        session("authorization", &C::authorization),
        text("deviceID", &C::deviceID),
        integer("leftRightMode", &C::leftRightMode),
        text("uploadFolderOfAlbum", &C::uploadFolderOfAlbum),
        text("uploadFolderOfMemo", &C::uploadFolderOfMemo),
        text("uploadFolderOfRecorder", &C::uploadFolderOfRecorder),
        text("uploadFolderOfFvrt", &C::uploadFolderOfFvrt),
        flag("savePasswordClient", &C::savePasswordClient),
        flag("savePasswordServer", &C::savePasswordServer),
        flag("lastSessionSignOut", &C::lastSessionSignOut),
        flag("offlineNotifyDifference", &C::offlineNotifyDifference),
        text("dateAppKill", &C::dateAppKill),
        flag("isAutoSignOut", &C::isAutoSignOut),
        integer("expireTime", &C::expireTime),
        integer("defaultPicSizeSelectedIndex", &C::defaultPicSizeSelectedIndex),
        flag("enabledChangePassword", &C::enabledChangePassword),
        flag("enabledLoaclDownload", &C::enabledLoaclDownload),
        flag("enableMail", &C::enableMail),
        integer("webPublishMaxFileSize", &C::webPublishMaxFileSize),
        integer("webPublishMaxDay", &C::webPublishMaxDay),
        integer("webPublishMaxCount", &C::webPublishMaxCount),
        integer("webPublishInitDay", &C::webPublishInitDay),
        integer("webPublishInitCount", &C::webPublishInitCount),
        flag("webPublishEnable", &C::webPublishEnable),
        flag("disableAcceptFileFromOtherApp", &C::disableAcceptFileFromOtherApp),
        flag("disableSendFileToOtherApp", &C::disableSendFileToOtherApp),
        integer("disableCalendar", &C::disableCalendar),
        integer("disablePhoneBookAndGroup", &C::disablePhoneBookAndGroup),
        integer("disableTvOut", &C::disableTvOut),
        integer("disableAlbum", &C::disableAlbum),
        integer("disableMemo", &C::disableMemo),
        integer("disableRecorder", &C::disableRecorder),
        flag("enablePDFViewer", &C::enablePDFViewer),
        flag("disablePDFNote", &C::disablePDFNote),
        flag("disableOffLineLog", &C::disableOffLineLog),
        flag("disableCallLog", &C::disableCallLog),
        flag("disableShare", &C::disableShare),
        flag("autoDeviceRegist", &C::autoDeviceRegist),
        text("caFile", &C::caFile),
    };
    return table;
}

} // namespace

// The defaults are the first baseline: a value set before any load already counts as a change, one
// left at its default does not.
ConfigInfo::ConfigInfo() : StowraEntity("ConfigInfo") { inFile_ = snapshot(); }

namespace {

// One field's value as a comparable text; a secret read without a key compares by its stored form.
std::optional<std::string> fieldValue(const ConfigInfo& c, const Field& f,
                                      const std::map<std::string, std::string>& keptSecrets)
{
    switch (f.kind) {
    case Kind::Text:
    case Kind::Session:
        return c.*f.text;
    case Kind::Secret:
        // The prefixes keep a readable password apart from an encrypted text: "abc" as a password
        // gives "plain:abc", as a kept text "stored:abc", so the two never compare equal.
        if (c.*f.text)
            return "plain:" + *(c.*f.text);
        if (auto kept = keptSecrets.find(f.name); kept != keptSecrets.end())
            return "stored:" + kept->second;
        return std::nullopt;
    case Kind::Integer:
        return std::to_string(c.*f.integer);
    case Kind::Flag:
        return std::string(c.*f.flag ? "1" : "0");
    }
    return std::nullopt;
}

void copyValue(const Field& f, const ConfigInfo& from, ConfigInfo& to)
{
    if (f.text)
        to.*f.text = from.*f.text;
    else if (f.integer)
        to.*f.integer = from.*f.integer;
    else
        to.*f.flag = from.*f.flag;
}

} // namespace

void ConfigInfo::takeField(std::size_t index, const ConfigInfo& from)
{
    const Field& f = fields()[index];
    copyValue(f, from, *this);
    // The unreadable text has to follow the value, or go when `from` has none; a leftover could be
    // compared, and written back, as the field's old password.
    if (auto kept = from.keptSecrets_.find(f.name); kept != from.keptSecrets_.end())
        keptSecrets_[f.name] = kept->second;
    else
        keptSecrets_.erase(f.name);
}

ConfigInfo::Snapshot ConfigInfo::snapshot() const
{
    Snapshot values;
    for (const Field& f : fields())
        values.push_back(fieldValue(*this, f, keptSecrets_));
    return values;
}

// The name must be spelled as in the table, since save() looks up the table's names in runOnly_;
// an unknown name has no effect. After the release, a value that differs from inFile_ counts as a
// change again.
void ConfigInfo::holdForRun(const std::string& fieldName)
{
    auto guard = lock();
    runOnly_.insert(fieldName);
}

void ConfigInfo::releaseForRun(const std::string& fieldName)
{
    auto guard = lock();
    runOnly_.erase(fieldName);
}

std::string ConfigInfo::lockFilePath() const { return filePath(true) + ".lock"; }

std::vector<std::string> ConfigInfo::storedFieldNames()
{
    std::vector<std::string> names;
    for (const Field& f : fields())
        names.emplace_back(f.name);
    return names;
}

xmlNodePtr ConfigInfo::entity2XmlElement() const
{
    auto guard = lock();
    xmlNodePtr root = StowraEntity::entity2XmlElement();
    for (const Field& f : fields()) {
        switch (f.kind) {
        case Kind::Text:
            appendTypedChild(root, f.name, "string", this->*f.text);
            break;
        case Kind::Session:
            appendTypedChild(root, f.name, "string", std::nullopt);
            break;
        case Kind::Secret: {
            // Unless both the user's and the server's settings allow keeping it, userPass comes
            // out absent here and is not even encrypted; other secrets are taken as they are.
            const Text plain = f.text == &ConfigInfo::userPass ? passwordToKeep() : this->*f.text;
            Text stored;
            if (plain && cipher_) {
                // Encrypting again would give a new text for the same password, so the last text
                // is reused while its plain value still matches. If encryption fails, `stored`
                // stays absent and the plain value is not written in its place.
                auto sealed = sealedTexts_.find(f.name);
                if (sealed != sealedTexts_.end() && sealed->second.plain == *plain) {
                    stored = sealed->second.text;
                } else if ((stored = cipher_->encrypt(*plain))) {
                    sealedTexts_[f.name] = SealedText{*plain, *stored};
                }
            } else if (!plain && keptSecrets_.count(f.name) &&
                       (f.text != &ConfigInfo::userPass || keepsSignInPassword())) {
                // No readable value, but a text that was read without a cipher: it goes back as it
                // was, for userPass only while the sign-in password is kept.
                stored = keptSecrets_.at(f.name);
            }
            appendTypedChild(root, f.name, "string", stored);
            break;
        }
        case Kind::Integer:
            appendTypedChild(root, f.name, "integer", std::to_string(this->*f.integer));
            break;
        case Kind::Flag:
            appendTypedChild(root, f.name, "integer", std::string((this->*f.flag) ? "1" : "0"));
            break;
        }
    }
    return root;
}

// Set the cipher before this runs: with one, a secret is decrypted into its member; without one, a
// non-empty secret goes to keptSecrets_ and its member becomes absent.
void ConfigInfo::xmlElement2Entity(xmlNodePtr root)
{
    auto guard = lock();
    for (const Field& f : fields()) {
        Text value = firstChildText(root, f.name);
        switch (f.kind) {
        case Kind::Text:
            if (value)
                this->*f.text = std::move(value);
            else if (!(this->*f.text))
                this->*f.text = std::string();
            break;
        case Kind::Secret:
            keptSecrets_.erase(f.name);
            if (value && !cipher_ && !value->empty())
                keptSecrets_[f.name] = *value;
            sealedTexts_.erase(f.name);
            if (value)
                this->*f.text = cipher_ ? cipher_->decrypt(*value) : (value->empty() ? Text("") : std::nullopt);
            else if (!(this->*f.text))
                this->*f.text = std::string();
            // Older texts are not kept: the next save writes them in the current form.
            if (value && cipher_ && this->*f.text && PasswordCipher::hasOwnVector(*value))
                sealedTexts_[f.name] = SealedText{*(this->*f.text), *value};
            break;
        case Kind::Session:
            // Files of older versions may hold these; they are not taken up.
            if (!(this->*f.text))
                this->*f.text = std::string();
            break;
        case Kind::Integer:
            if (value)
                this->*f.integer = AnswerText::decimal64(*value);
            break;
        case Kind::Flag:
            if (value)
                this->*f.flag = AnswerText::decimal64(*value) != 0;
            break;
        }
    }
}

bool ConfigInfo::keepsSignInPassword() const { return saveLoginInfo && savePasswordServer; }

ConfigInfo::Text ConfigInfo::passwordToKeep() const
{
    // Kept only when the user asked to keep the sign-in and the server allows saved passwords.
    return keepsSignInPassword() ? userPass : std::nullopt;
}

// The values become "" rather than absent. A userPass held for this run survives the sign-out, as
// does one that both settings allow to be kept.
void ConfigInfo::forgetSession()
{
    auto guard = lock();
    authorization = std::string();
    userKey = std::string();
    oldPass = std::string();
    theNewPass = std::string();
    if (!runOnly_.count("userPass") && !keepsSignInPassword())
        userPass = std::string();
}

void ConfigInfo::emptyAbsentTexts()
{
    for (const Field& f : fields())
        if (f.text && !(this->*f.text))
            this->*f.text = std::string();
}

bool ConfigInfo::save(ErrorValue* failure)
{
    auto guard = lock();
    // Taken before the file is read and held in a local until the function returns, so that no
    // other process's save can come between this one's read and its write.
    AdvisoryFileLock fileLock(lockFilePath());
    if (!fileLock.lock(AdvisoryFileLock::Mode::Exclusive)) {
        std::clog << "Could not lock " << fileLock.path() << ": " << fileLock.failure() << std::endl;
        if (failure)
            *failure = ErrorValue(kFileSystemErrorDomain, fileLock.failureCode(), fileLock.failure());
        return false;
    }

    // `merged` starts as what the file holds now and takes this run's changes; the fields this run
    // left alone come back from it, so another process's change shows here too.
    ConfigInfo merged;
    // The cipher must be in place before the read; otherwise the secrets of `merged` would come in
    // as unreadable texts and compare differently from this record's.
    merged.setPasswordCipher(cipher_);
    merged.setFilePath(filePath(false));
    // The base class's load is enough: `merged` needs no baseline of its own, and its result tells
    // whether there is a file to merge with. Reading and writing use different filePath()
    // variants, hence the second setFilePath.
    const bool fileRead = merged.StowraEntity::load();
    merged.setFilePath(filePath(true));
    const std::vector<Field>& table = fields();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Field& f = table[i];
        // Skipped in both directions: `merged` keeps the file's value for the write, and this
        // record keeps the run's value in memory.
        if (runOnly_.count(f.name))
            continue;
        // Say this run read expireTime 300 and then changed only userName, while another process
        // saved 600. "300" still equals inFile_, so 600 is taken in here; userName differs, so it
        // goes into `merged`. Without a readable file there is nothing to merge with, and the
        // record's own values are all written.
        const bool changedHere = fieldValue(*this, f, keptSecrets_) != inFile_[i];
        if (changedHere || !fileRead) {
            merged.takeField(i, *this);
        } else if (f.kind == Kind::Session || (f.text == &ConfigInfo::userPass && !merged.keepsSignInPassword())) {
            // The session's values and the password typed for it stay in memory even though the file
            // holds none of them.
            inFile_[i] = fieldValue(*this, f, keptSecrets_);
        } else {
            takeField(i, merged);
            inFile_[i] = fieldValue(merged, f, merged.keptSecrets_);
        }
    }
    // On failure this run's changes still differ from inFile_, which is what makes the next save
    // try them again. Only after a successful write does the baseline move on.
    if (!merged.StowraEntity::save(failure))
        return false;
    inFile_ = merged.snapshot();
    if (cipher_)
        cipher_->markKeyInUse();
    return true;
}

bool ConfigInfo::load()
{
    auto guard = lock();
    const bool read = StowraEntity::load();
    if (!read)
        emptyAbsentTexts();
    // The baseline is renewed even when nothing was read, so later changes are measured against
    // what memory holds now.
    inFile_ = snapshot();
    return read;
}

} // namespace stowra
