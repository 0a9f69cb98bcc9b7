#include "app/UserLanguage.h"

#include <gtest/gtest.h>

#include <map>

namespace stowra {
namespace {

TEST(UserLanguageTest, PreferredFromTheFirstLocaleVariableSet)
{
    struct Case {
        std::map<std::string, std::string> vars;
        UserLanguage::Language expected;
    };
    const Case cases[] = {
        {{{"LANG", "ja_JP.UTF-8"}}, UserLanguage::Japanese},
        {{{"LANG", "ja"}}, UserLanguage::Japanese},
        {{{"LANG", "zh_CN.UTF-8"}}, UserLanguage::SimplifiedChinese},
        {{{"LANGUAGE", "zh-Hans"}}, UserLanguage::SimplifiedChinese},
        {{{"LANG", "zh_TW.UTF-8"}}, UserLanguage::Other},
        {{{"LANG", "zh_HK"}}, UserLanguage::Other},
        {{{"LANG", "jav_ID"}}, UserLanguage::Other},
        {{{"LANG", "C"}}, UserLanguage::Other},
        {{}, UserLanguage::Other},
        // LANGUAGE wins over the rest, and only its first entry counts.
        {{{"LANGUAGE", "en_US:ja"}, {"LANG", "ja_JP.UTF-8"}}, UserLanguage::Other},
        {{{"LANGUAGE", ""}, {"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US"}}, UserLanguage::Japanese},
        {{{"LC_MESSAGES", "zh_SG"}, {"LANG", "ja_JP"}}, UserLanguage::SimplifiedChinese},
    };
    for (const Case& c : cases) {
        auto env = [&](const std::string& name) -> std::optional<std::string> {
            auto it = c.vars.find(name);
            return it == c.vars.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        std::string label;
        for (auto& [k, v] : c.vars)
            label += k + "=" + v + " ";
        EXPECT_EQ(UserLanguage::preferred(env), c.expected) << label;
    }
    EXPECT_EQ(UserLanguage::localeText(UserLanguage::Japanese), "ja-JP");
    EXPECT_EQ(UserLanguage::localeText(UserLanguage::SimplifiedChinese), "zh-CN");
    EXPECT_EQ(UserLanguage::localeText(UserLanguage::Other), "en-US");
}

} // namespace
} // namespace stowra
