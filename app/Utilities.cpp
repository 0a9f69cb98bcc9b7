#include "app/Utilities.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "CloudService/formats/AnswerText.h"
#include "platform/Crypto.h"
#include "platform/CurrentNetworkStatus.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace stowra {

namespace {

std::optional<std::string> processEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string Utilities::deviceIdentifier(const std::string& prefix, const std::string& baseUUID)
{
    return deviceIdentifier(prefix, baseUUID, std::chrono::system_clock::now());
}

std::string Utilities::deviceIdentifier(const std::string& prefix, const std::string& baseUUID,
                                        std::chrono::system_clock::time_point now)
{
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    std::string digest = Crypto::md5Hex(baseUUID + stamp + "StowraClient");
    for (char& c : digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return prefix + digest;
}

Utilities::Language Utilities::preferredLanguage() { return preferredLanguage(processEnv); }

Utilities::Language Utilities::preferredLanguage(const Environment& env)
{
    std::string tag;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = env(name);
        if (value && !value->empty()) {
            tag = value->substr(0, value->find(':'));
            if (!tag.empty())
                break;
        }
    }
    tag = lower(tag.substr(0, tag.find_first_of(".@")));
    std::string language = tag.substr(0, tag.find_first_of("_-"));
    if (language == "ja")
        return Japanese;
    if (language == "zh") {
        std::string rest = tag.size() > 2 ? tag.substr(3) : "";
        if (rest == "cn" || rest == "sg" || rest.rfind("hans", 0) == 0)
            return SimplifiedChinese;
    }
    return Other;
}

std::string Utilities::localeText(Language language)
{
    switch (language) {
    case Japanese:
        return "ja-JP";
    case SimplifiedChinese:
        return "zh-CN";
    default:
        return "en-US";
    }
}

bool Utilities::networkReachable() { return CurrentNetworkStatus::reachable(); }

std::optional<OptionDictionary> Utilities::serverNotice(const std::string& xml)
{
    if (xml.empty() || xml.size() > 1024 * 1024)
        return std::nullopt;
    // Data only: no network, no DTD, no entity expansion.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return std::nullopt;
    OptionDictionary notice;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (const char* name : {"Code", "Message", "RequestId"}) {
        for (xmlNodePtr child = root ? root->children : nullptr; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE || std::string(reinterpret_cast<const char*>(child->name)) != name)
                continue;
            xmlChar* content = xmlNodeGetContent(child);
            notice[name] = std::string(content ? reinterpret_cast<const char*>(content) : "");
            xmlFree(content);
            break;
        }
    }
    xmlFreeDoc(doc);
    if (notice.empty())
        return std::nullopt;
    return notice;
}

OptionValue Utilities::typedValueToText(const OptionValue& value, const std::string& type)
{
    if (type == "integer")
        return OptionValue(std::to_string(value.toInteger()));
    return value;
}

OptionValue Utilities::typedTextToValue(const std::string& text, const std::string& type)
{
    if (type == "integer")
        return OptionValue(AnswerText::decimal64(text));
    return OptionValue(text);
}

std::string Utilities::systemVersion(const std::string& osReleasePath)
{
    std::ifstream in(osReleasePath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        std::string value = line.substr(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

} // namespace stowra
