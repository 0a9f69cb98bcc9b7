#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/LocalizedStrings.h"
#include "tests/support/TempDir.h"

using namespace stowra;

namespace {

const char* const kLocaleVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "STOWRA_RESOURCES"};

// Saves the locale variables and the resources folder, and puts them back afterwards.
class LocalizedStringsTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kLocaleVariables) {
            const char* v = std::getenv(name);
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
            unsetenv(name);
        }
        std::filesystem::create_directories(dir_.path() / "strings");
        setenv("STOWRA_RESOURCES", dir_.str().c_str(), 1);
        LocalizedStrings::reload();
    }
    void TearDown() override
    {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        LocalizedStrings::reload();
    }
    void writeTable(const std::string& language, const std::string& content)
    {
        std::ofstream(dir_.path() / "strings" / (language + ".json")) << content;
    }

    test::TempDir dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace

TEST_F(LocalizedStringsTest, LooksUpTheChosenLanguageAndFallsBackToTheKey)
{
    writeTable("en", R"({"word_other_error": "Error", "not_text": 5})");
    writeTable("ja", R"({"word_other_error": "エラー"})");
    struct Case {
        std::string requested, language;
        std::string text;
    };
    const Case cases[] = {{"ja", "ja", "エラー"}, {"ja_JP.UTF-8", "ja", "エラー"}, {"en", "en", "Error"},
                          {"fr", "en", "Error"},  {"../en", "en", "Error"},        {"", "en", "Error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        LocalizedStrings::setLanguage(c.requested);
        EXPECT_EQ(LocalizedStrings::language(), c.language);
        EXPECT_EQ(L("word_other_error"), c.text);
        EXPECT_EQ(L("message_missing_key"), "message_missing_key");
    }
    LocalizedStrings::setLanguage("en");
    EXPECT_EQ(L("not_text"), "not_text");
}

TEST_F(LocalizedStringsTest, ADamagedTableShowsTheKeys)
{
    writeTable("en", R"({"word_other_error": "Err)");
    LocalizedStrings::setLanguage("en");
    testing::internal::CaptureStderr();
    EXPECT_EQ(L("word_other_error"), "word_other_error");
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LocalizedStringsTest, DefaultLanguageComesFromTheEnvironment)
{
    struct Case {
        std::map<std::string, std::string> env;
        std::string language;
    };
    const Case cases[] = {
        {{}, "en"},
        {{{"LANG", "ja_JP.UTF-8"}}, "ja"},
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANGUAGE", "ja:en"}, {"LANG", "en_US.UTF-8"}}, "ja"},
        {{{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, "en"},
        {{{"LC_MESSAGES", "ja_JP"}}, "ja"},
    };
    for (const Case& c : cases) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            unsetenv(name);
        for (const auto& [name, value] : c.env)
            setenv(name.c_str(), value.c_str(), 1);
        LocalizedStrings::reload();
        EXPECT_EQ(LocalizedStrings::language(), c.language) << testing::PrintToString(c.env);
    }
}

TEST(ShippedStrings, BothTablesParseAndHaveTheSameKeys)
{
    auto load = [](const std::string& language) {
        std::ifstream in(std::string(STOWRA_RESOURCES_DIR) + "/strings/" + language + ".json");
        return nlohmann::json::parse(in, nullptr, false);
    };
    auto en = load("en");
    auto ja = load("ja");
    ASSERT_TRUE(en.is_object());
    ASSERT_TRUE(ja.is_object());
    for (auto& [key, value] : en.items()) {
        EXPECT_TRUE(ja.contains(key)) << key << " has no Japanese text";
        EXPECT_TRUE(value.is_string() && !value.get<std::string>().empty()) << key;
    }
    for (auto& [key, value] : ja.items())
        EXPECT_TRUE(en.contains(key)) << key << " has no English text";
}
