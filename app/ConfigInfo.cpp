#include "app/ConfigInfo.h"

#include <set>

#include "CloudService/AnswerText.h"

namespace stowra {

namespace {

enum class Kind { Text, Secret, Integer, Flag };

struct Field {
    const char* name;
    Kind kind;
    std::optional<std::string> ConfigInfo::*text = nullptr;
    std::int64_t ConfigInfo::*integer = nullptr;
    bool ConfigInfo::*flag = nullptr;
};

Field text(const char* name, std::optional<std::string> ConfigInfo::*member) { return {name, Kind::Text, member}; }
Field secret(const char* name, std::optional<std::string> ConfigInfo::*member) { return {name, Kind::Secret, member}; }
Field integer(const char* name, std::int64_t ConfigInfo::*member) { return {name, Kind::Integer, nullptr, member}; }
Field flag(const char* name, bool ConfigInfo::*member) { return {name, Kind::Flag, nullptr, nullptr, member}; }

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
        secret("oldPass", &C::oldPass),
        secret("theNewPass", &C::theNewPass),
        text("lastLoginTime", &C::lastLoginTime),
        integer("showDownloadLogOn", &C::showDownloadLogOn),
        integer("autoFileLockOn", &C::autoFileLockOn),
        integer("cacheOn", &C::cacheOn),
        flag("useCustomizedPdfViewer", &C::useCustomizedPdfViewer),
        text("information", &C::information),
        text("spaceSize", &C::spaceSize),
        text("usedSpaceSize", &C::usedSpaceSize),
        text("fullName", &C::fullName),
        text("userKey", &C::userKey),
        text("kigyoID", &C::kigyoID),
        secret("authorization", &C::authorization),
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

ConfigInfo::ConfigInfo() : StowraEntity("ConfigInfo") {}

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
        case Kind::Secret: {
            const Text& plain = this->*f.text;
            Text stored;
            if (plain && cipher_)
                stored = cipher_->encrypt(*plain);
            else if (!plain && keptSecrets_.count(f.name))
                stored = keptSecrets_.at(f.name);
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
            if (value)
                this->*f.text = cipher_ ? cipher_->decrypt(*value) : (value->empty() ? Text("") : std::nullopt);
            else if (!(this->*f.text))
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

void ConfigInfo::emptyAbsentTexts()
{
    for (const Field& f : fields())
        if (f.text && !(this->*f.text))
            this->*f.text = std::string();
}

bool ConfigInfo::save() const
{
    bool ok = StowraEntity::save();
    if (ok && cipher_)
        cipher_->markKeyInUse();
    return ok;
}

bool ConfigInfo::load()
{
    auto guard = lock();
    if (StowraEntity::load())
        return true;
    emptyAbsentTexts();
    return false;
}

} // namespace stowra
