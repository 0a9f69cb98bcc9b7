// The user's language as the server is told it.
//
// Thread: stateless; reads the process environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace stowra {

class UserLanguage {
public:
    enum Language { Japanese = 0, Other = 1, SimplifiedChinese = 2 };

    using Environment = std::function<std::optional<std::string>(const std::string& name)>;
    // The user's first language from LANGUAGE (first of its list), LC_ALL, LC_MESSAGES or LANG,
    // the first one set: Japanese ("ja", "ja_JP.UTF-8"), simplified Chinese ("zh_CN", "zh_SG",
    // "zh-Hans"), anything else (traditional Chinese and "C" included) Other.
    static Language preferred();
    static Language preferred(const Environment& env);
    // The locale text sent to the server: "ja-JP", "zh-CN" or "en-US".
    static std::string localeText(Language language);
};

} // namespace stowra
