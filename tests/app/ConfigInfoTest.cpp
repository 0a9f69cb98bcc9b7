#include "app/ConfigInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(__FILE__).parent_path() / "data";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::uint8_t> counting(std::uint8_t from)
{
    std::vector<std::uint8_t> bytes(16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(from + i);
    return bytes;
}

PasswordCipherPtr testCipher(bool keyIsNew = false)
{
    return std::make_shared<PasswordCipher>(counting(0x00), counting(0x10), keyIsNew);
}

// Text of the first <name ...>text</name> in a serialised record.
std::string elementText(const std::string& xml, const std::string& name)
{
    auto open = xml.find("<" + name + " ");
    auto start = xml.find('>', open);
    if (open == std::string::npos || xml[start - 1] == '/')
        return "";
    return xml.substr(start + 1, xml.find("</" + name + ">", start) - start - 1);
}

class ConfigInfoFile : public ::testing::Test {
protected:
    ConfigInfoPtr record(PasswordCipherPtr cipher = testCipher())
    {
        auto config = std::make_shared<ConfigInfo>();
        config->setFilePath(path);
        config->setPasswordCipher(std::move(cipher));
        return config;
    }
    void writeConfig(const std::string& body)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigInfo>" << body
                                              << "</ConfigInfo>\n";
    }

    test::TempDir dir;
    std::string path = dir.str() + "/do_not_delete_config/ConfigInfo.xml";
};

TEST_F(ConfigInfoFile, WritesTheFixtureByteForByteAndReadsItBack)
{
    auto config = record();
    config->serverIP = "storage.example.com";
    config->serverPort = 443;
    config->loginServerIP = "login.example.com";
    config->loginServerPort = 8443;
    config->companyCode = "ACME";
    config->userName = "tanaka & <sons>";
    config->userPass = "";
    config->oldPass = "";
    config->theNewPass = "";
    config->authorization = "";
    config->proxyPass = "pr0xy";
    config->saveLoginInfo = true;
    config->useHttps = false;
    config->leftRightMode = -1;
    config->expireTime = 60;
    const std::string expected = readFile(kData / "ConfigInfo-sample.xml");
    EXPECT_EQ(config->toXmlText(), expected);

    ASSERT_TRUE(config->save());
    EXPECT_EQ(readFile(path), expected);

    auto loaded = record();
    ASSERT_TRUE(loaded->load());
    EXPECT_EQ(loaded->serverIP, "storage.example.com");
    EXPECT_EQ(loaded->serverPort, 443);
    EXPECT_EQ(loaded->loginServerPort, 8443);
    EXPECT_EQ(loaded->userName, "tanaka & <sons>");
    EXPECT_EQ(loaded->userPass, "");
    EXPECT_EQ(loaded->proxyPass, "pr0xy");
    EXPECT_TRUE(loaded->saveLoginInfo);
    EXPECT_FALSE(loaded->useHttps);
    EXPECT_EQ(loaded->leftRightMode, -1);
    EXPECT_EQ(loaded->expireTime, 60);
    EXPECT_EQ(loaded->proxyUser, "");  // absent before, "" after reading
    EXPECT_EQ(loaded->toXmlText(), expected);
}

TEST_F(ConfigInfoFile, FileWithOnlyTheUserNameKeepsEveryOtherDefault)
{
    writeConfig("<userName type=\"string\">yamada</userName>");
    auto config = record();
    ASSERT_TRUE(config->load());
    ConfigInfo defaults;
    EXPECT_EQ(config->userName, "yamada");
    EXPECT_EQ(config->serverIP, "");
    EXPECT_EQ(config->userPass, "");
    EXPECT_EQ(config->deviceID, "");
    EXPECT_EQ(config->expireTime, defaults.expireTime);
    EXPECT_EQ(config->leftRightMode, -1);
    EXPECT_EQ(config->webPublishMaxFileSize, 512);
    EXPECT_TRUE(config->useHttps);
    EXPECT_TRUE(config->disablePDFNote);
    EXPECT_EQ(config->maxLogCount, 50);
}

TEST_F(ConfigInfoFile, IntegersAreReadAsDecimalWhateverTheTypeAttributeSays)
{
    writeConfig("<serverPort type=\"string\"> 8443xyz</serverPort>"
                "<leftRightMode type=\"integer\">-1</leftRightMode>"
                "<expireTime type=\"integer\">soon</expireTime>"
                "<useProxy type=\"integer\">2</useProxy>"
                "<useHttps type=\"integer\">0</useHttps>"
                "<proxyPort type=\"integer\">1</proxyPort><proxyPort type=\"integer\">2</proxyPort>");
    auto config = record();
    ASSERT_TRUE(config->load());
    EXPECT_EQ(config->serverPort, 8443);
    EXPECT_EQ(config->leftRightMode, -1);
    EXPECT_EQ(config->expireTime, 0);
    EXPECT_TRUE(config->useProxy);
    EXPECT_FALSE(config->useHttps);
    EXPECT_EQ(config->proxyPort, 1);  // the first element decides
    EXPECT_NE(config->toXmlText().find("<leftRightMode type=\"integer\">-1</leftRightMode>"), std::string::npos);
}

TEST_F(ConfigInfoFile, PasswordsAreEncryptedAndDecodingSkipsLineBreaks)
{
    auto config = record();
    config->userPass = "";
    config->oldPass = "old secret";
    std::string xml = config->toXmlText();
    std::string empty = elementText(xml, "userPass");
    EXPECT_EQ(empty.size(), 24u);
    EXPECT_EQ(empty.substr(22), "__");
    std::string encrypted = elementText(xml, "oldPass");
    EXPECT_EQ(xml.find("old secret"), std::string::npos);

    std::string wrapped = encrypted.substr(0, 10) + "\n\r " + encrypted.substr(10);
    writeConfig("<oldPass type=\"string\">" + wrapped + "</oldPass><userPass type=\"string\">" + empty + "</userPass>");
    auto loaded = record();
    ASSERT_TRUE(loaded->load());
    EXPECT_EQ(loaded->oldPass, "old secret");
    EXPECT_EQ(loaded->userPass, "");
}

TEST_F(ConfigInfoFile, PasswordsUnderALostKeyReadAsAbsentNotAsGarbage)
{
    auto config = record();
    config->userPass = "correct horse";
    config->authorization = "session token";
    ASSERT_TRUE(config->save());

    struct Case {
        const char* name;
        PasswordCipherPtr cipher;
    };
    const Case cases[] = {
        {"key replaced by a new one", testCipher(true)},
        {"different key", std::make_shared<PasswordCipher>(counting(0x40), counting(0x10), false)},
        {"no key at all", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = record(c.cipher);
        ASSERT_TRUE(loaded->load());
        EXPECT_EQ(loaded->userPass, std::nullopt);
        EXPECT_EQ(loaded->authorization, std::nullopt);
        EXPECT_EQ(loaded->userName, "");
    }

    writeConfig("<userPass type=\"string\">!!not base64 at all!!</userPass>");
    auto garbled = record();
    ASSERT_TRUE(garbled->load());
    EXPECT_EQ(garbled->userPass, std::nullopt);
}

TEST_F(ConfigInfoFile, ANewKeyReadsItsOwnTextsOnceTheyAreSaved)
{
    auto cipher = testCipher(true);
    auto config = record(cipher);
    config->userPass = "fresh";
    ASSERT_TRUE(config->save());
    EXPECT_FALSE(cipher->keyIsNew());
    auto loaded = record(cipher);
    ASSERT_TRUE(loaded->load());
    EXPECT_EQ(loaded->userPass, "fresh");
}

TEST_F(ConfigInfoFile, WithoutAKeyNoPasswordIsWrittenInTheClear)
{
    auto config = record(nullptr);
    config->userPass = "plain secret";
    config->authorization = "token";
    ASSERT_TRUE(config->save());
    std::string xml = readFile(path);
    EXPECT_EQ(xml.find("plain secret"), std::string::npos);
    EXPECT_EQ(xml.find("token"), std::string::npos);
    EXPECT_NE(xml.find("<userPass type=\"string\"/>"), std::string::npos);
}

TEST_F(ConfigInfoFile, WithoutAKeyStoredPasswordsAreKeptForWhenItIsBack)
{
    auto config = record();
    config->userPass = "kept";
    config->proxyPass = "replaced";
    ASSERT_TRUE(config->save());

    auto keyless = record(nullptr);
    ASSERT_TRUE(keyless->load());
    EXPECT_EQ(keyless->userPass, std::nullopt);
    keyless->proxyPass = "typed while the key was away";
    ASSERT_TRUE(keyless->save());
    EXPECT_EQ(readFile(path).find("typed while"), std::string::npos);

    auto back = record();
    ASSERT_TRUE(back->load());
    EXPECT_EQ(back->userPass, "kept");
    EXPECT_EQ(back->proxyPass, "");
}

TEST_F(ConfigInfoFile, MissingOrDamagedFileGivesDefaults)
{
    const std::pair<const char*, std::string> files[] = {
        {"missing", ""},
        {"not XML", "this is not a configuration"},
        {"truncated", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigInfo><serverIP type=\"string\">h</ser"},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        fs::remove(path);
        if (!content.empty()) {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << content;
        }
        auto config = record();
        EXPECT_FALSE(config->load());
        EXPECT_EQ(config->serverIP, "");
        EXPECT_EQ(config->expireTime, 300);
        EXPECT_TRUE(config->enableMail);
    }
}

TEST_F(ConfigInfoFile, SavingReplacesTheFileWholeAndPrivately)
{
    writeConfig("<serverIP type=\"string\">old</serverIP>");
    auto config = record();
    config->serverIP = "new";
    // A value the file format cannot carry must not make the next start lose the file.
    config->fullName = std::string("Bell\x07 and broken \xff byte");
    ASSERT_TRUE(config->save());

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ConfigInfo.xml"});  // no temporary file left behind

    auto loaded = record();
    ASSERT_TRUE(loaded->load());
    EXPECT_EQ(loaded->serverIP, "new");
    EXPECT_EQ(loaded->fullName, "Bell and broken \xEF\xBF\xBD byte");
}

TEST(ConfigInfo, StoredFieldsInFileOrder)
{
    auto names = ConfigInfo::storedFieldNames();
    ASSERT_EQ(names.size(), 67u);
    EXPECT_EQ(names.front(), "serverIP");
    EXPECT_EQ(names[9], "useHttps");
    EXPECT_EQ(names[29], "deviceID");
    EXPECT_EQ(names.back(), "caFile");
    std::string xml = ConfigInfo().toXmlText();
    std::size_t at = 0;
    for (const std::string& name : names) {
        std::size_t next = xml.find("<" + name + " type=", at);
        ASSERT_NE(next, std::string::npos) << name;
        at = next;
    }
    EXPECT_EQ(xml.find("maxLogCount"), std::string::npos);
}

} // namespace
} // namespace stowra
