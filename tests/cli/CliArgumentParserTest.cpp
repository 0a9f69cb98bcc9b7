#include "tests/support/CaseName.h"
#include "cli/CliArgumentParser.h"
#include "cli/CliCommandTable.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace stowra {
namespace {

CliOptions parsed(const std::vector<std::string>& arguments)
{
    auto result = CliArgumentParser::parse(arguments);
    EXPECT_TRUE(result.options.has_value()) << result.error;
    return result.options.value_or(CliOptions{});
}

TEST(CliArgumentParser, GlobalOptionsBeforeAndAfterTheCommand)
{
    auto options = parsed({"--home", "/tmp/h", "--server", "127.0.0.1:8080", "ls", "/FOLDER/Docs", "--json",
                           "--login-server=[::1]:9090", "--http", "--company", "ACME", "--user", "alice", "--yes"});
    EXPECT_EQ(options.home, "/tmp/h");
    EXPECT_EQ(options.server, (HostPort{"127.0.0.1", 8080}));
    EXPECT_EQ(options.loginServer, (HostPort{"::1", 9090}));
    EXPECT_EQ(options.useHttps, false);
    EXPECT_EQ(options.company, "ACME");
    EXPECT_EQ(options.user, "alice");
    EXPECT_TRUE(options.json);
    EXPECT_EQ(options.answer, true);
    EXPECT_EQ(options.command, "ls");
    EXPECT_EQ(options.arguments, std::vector<std::string>{"/FOLDER/Docs"});
}

TEST(CliArgumentParser, TheCaFileIsKeptAsAnAbsolutePathSinceConfigStoresIt)
{
    EXPECT_EQ(parsed({"--ca-file", "certs/../company.pem", "login"}).caFile,
              (std::filesystem::current_path() / "company.pem").string());
    EXPECT_EQ(parsed({"--ca-file", "/etc/company.pem", "login"}).caFile, "/etc/company.pem");
}

TEST(CliArgumentParser, CommandOptionsAndDoubleDash)
{
    auto share = parsed({"share", "/FOLDER/a.txt", "--days", "7", "--count=2"});
    EXPECT_EQ(share.days, 7);
    EXPECT_EQ(share.count, 2);

    auto search = parsed({"search", "/SHAREFOLDER/Team", "plan", "--author"});
    EXPECT_TRUE(search.byAuthor);
    EXPECT_EQ(search.arguments, (std::vector<std::string>{"/SHAREFOLDER/Team", "plan"}));

    // After "--" a word that looks like an option is a local file name.
    auto put = parsed({"put", "--", "--odd-name", "/FOLDER"});
    EXPECT_EQ(put.arguments, (std::vector<std::string>{"--odd-name", "/FOLDER"}));

    EXPECT_TRUE(parsed({"device-id", "--new"}).newDeviceId);
    EXPECT_TRUE(parsed({"--help"}).help);
    EXPECT_TRUE(parsed({"-h"}).help);
    EXPECT_TRUE(parsed({"mkdir", "-p", "/FOLDER/a/b"}).parents);
    EXPECT_TRUE(parsed({"-q", "ls"}).quiet);
    EXPECT_TRUE(parsed({"ls", "-v"}).verbose);
    auto fromInput = parsed({"put", "-", "/FOLDER", "--name", "notes.txt"});
    EXPECT_EQ(fromInput.name, "notes.txt");
    EXPECT_EQ(fromInput.arguments, (std::vector<std::string>{"-", "/FOLDER"}));
    EXPECT_EQ(parsed({"help", "ls"}).arguments, std::vector<std::string>{"ls"});
}

struct UsageErrorCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* messagePart;
};

class CliArgumentParserUsageError : public testing::TestWithParam<UsageErrorCase> {};

TEST_P(CliArgumentParserUsageError, IsRefusedWithAMessage)
{
    auto result = CliArgumentParser::parse(GetParam().arguments);
    EXPECT_FALSE(result.options.has_value());
    EXPECT_NE(result.error.find(GetParam().messagePart), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliArgumentParserUsageError,
    testing::Values(
        UsageErrorCase{"NoCommand", {"--json"}, "no command"},
        UsageErrorCase{"UnknownCommand", {"frobnicate"}, "unknown command"},
        UsageErrorCase{"UnknownOption", {"ls", "--colour"}, "unknown option --colour"},
        UsageErrorCase{"MissingValue", {"ls", "--server"}, "--server wants a value"},
        UsageErrorCase{"PortOutOfRange", {"--server", "host:70000", "ls"}, "HOST:PORT"},
        UsageErrorCase{"PortMissing", {"--server", "host", "ls"}, "HOST:PORT"},
        UsageErrorCase{"BareIpv6", {"--server", "::1:80", "ls"}, "HOST:PORT"},
        UsageErrorCase{"HttpAndHttps", {"--http", "--https", "ls"}, "exclude"},
        UsageErrorCase{"YesAndNo", {"--yes", "--no", "ls"}, "exclude"},
        UsageErrorCase{"PasswordOnCommandLine", {"--password", "secret", "login"}, "STOWRA_PASSWORD"},
        UsageErrorCase{"OptionOfAnotherCommand", {"ls", "--days", "3"}, "--days belongs to the share or print command"},
        UsageErrorCase{"ZeroDays", {"share", "/FOLDER/a", "--days", "0"}, "positive"},
        UsageErrorCase{"TooFewArguments", {"put", "/tmp/a"}, "wrong number"},
        UsageErrorCase{"TooManyArguments", {"ls", "/FOLDER", "/SHAREFOLDER"}, "wrong number"},
        UsageErrorCase{"FlagWithValue", {"--json=1", "ls"}, "takes no value"},
        UsageErrorCase{"EmptyArgument", {"rm", ""}, "empty"},
        UsageErrorCase{"QuietAndVerbose", {"-q", "-v", "ls"}, "exclude"},
        UsageErrorCase{"HelpOfAnUnknownCommand", {"help", "frobnicate"}, "unknown command"},
        UsageErrorCase{"ParentsOfAnotherCommand", {"rm", "-p", "/FOLDER/a"}, "-p belongs to the mkdir"}),
    test::CaseName());

TEST(CliCommandTable, UsageNamesEveryCommandAndEachCommandHasItsOwn)
{
    const std::string usage = CliCommandTable::usage();
    for (const auto& command : CliCommandTable::all()) {
        EXPECT_NE(usage.find("  " + std::string(command.name)), std::string::npos) << command.name;
        const auto own = CliCommandTable::usageOf(command.name);
        ASSERT_TRUE(own) << command.name;
        EXPECT_EQ(own->rfind("usage: stowra-cli [options] " + std::string(command.name), 0), 0u) << *own;
    }
    EXPECT_NE(CliCommandTable::usageOf("mkdir")->find("--parents"), std::string::npos);
    EXPECT_EQ(CliCommandTable::usageOf("ls")->find("options:"), std::string::npos);
    EXPECT_FALSE(CliCommandTable::usageOf("frobnicate"));
}

TEST(CliCommandTable, EveryCommandButHelpRunsThroughItsOwnEntry)
{
    // help is answered before a run; any other entry without a handler would be an unknown command.
    for (const auto& command : CliCommandTable::all())
        EXPECT_EQ(command.run != nullptr, command.name != "help") << command.name;
}

} // namespace
} // namespace stowra
