#include "app/Utilities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

using namespace std::chrono_literals;

TEST(Utilities, DeviceIdentifierHasItsFormAndChangesWithTheSecond)
{
    auto now = std::chrono::system_clock::now();
    std::string first = Utilities::deviceIdentifier("dc09", "1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB", now);
    std::string again = Utilities::deviceIdentifier("dc09", "1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB", now);
    std::string later = Utilities::deviceIdentifier("dc09", "1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB", now + 1s);
    std::string otherBase = Utilities::deviceIdentifier("dc09", "another installation", now);

    for (const std::string& id : {first, later}) {
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id.substr(0, 4), "dc09");
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", 4), std::string::npos) << id;
    }
    EXPECT_EQ(first, again);
    EXPECT_NE(first, later);
    EXPECT_NE(first, otherBase);
}

TEST(Utilities, PreferredLanguageFromTheFirstLocaleVariableSet)
{
    struct Case {
        std::map<std::string, std::string> vars;
        Utilities::Language expected;
    };
    const Case cases[] = {
        {{{"LANG", "ja_JP.UTF-8"}}, Utilities::Japanese},
        {{{"LANG", "ja"}}, Utilities::Japanese},
        {{{"LANG", "zh_CN.UTF-8"}}, Utilities::SimplifiedChinese},
        {{{"LANGUAGE", "zh-Hans"}}, Utilities::SimplifiedChinese},
        {{{"LANG", "zh_TW.UTF-8"}}, Utilities::Other},
        {{{"LANG", "zh_HK"}}, Utilities::Other},
        {{{"LANG", "jav_ID"}}, Utilities::Other},
        {{{"LANG", "C"}}, Utilities::Other},
        {{}, Utilities::Other},
        // LANGUAGE wins over the rest, and only its first entry counts.
        {{{"LANGUAGE", "en_US:ja"}, {"LANG", "ja_JP.UTF-8"}}, Utilities::Other},
        {{{"LANGUAGE", ""}, {"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US"}}, Utilities::Japanese},
        {{{"LC_MESSAGES", "zh_SG"}, {"LANG", "ja_JP"}}, Utilities::SimplifiedChinese},
    };
    for (const Case& c : cases) {
        auto env = [&](const std::string& name) -> std::optional<std::string> {
            auto it = c.vars.find(name);
            return it == c.vars.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        std::string label;
        for (auto& [k, v] : c.vars)
            label += k + "=" + v + " ";
        EXPECT_EQ(Utilities::preferredLanguage(env), c.expected) << label;
    }
    EXPECT_EQ(Utilities::localeText(Utilities::Japanese), "ja-JP");
    EXPECT_EQ(Utilities::localeText(Utilities::SimplifiedChinese), "zh-CN");
    EXPECT_EQ(Utilities::localeText(Utilities::Other), "en-US");
}

TEST(Utilities, EmptyTextAndTypedConversions)
{
    EXPECT_TRUE(Utilities::isEmptyText(std::nullopt));
    EXPECT_TRUE(Utilities::isEmptyText(std::string()));
    EXPECT_FALSE(Utilities::isEmptyText(std::string(" ")));

    EXPECT_EQ(Utilities::typedValueToText(OptionValue(std::int64_t{-42}), "integer"), OptionValue("-42"));
    EXPECT_EQ(Utilities::typedValueToText(OptionValue(std::int64_t{7}), "string"), OptionValue(std::int64_t{7}));
    EXPECT_EQ(Utilities::typedTextToValue(" -17x", "integer"), OptionValue(std::int64_t{-17}));
    EXPECT_EQ(Utilities::typedTextToValue("17", "string"), OptionValue("17"));
}

TEST(Utilities, ServerNoticeReadsTheErrorAnswer)
{
    auto notice = Utilities::serverNotice(
        "<?xml version=\"1.0\"?><Error><Code>AccountLocked</Code><Message>Locked &amp; out</Message>"
        "<RequestId>42</RequestId><Other>x</Other></Error>");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->size(), 3u);
    EXPECT_EQ(notice->at("Code").toText(), "AccountLocked");
    EXPECT_EQ(notice->at("Message").toText(), "Locked & out");
    EXPECT_EQ(notice->at("RequestId").toText(), "42");

    auto partial = Utilities::serverNotice("<Error><Message>only this</Message></Error>");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->count("Code"), 0u);
    // An entity that would read a local file is never expanded: its document type is refused.
    EXPECT_EQ(Utilities::serverNotice(
                  "<!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Error><Code>&x;</Code></Error>"),
              std::nullopt);
    EXPECT_EQ(Utilities::serverNotice(""), std::nullopt);
    EXPECT_EQ(Utilities::serverNotice("<html>not closed"), std::nullopt);
    EXPECT_EQ(Utilities::serverNotice("<Error><Nested><Code>1</Code></Nested></Error>"), std::nullopt);
}

TEST(Utilities, SystemVersionFromOsRelease)
{
    test::TempDir dir;
    std::string path = dir.str() + "/os-release";
    std::ofstream(path) << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                           "VERSION_ID=\"12\"\nID=debian\n";
    EXPECT_EQ(Utilities::systemVersion(path), "12");
    std::ofstream(path) << "ID=arch\nVERSION_ID=22.04\n";
    EXPECT_EQ(Utilities::systemVersion(path), "22.04");
    EXPECT_EQ(Utilities::systemVersion(dir.str() + "/missing"), "");
}

} // namespace
} // namespace stowra
