#include "app/ConfigInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "platform/Crypto.h"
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

// The record with the texts of its encrypted fields blanked: they differ on every save.
std::string withSecretsBlanked(std::string xml)
{
    for (const char* name : {"proxyPass", "userPass", "oldPass", "theNewPass", "authorization"}) {
        const std::string text = elementText(xml, name);
        if (!text.empty())
            xml.replace(xml.find(text, xml.find(std::string("<") + name + " ")), text.size(), "*");
    }
    return xml;
}

// The record with the given elements written empty, as a save writes values it does not keep.
std::string withElementsEmptied(std::string xml, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const std::string open = std::string("<") + name + " type=\"string\">";
        const std::string close = std::string("</") + name + ">";
        auto begin = xml.find(open);
        if (begin == std::string::npos)
            continue;
        auto end = xml.find(close, begin);
        xml.replace(begin, end + close.size() - begin, std::string("<") + name + " type=\"string\"/>");
    }
    return xml;
}

// The user asked to keep the sign-in and the server allows saved passwords.
void keepSignIn(ConfigInfo& config)
{
    config.saveLoginInfo = true;
    config.savePasswordServer = true;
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
        std::ofstream(path, std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigInfo>" << body << "</ConfigInfo>\n";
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
    // The sample is a file of an older version; the session's values and a password the server does
    // not let us keep are written empty now.
    const std::string expected = withElementsEmptied(readFile(kData / "ConfigInfo-sample.xml"),
                                                     {"userPass", "oldPass", "theNewPass", "authorization"});
    EXPECT_EQ(withSecretsBlanked(config->toXmlText()), withSecretsBlanked(expected));

    ASSERT_TRUE(config->save());
    EXPECT_EQ(withSecretsBlanked(readFile(path)), withSecretsBlanked(expected));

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
    EXPECT_EQ(loaded->proxyUser, ""); // absent before, "" after reading
    EXPECT_EQ(withSecretsBlanked(loaded->toXmlText()), withSecretsBlanked(expected));

    // The sample's texts are of the older form, under the installation's vector: still read.
    std::filesystem::copy_file(kData / "ConfigInfo-sample.xml", path,
                               std::filesystem::copy_options::overwrite_existing);
    auto older = record();
    ASSERT_TRUE(older->load());
    EXPECT_EQ(older->proxyPass, "pr0xy");
    EXPECT_EQ(older->userPass, "");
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
    EXPECT_EQ(config->proxyPort, 1); // the first element decides
    EXPECT_NE(config->toXmlText().find("<leftRightMode type=\"integer\">-1</leftRightMode>"), std::string::npos);
}

TEST_F(ConfigInfoFile, PasswordsAreEncryptedAndDecodingSkipsLineBreaks)
{
    auto config = record();
    keepSignIn(*config);
    config->userPass = "";
    config->proxyPass = "";
    std::string xml = config->toXmlText();
    std::string empty = elementText(xml, "userPass");
    EXPECT_EQ(empty.rfind("v2$", 0), 0u);
    // Each text has a vector of its own: equal passwords do not give equal texts.
    EXPECT_NE(empty, elementText(xml, "proxyPass"));

    config->proxyPass = "proxy secret";
    xml = config->toXmlText();
    std::string encrypted = elementText(xml, "proxyPass");
    EXPECT_EQ(xml.find("proxy secret"), std::string::npos);
    std::string wrapped = encrypted.substr(0, 10) + "\n\r " + encrypted.substr(10);
    writeConfig("<proxyPass type=\"string\">" + wrapped + "</proxyPass><userPass type=\"string\">" + empty +
                "</userPass>");
    auto loaded = record();
    ASSERT_TRUE(loaded->load());
    EXPECT_EQ(loaded->proxyPass, "proxy secret");
    EXPECT_EQ(loaded->userPass, "");
}

TEST_F(ConfigInfoFile, TheSignInPasswordIsWrittenOnlyWhenTheUserAndTheServerAgree)
{
    const std::tuple<bool, bool, bool> cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (auto [saveLoginInfo, serverAllows, kept] : cases) {
        SCOPED_TRACE(testing::Message() << "save " << saveLoginInfo << ", allowed " << serverAllows);
        fs::remove(path);
        auto config = record();
        config->saveLoginInfo = saveLoginInfo;
        config->savePasswordServer = serverAllows;
        config->userPass = "typed in the window";
        ASSERT_TRUE(config->save());
        auto loaded = record();
        ASSERT_TRUE(loaded->load());
        EXPECT_EQ(loaded->userPass, kept ? "typed in the window" : "");
    }
}

TEST_F(ConfigInfoFile, TheSessionsValuesStayInMemory)
{
    auto config = record();
    keepSignIn(*config);
    config->authorization = "Z:V:K:session-key";
    config->userKey = "session-key";
    config->oldPass = "old secret";
    config->theNewPass = "new secret";
    ASSERT_TRUE(config->save());
    const std::string xml = readFile(path);
    for (const char* name : {"authorization", "userKey", "oldPass", "theNewPass"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(xml.find(std::string("<") + name + " type=\"string\"/>"), std::string::npos);
    }
    auto loaded = record();
    ASSERT_TRUE(loaded->load());
    EXPECT_EQ(loaded->authorization, "");
    EXPECT_EQ(loaded->userKey, "");

    // Sign-out: the session and a password not meant to be kept leave memory too.
    auto window = record();
    window->userPass = "typed";
    window->authorization = "Z:V:K:key";
    window->forgetSession();
    EXPECT_EQ(window->userPass, "");
    EXPECT_EQ(window->authorization, "");
    keepSignIn(*window);
    window->userPass = "kept";
    window->forgetSession();
    EXPECT_EQ(window->userPass, "kept");
}

TEST_F(ConfigInfoFile, ARunOnlyPasswordIsNeverWritten)
{
    auto config = record();
    keepSignIn(*config);
    config->userPass = "stored";
    ASSERT_TRUE(config->save());

    config->holdForRun("userPass");
    config->userPass = "this run's";
    ASSERT_TRUE(config->save()); // a sign-in saves the record mid-run
    EXPECT_EQ(config->userPass, "this run's");
    auto during = record();
    ASSERT_TRUE(during->load());
    EXPECT_EQ(during->userPass, "stored");
}

TEST_F(ConfigInfoFile, ATypedPasswordNotKeptStaysInMemoryThroughSaves)
{
    auto config = record();
    config->userPass = "typed";
    ASSERT_TRUE(config->save());
    config->lastLoginTime = "now"; // the sign-in saves again
    ASSERT_TRUE(config->save());
    EXPECT_EQ(config->userPass, "typed");
    auto other = record();
    ASSERT_TRUE(other->load());
    EXPECT_EQ(other->userPass, "");
}

TEST_F(ConfigInfoFile, TextsUnderTheInstallationVectorStillReadAndAreRewrittenOnSave)
{
    const std::string plain = "older secret";
    auto cipher = Crypto::aes128CbcEncrypt(counting(0x00), counting(0x10), Crypto::Bytes(plain.begin(), plain.end()));
    ASSERT_TRUE(cipher);
    const std::string older = Crypto::base64Encode(*cipher, '_');
    writeConfig("<proxyPass type=\"string\">" + older + "</proxyPass>");
    auto loaded = record();
    ASSERT_TRUE(loaded->load());
    EXPECT_EQ(loaded->proxyPass, plain);

    ASSERT_TRUE(loaded->save());
    const std::string rewritten = elementText(readFile(path), "proxyPass");
    EXPECT_EQ(rewritten.rfind("v2$", 0), 0u);
    auto again = record();
    ASSERT_TRUE(again->load());
    EXPECT_EQ(again->proxyPass, plain);
}

TEST_F(ConfigInfoFile, PasswordsUnderALostKeyReadAsAbsentNotAsGarbage)
{
    auto config = record();
    keepSignIn(*config);
    config->userPass = "correct horse";
    config->proxyPass = "proxy horse";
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
        EXPECT_EQ(loaded->proxyPass, std::nullopt);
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
    config->proxyPass = "fresh";
    ASSERT_TRUE(config->save());
    EXPECT_FALSE(cipher->keyIsNew());
    auto loaded = record(cipher);
    ASSERT_TRUE(loaded->load());
    EXPECT_EQ(loaded->proxyPass, "fresh");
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
    keepSignIn(*config);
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
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        names.insert(entry.path().filename().string());
    // No temporary file left behind; the lock file that every save takes stays.
    EXPECT_EQ(names, (std::set<std::string>{"ConfigInfo.xml", "ConfigInfo.xml.lock"}));

    auto loaded = record();
    ASSERT_TRUE(loaded->load());
    EXPECT_EQ(loaded->serverIP, "new");
    EXPECT_EQ(loaded->fullName, "Bell and broken \xEF\xBF\xBD byte");
}

// Two processes on one file, as two records: each save writes its own changes over what the
// other saved, never its stale copy of the other's fields.
TEST_F(ConfigInfoFile, TwoRecordsOnOneFileKeepEachOthersChanges)
{
    writeConfig(
        "<serverIP type=\"string\">storage</serverIP><userPass type=\"string\"></userPass>"
        "<saveLoginInfo type=\"integer\">1</saveLoginInfo><savePasswordServer type=\"integer\">1</savePasswordServer>");
    auto first = record();
    auto second = record();
    ASSERT_TRUE(first->load());
    ASSERT_TRUE(second->load());

    first->deviceID = "dc09-FIRST";
    first->userPass = "first-secret";
    ASSERT_TRUE(first->save());
    second->userName = "bob";
    second->expireTime = 60;
    ASSERT_TRUE(second->save());
    // The second record took the first one's values in while saving.
    EXPECT_EQ(second->deviceID, "dc09-FIRST");
    EXPECT_EQ(second->userPass, "first-secret");
    first->serverIP = "elsewhere";
    ASSERT_TRUE(first->save());

    auto onDisk = record();
    ASSERT_TRUE(onDisk->load());
    EXPECT_EQ(onDisk->deviceID, "dc09-FIRST");
    EXPECT_EQ(onDisk->userPass, "first-secret");
    EXPECT_EQ(onDisk->userName, "bob");
    EXPECT_EQ(onDisk->expireTime, 60);
    EXPECT_EQ(onDisk->serverIP, "elsewhere");
}

TEST_F(ConfigInfoFile, AFieldHeldForTheRunIsNeverWritten)
{
    writeConfig("<serverIP type=\"string\">stored</serverIP>");
    auto config = record();
    ASSERT_TRUE(config->load());
    config->holdForRun("serverIP");
    config->serverIP = "this-run-only";
    config->userName = "kept";
    ASSERT_TRUE(config->save());
    EXPECT_EQ(elementText(readFile(path), "serverIP"), "stored");
    EXPECT_EQ(elementText(readFile(path), "userName"), "kept");
    EXPECT_EQ(config->serverIP, "this-run-only");

    // Released, the value is this run's change like any other.
    config->releaseForRun("serverIP");
    ASSERT_TRUE(config->save());
    EXPECT_EQ(elementText(readFile(path), "serverIP"), "this-run-only");
}

TEST_F(ConfigInfoFile, AFailedSaveSaysWhyAndItsChangeIsWrittenByTheNextSave)
{
    // A regular file where the record's folder should be: nothing can be created below it.
    const fs::path blocked = dir.path() / "blocked";
    std::ofstream(blocked) << "not a folder";
    auto config = record();
    config->setFilePath((blocked / "ConfigInfo.xml").string());
    config->deviceID = "dc09-NEW";
    ErrorValue failure;
    EXPECT_FALSE(config->save(&failure));
    EXPECT_EQ(failure.domain, kFileSystemErrorDomain);
    EXPECT_EQ(failure.code, ENOTDIR);
    EXPECT_EQ(failure.reason, std::strerror(ENOTDIR));

    fs::remove(blocked);
    ASSERT_TRUE(config->save());
    auto onDisk = record();
    onDisk->setFilePath((blocked / "ConfigInfo.xml").string());
    ASSERT_TRUE(onDisk->load());
    EXPECT_EQ(onDisk->deviceID, "dc09-NEW");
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
