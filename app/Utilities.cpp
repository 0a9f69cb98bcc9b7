/*
 * Gathers independent, stateless helpers: the device identifier, the user's language, the network
 * check, the server's error notice, typed field conversion and the system release. The short
 * overloads of deviceIdentifier() and preferredLanguage() supply the current time and the process
 * environment to the full ones, which take them as arguments and so give repeatable results.
 */
#include "app/Utilities.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "CloudService/formats/AnswerText.h"
#include "CloudService/formats/XmlDocument.h"
#include "platform/Crypto.h"
#include "platform/CurrentNetworkStatus.h"

namespace stowra {

namespace {

std::optional<std::string> processEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string lower(std::string text)
{
    // tolower requires a value in unsigned char range, so a negative char is converted first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A notice is a few lines; anything far larger is not one.
constexpr std::size_t kMaxNoticeSize = 1024 * 1024;

} // namespace

std::string Utilities::deviceIdentifier(const std::string& prefix, const std::string& baseUUID)
{
    return deviceIdentifier(prefix, baseUUID, std::chrono::system_clock::now());
}

std::string Utilities::deviceIdentifier(const std::string& prefix, const std::string& baseUUID,
                                        std::chrono::system_clock::time_point now)
{
    // The stamp has whole seconds in local time, so two calls with the same prefix and UUID within
    // one second return the same identifier. Its 14 digits fit the buffer.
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
            // Only the first item of a list counts, and an empty one sends the search on to the
            // next variable. If none is usable the tag stays empty and the result is Other.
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
        // The tag is "zh" alone or "zh" plus a separator, so position 3 starts the region or
        // script: "zh-hans-cn" leaves "hans-cn", which matches by its prefix, while "zh-hant"
        // falls through to Other.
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
    const auto doc = XmlDocument::parse(xml, nullptr, kMaxNoticeSize);
    if (!doc)
        return std::nullopt;
    OptionDictionary notice;
    const std::vector<xmlNodePtr> children = XmlDocument::childElements(doc->root());
    // The first child with each name wins and later duplicates are ignored. A child that is
    // present is entered even if its text is empty, so it still makes a notice.
    for (const char* name : {"Code", "Message", "RequestId"}) {
        for (xmlNodePtr child : children) {
            if (XmlDocument::localName(child) == name) {
                notice[name] = XmlDocument::text(child);
                break;
            }
        }
    }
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
        // VERSION_ID="12" gives a four-character value whose middle two are returned; an unquoted
        // value is returned unchanged.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

} // namespace stowra
