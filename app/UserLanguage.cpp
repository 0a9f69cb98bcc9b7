/*
 * Picks the user's language from the environment and maps it to the server's locale text. The
 * lookup is passed in as a function, and preferred() without arguments supplies the process
 * environment.
 */
#include "app/UserLanguage.h"

#include <cctype>
#include <cstdlib>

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

UserLanguage::Language UserLanguage::preferred() { return preferred(processEnv); }

UserLanguage::Language UserLanguage::preferred(const Environment& env)
{
    std::string tag;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = env(name);
        if (value && !value->empty()) {
            // LANGUAGE may be a list: "ja:en" gives "ja". A value such as ":en" has an empty first
            // item, so the next variable is tried.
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
        // "zh_CN.UTF-8" has become "zh_cn" here, so skipping "zh" and its separator leaves "cn".
        std::string rest = tag.size() > 2 ? tag.substr(3) : "";
        if (rest == "cn" || rest == "sg" || rest.rfind("hans", 0) == 0)
            return SimplifiedChinese;
    }
    return Other;
}

std::string UserLanguage::localeText(Language language)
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

} // namespace stowra
