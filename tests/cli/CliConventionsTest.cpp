// stowra-cli's command-line habits, end to end against stowra-devserver on loopback: help and
// verbosity options, "-" for standard input and output, mkdir -p, the question before a folder
// is deleted, the types of the JSON document, and the proxy of the environment.
#include "tests/cli/CliProcess.h"
#include "tests/cli/TinyProxy.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace stowra::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kCompany = "acme";
constexpr const char* kUser = "erin";
constexpr const char* kPassword = "erin-pass-1";

class CliConventions : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DevServer();
        ASSERT_TRUE(server_->ok()) << server_->startError();
        ASSERT_TRUE(server_->addCompany(kCompany));
        ASSERT_TRUE(server_->addUser(kCompany, kUser, kPassword, "Erin Example"));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    std::string serverAddress() const { return "127.0.0.1:" + std::to_string(server_->port()); }

    // One run against the suite's server; environment entries add to (or replace) the defaults.
    CliRun cli(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {},
               const std::string& input = {})
    {
        std::vector<std::string> full{"--server", serverAddress(), "--http", "--company", kCompany, "--user", kUser};
        full.insert(full.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::string> env{{"STOWRA_HOME", home_.str()},
                                               {"STOWRA_PASSWORD", kPassword},
                                               {"STOWRA_LOG", ""},
                                               {"LANG", "C"},
                                               {"LANGUAGE", ""},
                                               {"http_proxy", ""},
                                               {"HTTP_PROXY", ""},
                                               {"https_proxy", ""},
                                               {"HTTPS_PROXY", ""},
                                               {"no_proxy", ""},
                                               {"NO_PROXY", ""}};
        for (const auto& [name, value] : environment)
            env[name] = value;
        return CliProcess::run(full, env, input);
    }

    std::string ok(const std::vector<std::string>& arguments, const std::string& input = {})
    {
        CliRun run = cli(arguments, {}, input);
        EXPECT_EQ(run.exitStatus, 0) << testing::PrintToString(arguments) << "\n" << run.err;
        return run.out;
    }

    json okJson(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "--json");
        CliRun run = cli(arguments);
        EXPECT_EQ(run.exitStatus, 0) << testing::PrintToString(arguments) << "\n" << run.out << run.err;
        json document = json::parse(run.out, nullptr, false);
        EXPECT_FALSE(document.is_discarded()) << run.out;
        return document;
    }

    // A remote folder of this test alone.
    std::string testFolder()
    {
        const std::string folder = std::string("/FOLDER/") +
                                   testing::UnitTest::GetInstance()->current_test_info()->name();
        ok({"mkdir", "-p", folder});
        return folder;
    }

    std::vector<std::string> namesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        const json listing = okJson({"ls", folder});
        for (const auto& item : listing["items"])
            names.push_back(item["name"].get<std::string>());
        return names;
    }

    TempDir home_{"stowra-cli-home"};
    TempDir local_{"stowra-cli-local"};
    static DevServer* server_;
};

DevServer* CliConventions::server_ = nullptr;

struct ShapeCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    const char* out; // regular expression that standard output matches somewhere
    const char* err; // the same for standard error
};

class CliCommandLines : public CliConventions, public testing::WithParamInterface<ShapeCase> {};

TEST_P(CliCommandLines, EndWithTheirStatusAndOutputShape)
{
    const ShapeCase& c = GetParam();
    CliRun run = cli(c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(c.out))) << "standard output:\n" << run.out;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.err))) << "standard error:\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliCommandLines,
    testing::Values(ShapeCase{"ShortHelp", {"-h"}, 0, "^usage: stowra-cli \\[options\\] COMMAND", "^$"},
                    ShapeCase{"HelpOfACommand",
                              {"help", "mkdir"},
                              0,
                              "^usage: stowra-cli \\[options\\] mkdir \\[-p\\] FOLDER/NAME\n[^]*-p, --parents",
                              "^$"},
                    ShapeCase{
                        "HelpOfAnUnknownCommand", {"help", "frobnicate"}, 64, "^$", "unknown command \"frobnicate\""},
                    ShapeCase{"QuietAndVerbose", {"-q", "-v", "ls"}, 64, "^$", "-q and -v exclude each other"},
                    ShapeCase{"Verbose", {"-v", "ls"}, 0, "", "Saving xml data to "},
                    ShapeCase{"Quiet", {"-q", "mkdir", "-p", "/FOLDER/QuietCase"}, 0, "^$", "^$"},
                    ShapeCase{"Confirms", {"mkdir", "-p", "/FOLDER/LoudCase"}, 0, "^made /FOLDER/LoudCase\n$", "^$"},
                    ShapeCase{"CatOfAFolder", {"cat", "/FOLDER"}, 64, "^$", "cannot be written to standard output"},
                    ShapeCase{"CatWithJson", {"--json", "cat", "/FOLDER/x"}, 64, "\"exitStatus\": 64", "^$"},
                    ShapeCase{"PutOfStandardInputWithoutName", {"put", "-", "/FOLDER"}, 64, "^$", "--name NAME"},
                    ShapeCase{"NameWithoutStandardInput",
                              {"put", "/etc/hostname", "/FOLDER", "--name", "x"},
                              64,
                              "^$",
                              "--name names standard input"},
                    ShapeCase{"MkdirWithoutParents", {"mkdir", "/FOLDER/NoSuchParent/child"}, 9, "^$", "\\S"}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

TEST_F(CliConventions, StandardInputAndOutputStandForLocalFiles)
{
    const std::string folder = testFolder();
    const std::string bytes = randomBytes(3 * 1024 * 1024 + 17, 7); // more than one piece, NULs included
    EXPECT_EQ(ok({"put", "-", folder, "--name", "piped.bin"}, bytes), "uploaded - to " + folder + "/piped.bin\n");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"piped.bin"});

    CliRun cat = cli({"cat", folder + "/piped.bin"});
    EXPECT_EQ(cat.exitStatus, 0) << cat.err;
    EXPECT_TRUE(cat.out == bytes) << "cat gave " << cat.out.size() << " bytes of " << bytes.size();
    CliRun get = cli({"get", folder + "/piped.bin", "-"});
    EXPECT_EQ(get.exitStatus, 0) << get.err;
    EXPECT_TRUE(get.out == bytes) << "get - gave " << get.out.size() << " bytes";
    // "-" is no file of the folder the command ran in.
    EXPECT_FALSE(fs::exists(fs::current_path() / "-"));

    // An empty standard input is an empty file.
    ok({"put", "-", folder, "--name", "empty.txt"});
    CliRun empty = cli({"cat", folder + "/empty.txt"});
    EXPECT_EQ(empty.exitStatus, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
}

TEST_F(CliConventions, MkdirWithParentsMakesWhatIsMissingAndAcceptsWhatExists)
{
    const std::string folder = testFolder();
    json made = okJson({"mkdir", "-p", folder + "/a/b/c"});
    EXPECT_EQ(made["made"], (json{folder + "/a", folder + "/a/b", folder + "/a/b/c"}));
    EXPECT_EQ(namesIn(folder + "/a/b"), std::vector<std::string>{"c"});

    json again = okJson({"mkdir", "-p", folder + "/a/b"});
    EXPECT_EQ(again["made"], json::array());
    EXPECT_EQ(okJson({"mkdir", "-p", folder + "/a/d"})["made"], (json{folder + "/a/d"}));

    // Without -p an existing folder is still a failure; through a file nothing is made.
    EXPECT_NE(cli({"mkdir", folder + "/a"}).exitStatus, 0);
    ok({"put", "-", folder, "--name", "plain.txt"}, "x");
    CliRun throughFile = cli({"mkdir", "-p", folder + "/plain.txt/sub"});
    EXPECT_EQ(throughFile.exitStatus, 5) << throughFile.err;
    EXPECT_NE(throughFile.err.find("is a file"), std::string::npos) << throughFile.err;
}

TEST_F(CliConventions, AFolderIsDeletedOnlyWhenTheQuestionIsAnsweredYes)
{
    const std::string folder = testFolder();
    ok({"mkdir", "-p", folder + "/tree/inner"});
    ok({"put", "-", folder, "--name", "single.txt"}, "1");

    // No terminal here: the question keeps the folder, and says how to delete it.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"rm", folder + "/tree"}, std::vector<std::string>{"--no", "rm", folder + "/tree"}}) {
        CliRun refused = cli(arguments);
        EXPECT_EQ(refused.exitStatus, 4) << refused.err;
        EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(namesIn(folder).size(), 2u);

    // A single file is not asked about; a folder goes with --yes.
    ok({"rm", folder + "/single.txt"});
    CliRun yes = cli({"-q", "--yes", "rm", folder + "/tree"});
    EXPECT_EQ(yes.exitStatus, 0) << yes.err;
    EXPECT_EQ(yes.out + yes.err, "") << "-q: the answered question leaves no line either";
    EXPECT_TRUE(namesIn(folder).empty());
}

bool isIsoUtc(const json& value)
{
    return value.is_string() &&
           std::regex_match(value.get<std::string>(), std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"));
}

TEST_F(CliConventions, JsonDocumentsCarryTheirVersionAndTypedValues)
{
    const std::string folder = testFolder();
    ok({"put", "-", folder, "--name", "typed.txt"}, "twelve bytes");

    std::vector<json> documents;
    json login = okJson({"login"});
    EXPECT_TRUE(login["usedSpace"].is_number_integer()) << login.dump();
    EXPECT_TRUE(login["quota"].is_number_integer()) << login.dump();
    documents.push_back(login);

    json listing = okJson({"ls", folder});
    ASSERT_EQ(listing["items"].size(), 1u) << listing.dump();
    const json& item = listing["items"][0];
    EXPECT_EQ(item["size"], 12);
    EXPECT_TRUE(item["kindCode"].is_number_integer());
    for (const char* flag : {"canEdit", "editPermission", "readOnly"})
        EXPECT_TRUE(item[flag].is_boolean()) << flag << ": " << item.dump();
    EXPECT_TRUE(isIsoUtc(item["modified"])) << item.dump();
    EXPECT_TRUE(item["modifiedText"].get<std::string>().ends_with(" GMT")) << item.dump();
    documents.push_back(listing);

    json link = okJson({"share", folder + "/typed.txt", "--days", "3"});
    EXPECT_TRUE(isIsoUtc(link["validUntil"])) << link.dump();
    EXPECT_TRUE(link["validUntilText"].is_string());
    EXPECT_TRUE(link["days"].is_number_integer());
    documents.push_back(link);

    documents.push_back(okJson({"mkdir", "-p", folder + "/made"}));
    EXPECT_TRUE(documents.back()["made"].is_array());
    documents.push_back(okJson({"get", folder + "/typed.txt", local_.str()}));
    documents.push_back(okJson({"rm", folder + "/typed.txt"}));
    documents.push_back(okJson({"config"}));
    CliRun usage = cli({"--json", "frobnicate"});
    documents.push_back(json::parse(usage.out, nullptr, false));
    CliRun failed = cli({"--json", "get", "/FOLDER/no-such-file.txt"});
    documents.push_back(json::parse(failed.out, nullptr, false));

    for (const json& document : documents) {
        ASSERT_TRUE(document.is_object()) << document.dump();
        EXPECT_EQ(document["version"], 1) << document.dump();
        EXPECT_TRUE(document["ok"].is_boolean()) << document.dump();
        EXPECT_TRUE(document["exitStatus"].is_number_integer()) << document.dump();
    }
    EXPECT_EQ(documents[documents.size() - 2]["exitStatus"], 64);
    EXPECT_EQ(documents.back()["result"], 9);
}

TEST_F(CliConventions, TheEnvironmentsProxyCarriesRequestsUnlessNoProxyOrTheConfigurationSaysOtherwise)
{
    TinyProxy proxy("relay", "relay-secret-9");
    ASSERT_TRUE(proxy.ok());
    const std::string proxyUrl = "http://relay:relay-secret-9@127.0.0.1:" + std::to_string(proxy.port());
    auto requestsSeen = [&] {
        const std::string log = proxy.log();
        std::size_t count = 0;
        for (std::size_t at = 0; (at = log.find("Request (file descriptor", at)) != std::string::npos; ++at)
            ++count;
        return count;
    };

    for (const char* variable : {"http_proxy", "HTTP_PROXY"}) {
        const std::size_t before = requestsSeen();
        CliRun carried = cli({"ls", "/FOLDER"}, {{variable, proxyUrl}});
        EXPECT_EQ(carried.exitStatus, 0) << variable << ": " << carried.err;
        EXPECT_GT(requestsSeen(), before) << variable << "\n" << proxy.log();
    }

    // no_proxy names the server: straight there, the proxy sees nothing.
    for (const char* noProxy : {"127.0.0.1", "localhost,127.0.0.1:1", "*"}) {
        const std::size_t before = requestsSeen();
        CliRun direct = cli({"ls", "/FOLDER"}, {{"http_proxy", proxyUrl}, {"no_proxy", noProxy}});
        EXPECT_EQ(direct.exitStatus, 0) << noProxy << ": " << direct.err;
        EXPECT_EQ(requestsSeen(), before) << noProxy;
    }

    // A proxy of the environment that cannot be reached fails the run: it was taken.
    EXPECT_EQ(cli({"ls", "/FOLDER"}, {{"http_proxy", "http://127.0.0.1:9"}}).exitStatus, 13);
    // The configured proxy wins over the environment's.
    const std::size_t before = requestsSeen();
    CliRun configured = cli({"--proxy", "127.0.0.1:" + std::to_string(proxy.port()), "--proxy-user", "relay", "ls"},
                            {{"http_proxy", "http://127.0.0.1:9"}, {"STOWRA_PROXY_PASSWORD", "relay-secret-9"}});
    EXPECT_EQ(configured.exitStatus, 0) << configured.err;
    EXPECT_GT(requestsSeen(), before);
}

} // namespace
} // namespace stowra::test
