// Small shared helpers of the application: the device identifier, the language reported to the
// server, the empty-text test and the typed conversions of the XML-persisted records.
//
// Thread: stateless; reads the process environment.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/OptionValue.h"

namespace stowra {

class Utilities {
public:
    enum Language { Japanese = 0, Other = 1, SimplifiedChinese = 2 };

    // prefix + the uppercase MD5 of baseUUID + local time "yyyyMMddHHmmss" + "StowraClient":
    // "dc09" and 32 hexadecimal digits with the usual prefix.
    static std::string deviceIdentifier(const std::string& prefix, const std::string& baseUUID);
    static std::string deviceIdentifier(const std::string& prefix, const std::string& baseUUID,
                                        std::chrono::system_clock::time_point now);

    using Environment = std::function<std::optional<std::string>(const std::string& name)>;
    // The user's first language from LANGUAGE (first of its list), LC_ALL, LC_MESSAGES or LANG,
    // the first one set: Japanese ("ja", "ja_JP.UTF-8"), simplified Chinese ("zh_CN", "zh_SG",
    // "zh-Hans"), anything else (traditional Chinese and "C" included) Other.
    static Language preferredLanguage();
    static Language preferredLanguage(const Environment& env);
    // The locale text sent to the server: "ja-JP", "zh-CN" or "en-US".
    static std::string localeText(Language language);

    // Whether requests can reach the network (an interface is up; loopback counts).
    static bool networkReachable();
    // The server's error answer: the texts of the root's children "Code", "Message" and
    // "RequestId" that are present; none when the text is not XML or has none of them.
    static std::optional<OptionDictionary> serverNotice(const std::string& xml);

    static bool isEmptyText(const std::optional<std::string>& text) { return !text || text->empty(); }

    // "integer": a number as decimal text; any other type name leaves the value as it is.
    static OptionValue typedValueToText(const OptionValue& value, const std::string& type);
    // "integer": the text's 64-bit decimal value; "string" (and any other name): the text.
    static OptionValue typedTextToValue(const std::string& text, const std::string& type);

    // The operating system's release ("12" for Debian 12): VERSION_ID of os-release.
    static std::string systemVersion(const std::string& osReleasePath = "/etc/os-release");
};

} // namespace stowra
