// End-to-end runs of the built stowra-cli against stowra-devserver on loopback.
#include "CloudService/records/ResultCode.h"
#include "tests/support/CaseName.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/RunningCli.h"
#include "tests/cli/TinyProxy.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace stowra::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Account that SetUpTestSuite and the TLS test add to their servers and that cli() signs in with
// by default. LoginPrintsTheAccount spells out carol@acme in its expected text, so a change here
// has to be made there too.
constexpr const char* kCompany = "acme";
constexpr const char* kUser = "carol";
constexpr const char* kPassword = "carol-pass-1";

// Makes the missing parent folders first, since opening a stream doesn't create them. An existing
// file is replaced, which the tests use to give one path new content.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // stowra-cli started next sees the whole file. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The same size and seed give the same bytes on each run, so a failure can be repeated. Tests that
// need different content of equal size pass different seeds.
std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    // Takes the low eight bits of each number drawn, so zero bytes and line ends occur in the
    // content as well.
    for (auto& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// Relative path -> content ("/" for a folder) of everything below root.
std::map<std::string, std::string> treeOf(const fs::path& root)
{
    // Two trees compare equal when they have the same relative paths with the same contents. A
    // leftover or missing entry shows up as a difference, just as changed bytes do.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        tree[relative] = entry.is_directory() ? "/" : test::fileText(entry.path());
    }
    return tree;
}

TEST(CliUsage, UsageErrorsExit64BeforeAnythingIsSent)
{
    TempDir home_("stowra-cli-home");
    // An unknown command, an unknown option, one argument too many and a number that isn't one. No
    // server is named in these runs.
    const std::vector<std::vector<std::string>> cases = {{"frobnicate"},
                                                         {"--password", "secret", "login"},
                                                         {"ls", "/FOLDER", "/SHAREFOLDER"},
                                                         {"share", "/FOLDER/a", "--days", "x"}};
    for (const auto& arguments : cases) {
        CliRun run = CliProcess::run(arguments, {{"STOWRA_HOME", home_.str()}});
        EXPECT_EQ(run.exitStatus, 64) << testing::PrintToString(arguments);
        EXPECT_NE(run.err.find("stowra-cli: "), std::string::npos);
    }
    CliRun asJson = CliProcess::run({"--json", "ls", "a", "b"}, {{"STOWRA_HOME", home_.str()}});
    // Passing false as the third argument makes the parser return a discarded value on bad input
    // instead of throwing. That has to be asserted before the fields are read, because indexing a
    // discarded value by name throws.
    json document = json::parse(asJson.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << asJson.out;
    EXPECT_EQ(document["exitStatus"], 64);
    EXPECT_EQ(document["ok"], false);

    CliRun help = CliProcess::run({"--help"}, {});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("device-id [--new]"), std::string::npos);

    // No password anywhere and no terminal to ask on: refused, not hung.
    CliRun noPassword = CliProcess::run({"--server", "127.0.0.1:9", "--company", kCompany, "--user", kUser, "login"},
                                        {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", ""}});
    // The empty STOWRA_PASSWORD counts as no password here, and the message has to name the
    // variable so that a user of a script knows what to set.
    EXPECT_EQ(noPassword.exitStatus, 64);
    EXPECT_NE(noPassword.err.find("STOWRA_PASSWORD"), std::string::npos) << noPassword.err;
}

// GoogleTest builds a new fixture object for each test, so home_ and local_ belong to one test,
// while the static server_ lives for the whole suite. What a test does to accounts, folders or
// faults on the server therefore stays visible to the tests after it unless the test undoes it.
class CliEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Starting the server once per suite spares each test the start. The ASSERTs can stand
        // here because the function returns void, and the order matters: the user is added to a
        // company that must exist by then.
        server_ = new DevServer();
        ASSERT_TRUE(server_->ok()) << server_->startError();
        ASSERT_TRUE(server_->addCompany(kCompany));
        ASSERT_TRUE(server_->addUser(kCompany, kUser, kPassword, "Carol Example"));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        // The pointer is cleared because the suite derived from this fixture runs the same set-up
        // and tear-down again on the same static member.
        server_ = nullptr;
    }

    DevServer& server() { return *server_; }

    // One run against the suite's server with this test's own application folder.
    CliRun cli(std::vector<std::string> arguments, const std::string& password = kPassword,
               const std::string& user = kUser, const std::string& company = kCompany, int interruptAfterMs = -1)
    {
        // The connection options come first and the test's arguments after them, so a test can put
        // run options such as --json or --yes in front of its command and they still land before
        // it.
        std::vector<std::string> full{
            "--server", "127.0.0.1:" + std::to_string(server_->port()), "--http", "--company", company, "--user", user};
        full.insert(full.end(), arguments.begin(), arguments.end());
        // Messages are compared as English text, hence LANG is C and LANGUAGE is empty.
        // STOWRA_NEW_PASSWORD is emptied too, so a test that changes a password calls
        // CliProcess::run itself.
        return CliProcess::run(full,
                               {{"STOWRA_HOME", home_.str()},
                                {"STOWRA_PASSWORD", password},
                                {"STOWRA_NEW_PASSWORD", ""},
                                {"LANG", "C"},
                                {"LANGUAGE", ""}},
                               {}, interruptAfterMs);
    }

    // A run that must succeed; its standard output.
    std::string ok(std::vector<std::string> arguments)
    {
        CliRun run = cli(arguments);
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure
        // the test goes on with whatever output there was, and the message shows the arguments and
        // the standard error.
        EXPECT_EQ(run.exitStatus, 0) << "stowra-cli " << testing::PrintToString(arguments) << "\n" << run.err;
        return run.out;
    }

    // Puts --json in front of the command and returns the parsed output. Output that can't be
    // parsed comes back as a discarded value, which the caller has to check before indexing if it
    // wants a readable failure.
    json okJson(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "--json");
        CliRun run = cli(arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return json::parse(run.out, nullptr, false);
    }

    // A remote folder of this test alone: /FOLDER/<test name>.
    std::string testFolder()
    {
        // The tests of a suite share one server, and the test's name keeps their remote files
        // apart. Call this once per test and keep the result: mkdir on a folder that exists fails,
        // as JsonListingParsesBack shows.
        const std::string folder = std::string("/FOLDER/") +
                                   testing::UnitTest::GetInstance()->current_test_info()->name();
        ok({"mkdir", folder});
        return folder;
    }

    // Keeps the order in which ls lists the items. Callers compare the result with an exact
    // vector, so they check the sorting as well as the names.
    std::vector<std::string> namesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        json listing = okJson({"ls", folder});
        // A document without items gives an empty vector, because indexing adds a null and looping
        // over null does nothing. The failed exit status has been reported by okJson by then.
        for (const auto& item : listing["items"])
            names.push_back(item["name"].get<std::string>());
        return names;
    }

    TempDir home_{"stowra-cli-home"};
    TempDir local_{"stowra-cli-local"};
    static DevServer* server_;
};

// Null outside the time between SetUpTestSuite and TearDownTestSuite, so server() and cli() may be
// used from test bodies but not from static initialisers.
DevServer* CliEndToEnd::server_ = nullptr;

// Signs in twice, since the account is printed in two forms: as lines for a person and as fields
// of one JSON document.
TEST_F(CliEndToEnd, LoginPrintsTheAccount)
{
    const std::string out = ok({"login"});
    EXPECT_NE(out.find("signed in as Carol Example (carol@acme)"), std::string::npos) << out;
    EXPECT_NE(out.find("storage used"), std::string::npos) << out;

    json account = okJson({"login"});
    EXPECT_EQ(account["fullName"], "Carol Example");
    EXPECT_EQ(account["ok"], true);
}

// The text of the stored password element of the configuration file.
std::string storedPasswordElement(const fs::path& home)
{
    // Searches the whole application folder, so the test doesn't depend on where below it the file
    // lies. The first ConfigInfo.xml met decides the result.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file() || entry.path().filename() != "ConfigInfo.xml")
            continue;
        const std::string text = test::fileText(entry.path());
        auto begin = text.find("<userPass");
        auto end = text.find("</userPass>", begin);
        auto selfClosed = text.find("/>", begin);
        if (begin == std::string::npos)
            return "no userPass element";
        // The element may be written as a pair of tags or as one closed tag, and the "/>" found
        // may belong to a later element, so the nearer end wins. In <userPass>x</userPass><a/> the
        // end tag is at 11 and "/>" at 24, which leads to the last return with <userPass>x.
        if (selfClosed != std::string::npos && (end == std::string::npos || selfClosed < end))
            return text.substr(begin, selfClosed - begin);
        return text.substr(begin, end - begin);
    }
    return "no configuration file";
}

TEST_F(CliEndToEnd, RunOptionsDoNotStickButConfigStoresThem)
{
    // Succeeds with the server given as an option. The next run uses the same application folder
    // without that option, which shows that a login doesn't save its options.
    ok({"login"});
    // Without the options the stored configuration has no server: a usage error, nothing sent.
    CliRun bare = CliProcess::run({"login"}, {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", kPassword}});
    EXPECT_EQ(bare.exitStatus, 64) << bare.err;
    EXPECT_NE(bare.err.find("no storage server configured"), std::string::npos) << bare.err;

    ok({"config"});
    // Read after config has written the file and before the next login. A difference found
    // afterwards can then come only from that login, which is given its password through
    // STOWRA_PASSWORD.
    const std::string before = storedPasswordElement(home_.path());
    CliRun stored = CliProcess::run({"login"}, {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", kPassword}});
    EXPECT_EQ(stored.exitStatus, 0) << stored.err;
    // The password given for a run never stays in the configuration file, not even encrypted.
    EXPECT_EQ(storedPasswordElement(home_.path()), before);
    EXPECT_NE(before.find("userPass"), std::string::npos) << before;
}

// One row of the table of failing commands: what to run and the exit status it must end with.
struct ExitCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    // Rows that leave this out sign in with the right password, so their failure comes from the
    // command itself. WrongPassword is the row that sets it.
    const char* password = kPassword;
};

// GoogleTest finds this by argument lookup and prints the row's name in its messages; without it
// the struct would be shown as raw bytes.
void PrintTo(const ExitCase& exitCase, std::ostream* os) { *os << exitCase.name; }

// Inherits the server set-up and cli() and adds the table row as parameter. GoogleTest treats it
// as a suite of its own, so the static set-up runs again and its tests get a separate server.
class CliEndToEndExit : public CliEndToEnd, public testing::WithParamInterface<ExitCase> {};

TEST_P(CliEndToEndExit, EndsWithTheResultCode)
{
    // Company and user stay at their defaults. Only the arguments and the password vary from row
    // to row.
    CliRun run = cli(GetParam().arguments, GetParam().password);
    EXPECT_EQ(run.exitStatus, GetParam().exitStatus) << run.out << run.err;
    EXPECT_FALSE(run.err.empty()) << "a failure says why on standard error";
}

// Rows with a ResultCode expect the result of the operation as exit status. Rows with 64 hold
// arguments that are refused as a usage error: a path outside the storage areas and a folder name
// with a colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliEndToEndExit,
    testing::Values(ExitCase{"WrongPassword", {"ls"}, ResultCode::UnrecognisedError, "not-the-password"},
                    ExitCase{"UnknownFile", {"get", "/FOLDER/no-such-file.txt"}, ResultCode::NotFound},
                    ExitCase{"UnknownFolderListed", {"ls", "/FOLDER/no-such-folder"}, ResultCode::NotFound},
                    ExitCase{"UnknownFolderParent", {"rm", "/FOLDER/no-such-folder/a.txt"}, ResultCode::NotFound},
                    ExitCase{"NotAStoragePath", {"rm", "/etc/passwd"}, 64},
                    ExitCase{"BadFolderName", {"mkdir", "/FOLDER/a:b"}, 64},
                    ExitCase{"MissingLocalFile", {"put", "/no/such/local/file", "/FOLDER"}, ResultCode::Failure}),
    CaseName());

TEST_F(CliEndToEnd, RefusedDeviceEndsWith16AndTheDeviceCanBeAdmitted)
{
    // The company is added with a second argument of true, and dave's first login is refused until
    // addDevice has registered his identifier. It is a company apart, so the other tests' logins
    // to acme aren't affected.
    ASSERT_TRUE(server().addCompany("guarded", true));
    ASSERT_TRUE(server().addUser("guarded", "dave", "dave-pass", "Dave"));
    CliRun refused = cli({"login"}, "dave-pass", "dave", "guarded");
    EXPECT_EQ(refused.exitStatus, 16) << refused.err;
    EXPECT_NE(refused.err.find("device-id --new"), std::string::npos) << refused.err;

    // device-id needs no sign-in: the refused computer makes its identifier, the admin admits it.
    const std::string made = ok({"device-id", "--new"});
    const std::string identifier = made.substr(0, made.find('\n'));
    // Stops here if the first line isn't an identifier of the expected length, because the steps
    // below would register a wrong text with the server.
    ASSERT_EQ(identifier.size(), 36u) << made;
    EXPECT_EQ(identifier.rfind("dc09", 0), 0u);
    // Without --new the command shows the stored identifier and makes no other. If it changed
    // here, the one admitted on the next line would no longer be the one that login sends.
    EXPECT_EQ(ok({"device-id"}), identifier + "\n");
    ASSERT_TRUE(server().addDevice("guarded", "dave", identifier));
    // The identifier was made by a run under acme and carol, yet it admits dave. It belongs to the
    // application folder, which these runs share, and not to the account.
    CliRun admitted = cli({"login"}, "dave-pass", "dave", "guarded");
    EXPECT_EQ(admitted.exitStatus, 0) << admitted.err;
}

// Four runs at once on one application folder, each storing another field: every one is kept.
TEST_F(CliEndToEnd, RunsSharingTheFolderKeepEachOthersStoredValues)
{
    const std::string address = "127.0.0.1:" + std::to_string(server().port());
    const std::map<std::string, std::string> environment{{"STOWRA_HOME", home_.str()}, {"LANG", "C"}};
    // Each run stores a different value into the one configuration. A run that wrote back a copy
    // read before another had finished would lose that other's value. The first row must stay
    // first, since its output is read by index below.
    const std::vector<std::vector<std::string>> runs = {
        {"device-id", "--new"},
        {"--server", address, "--http", "config"},
        {"--company", kCompany, "config"},
        {"--user", kUser, "config"},
    };
    // Sized before the threads start, so each thread assigns its own element and the vector never
    // moves. The lambda takes i by value because the loop changes it while the threads run.
    std::vector<CliRun> results(runs.size());
    std::vector<std::thread> started;
    for (std::size_t i = 0; i < runs.size(); ++i)
        started.emplace_back([&, i] { results[i] = CliProcess::run(runs[i], environment); });
    // All threads are joined before a result is read, and before an ASSERT could leave the
    // function. A std::thread destroyed while joinable ends the whole program.
    for (std::thread& run : started)
        run.join();
    for (std::size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(results[i].exitStatus, 0) << testing::PrintToString(runs[i]) << "\n" << results[i].err;

    const std::string identifier = results[0].out.substr(0, results[0].out.find('\n'));
    CliRun shown = CliProcess::run({"--json", "device-id"}, environment);
    EXPECT_EQ(json::parse(shown.out, nullptr, false)["deviceId"], identifier) << shown.out;
    // Server, scheme, company and user all came from the file.
    CliRun login = CliProcess::run({"login"}, {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", kPassword}});
    // This login has no options at all, so it can succeed only if the values stored by the three
    // config runs are all still there.
    EXPECT_EQ(login.exitStatus, 0) << login.err;
}

// A configuration that cannot be written (a file stands where its folder should be; a full disk
// fails the same way) is a failure with its cause, never "stored".
TEST_F(CliEndToEnd, AStoreThatCannotBeWrittenFailsWithItsCause)
{
    // A regular file takes the name under which a folder is needed, so creating anything below it
    // fails with the system error "Not a directory". The expected message quotes that text, which
    // is why these runs set LANG to C.
    fs::create_directories(home_.path() / "tmp");
    std::ofstream(home_.path() / "tmp" / "do_not_delete_config") << "not a folder";
    const std::vector<std::vector<std::string>> stores = {{"--company", "other", "config"}, {"device-id", "--new"}};
    for (const auto& arguments : stores) {
        CliRun run = CliProcess::run(arguments, {{"STOWRA_HOME", home_.str()}, {"LANG", "C"}});
        EXPECT_NE(run.exitStatus, 0) << testing::PrintToString(arguments) << run.out;
        EXPECT_NE(run.err.find("could not be stored: Not a directory"), std::string::npos) << run.err;
        // Looks at standard output alone, because the failure text on standard error itself
        // contains the word "stored".
        EXPECT_EQ(run.out.find("stored"), std::string::npos) << run.out;
    }
}

TEST_F(CliEndToEnd, JsonListingParsesBack)
{
    const std::string folder = testFolder();
    // The content is twelve characters long, six for the first word, one space and five for the
    // second, and the listing below has to report that size.
    writeFile(local_.path() / "report.txt", "twelve bytes");
    ok({"put", (local_.path() / "report.txt").string(), folder});
    ok({"mkdir", folder + "/Sub"});

    json listing = okJson({"ls", folder});
    ASSERT_FALSE(listing.is_discarded());
    EXPECT_EQ(listing["command"], "ls");
    // In the JSON document result and exitStatus are different fields: success is result 1 with
    // exit status 0, while the failed get below has 9 in both.
    EXPECT_EQ(listing["result"], 1);
    EXPECT_EQ(listing["exitStatus"], 0);
    ASSERT_EQ(listing["items"].size(), 2u) << listing.dump();
    // Folders first.
    EXPECT_EQ(listing["items"][0]["name"], "Sub");
    EXPECT_EQ(listing["items"][0]["kind"], "folder");
    EXPECT_EQ(listing["items"][1]["name"], "report.txt");
    EXPECT_EQ(listing["items"][1]["kind"], "file");
    EXPECT_EQ(listing["items"][1]["size"], 12);

    CliRun missing = cli({"--json", "get", folder + "/absent.txt"});
    json failure = json::parse(missing.out, nullptr, false);
    ASSERT_FALSE(failure.is_discarded()) << missing.out;
    EXPECT_EQ(failure["result"], 9);
    EXPECT_EQ(failure["exitStatus"], 9);
    EXPECT_TRUE(failure["message"].is_string());

    // A failure that the operation explained by an alert carries that text as its message.
    ok({"mkdir", folder + "/Taken"});
    // The same mkdir as the line before, so the name is now taken and the run ends with 5.
    CliRun taken = cli({"--json", "mkdir", folder + "/Taken"});
    json exists = json::parse(taken.out, nullptr, false);
    ASSERT_FALSE(exists.is_discarded()) << taken.out;
    EXPECT_EQ(exists["exitStatus"], 5);
    ASSERT_EQ(exists["alerts"].size(), 1u) << exists.dump();
    EXPECT_EQ(exists["message"], exists["alerts"][0]);
}

TEST_F(CliEndToEnd, FolderTreePutAndGotBackIdentical)
{
    const std::string folder = testFolder();
    const fs::path tree = local_.path() / "out" / "Tree";
    writeFile(tree / "a.txt", "alpha\n");
    writeFile(tree / "empty.bin", "");
    // Larger than one 1 MiB piece, so the transfer is chunked both ways.
    writeFile(tree / "deep" / "er" / "big.bin", randomBytes(2'500'000, 7));
    // Spaces, an ampersand and a letter outside ASCII have to survive the request path, the
    // listing and the local file name alike.
    writeFile(tree / "deep" / "name with spaces & ü.txt", "unicode name\n");
    // An empty folder has no file that would bring it along. It appears in treeOf with the value
    // "/", so the comparison fails if put or get drops it.
    fs::create_directories(tree / "empty-folder");

    // At 1 MiB a piece, the 2,500,000 bytes of big.bin make two full pieces of 1,048,576 and a
    // last one of 402,848, so a short final piece is covered too. The empty file covers a transfer
    // without any content.
    ok({"put", tree.string(), folder});
    const fs::path back = local_.path() / "back";
    // The target folder exists before the get, so the tree arrives inside it as back/Tree. Where
    // the target doesn't exist, as in TransfersThatLeftItemsOutExitNonZeroAndListThem, the content
    // goes directly into it.
    fs::create_directories(back);
    ok({"get", folder + "/Tree", back.string()});
    EXPECT_EQ(treeOf(back / "Tree"), treeOf(tree));

    // A second get into the same place meets the existing local folder: nothing is overwritten.
    CliRun again = cli({"get", folder + "/Tree", back.string()});
    EXPECT_EQ(again.exitStatus, 5) << again.err;
    EXPECT_EQ(treeOf(back / "Tree"), treeOf(tree));
}

TEST_F(CliEndToEnd, OverwriteQuestionAnsweredNoKeepsBothFiles)
{
    const std::string folder = testFolder();
    ok({"mkdir", folder + "/src"});
    ok({"mkdir", folder + "/dst"});
    // Both files have the same name, so moving one into the other's folder raises the question,
    // and different texts, so the content tells which of them is left.
    writeFile(local_.path() / "one" / "a.txt", "source version");
    writeFile(local_.path() / "two" / "a.txt", "destination version");
    ok({"put", (local_.path() / "one" / "a.txt").string(), folder + "/src"});
    ok({"put", (local_.path() / "two" / "a.txt").string(), folder + "/dst"});

    // A declined move must leave both sides alone: the source is still listed, and the destination
    // is fetched to see that its text is unchanged.
    CliRun declined = cli({"--no", "mv", folder + "/src/a.txt", folder + "/dst"});
    EXPECT_EQ(declined.exitStatus, 5) << declined.err;
    EXPECT_EQ(namesIn(folder + "/src"), std::vector<std::string>{"a.txt"});
    ok({"get", folder + "/dst/a.txt", (local_.path() / "check.txt").string()});
    EXPECT_EQ(test::fileText(local_.path() / "check.txt"), "destination version");

    ok({"--yes", "mv", folder + "/src/a.txt", folder + "/dst"});
    EXPECT_TRUE(namesIn(folder + "/src").empty());
    // Needs --yes for a reason of its own: check.txt is still there from the earlier get, and
    // replacing a local file is a question as well.
    ok({"--yes", "get", folder + "/dst/a.txt", (local_.path() / "check.txt").string()});
    EXPECT_EQ(test::fileText(local_.path() / "check.txt"), "source version");
}

TEST_F(CliEndToEnd, AFileIsFetchedByItsKeyWhenItsFolderCannotBeListed)
{
    const std::string folder = testFolder();
    writeFile(local_.path() / "up" / "k.txt", "by its key");
    ok({"put", (local_.path() / "up" / "k.txt").string(), folder});
    ok({"mkdir", folder + "/Sub"});
    // Every listing of the folder fails from here on: the file is still found and fetched by its key.
    ASSERT_TRUE(server().addFault(R"({"pattern": "^)" + folder +
                                  R"($", "method": "GET", "kind": "status", )"
                                  R"("status": 500, "count": 100})"));
    // The fault's pattern is tied to the folder's own path by ^ and $, so requests for k.txt below
    // it still get through. Without the closing $ they would match as well and the get could not
    // succeed.
    ok({"get", folder + "/k.txt", (local_.path() / "k.txt").string()});
    EXPECT_EQ(test::fileText(local_.path() / "k.txt"), "by its key");
    // A folder, and a name that is no file, still need the listing.
    EXPECT_NE(cli({"get", folder + "/Sub", (local_.path() / "sub").string()}).exitStatus, 0);
    EXPECT_NE(cli({"get", folder + "/absent.txt"}).exitStatus, 0);
    // With the faults gone the same get ends with 9. While the listing failed, the run could only
    // say that it failed, as absence is known once the folder can be read.
    server().clearFaults();
    EXPECT_EQ(cli({"get", folder + "/absent.txt"}).exitStatus, 9);
}

// Bytes the server sent in its 206 answers for paths that end in suffix, read from its access log
// from `from` on.
std::int64_t rangedBytesSent(const std::string& log, std::size_t from, const std::string& suffix)
{
    // The caller passes the log's length from before the run as the starting point, so earlier
    // transfers aren't counted. It must not exceed the length of the log, or substr throws.
    std::istringstream lines(log.substr(from));
    std::int64_t sent = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string time, address, method, logged, status;
        std::int64_t bytes = 0;
        // A line counts when it has time, address, method, path, status and a number in that
        // order. A line of another shape makes the extraction fail and is passed over.
        if (fields >> time >> address >> method >> logged >> status >> bytes && method == "GET" &&
            logged.ends_with(suffix) && status == "206")
            sent += bytes;
    }
    return sent;
}

TEST_F(CliEndToEnd, ACutDownloadResumesFromItsPartialFileUnlessTheFileChanged)
{
    // The file is exactly three pieces long, 3,145,728 bytes, so it can be broken off after the
    // first piece with more still to come.
    constexpr std::int64_t kPiece = 1048576;
    constexpr std::int64_t kSize = 3 * kPiece;
    // Headers of the few answers a run reads besides the content.
    constexpr std::int64_t kHeaderAllowance = 8192;
    const std::string folder = testFolder();
    const std::string key = folder + "/big.bin";
    const fs::path upload = local_.path() / "up" / "big.bin";
    const fs::path target = local_.path() / "big.bin";
    const fs::path partial = local_.path() / ".big.bin.part";
    // Both rounds use the same remote and local paths. The second therefore uploads with --yes
    // over the first round's file and removes the target that the first round left behind.
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed on the server" : "unchanged");
        const std::string first = randomBytes(kSize, changed ? 3 : 1);
        writeFile(upload, first);
        ok({"--yes", "put", upload.string(), folder});
        fs::remove(target);

        // The lookup and the first piece pass; the second piece, and every try after it, is cut.
        for (int pass = 0; pass < 2; ++pass)
            ASSERT_TRUE(server().addFault(R"({"pattern": "big\\.bin$", "method": "GET", "kind": "delay", )"
                                          R"("delayMs": 0})"));
        // The cut comes after 300,000 bytes, well inside a piece of 1,048,576, so the second piece
        // can't be completed. The count of 100 keeps the fault in place for the retries; if it ran
        // out, the download could finish and leave nothing to resume.
        ASSERT_TRUE(server().addFault(R"({"pattern": "big\\.bin$", "method": "GET", "kind": "cut", )"
                                      R"("cutAfter": 300000, "count": 100})"));
        EXPECT_NE(cli({"get", key, target.string()}).exitStatus, 0);
        server().clearFaults();
        ASSERT_FALSE(fs::exists(target));
        ASSERT_TRUE(fs::exists(partial));
        // Measured now, because the next get removes the partial file when it completes. The value
        // says how much that get may leave out.
        const auto held = static_cast<std::int64_t>(fs::file_size(partial));
        ASSERT_GT(held, 0);

        // Same size, other bytes: only the version stamp tells the partial file is of the old content.
        const std::string expected = changed ? randomBytes(kSize, 4) : first;
        if (changed) {
            writeFile(upload, expected);
            ok({"--yes", "put", upload.string(), folder});
        }
        // Taken after the upload and just before the get, so that the bytes counted below are
        // those of the resuming run.
        const std::size_t logFrom = server().output().size();
        ok({"get", key, target.string()});
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both contents of 3
        // MiB on a mismatch.
        EXPECT_TRUE(test::fileText(target) == expected) << "the downloaded file differs from the server's";
        EXPECT_FALSE(fs::exists(partial));
        // The suffix is this test's folder and the file name. It fits the logged path whichever
        // storage area the path begins with, and doesn't fit a big.bin of another test.
        const std::int64_t sent = rangedBytesSent(server().output(), logFrom,
                                                  folder.substr(folder.rfind('/')) + "/big.bin");
        // A changed file has to be fetched whole, an unchanged one from where the partial file
        // ends. If held were 1,048,576, then 2,097,152 bytes would be due and sent would have to
        // be at least that and below 2,105,344.
        const std::int64_t fetched = changed ? kSize : kSize - held;
        EXPECT_GE(sent, fetched);
        EXPECT_LT(sent, fetched + kHeaderAllowance);
    }
}

TEST_F(CliEndToEnd, LocalFileIsReplacedOnlyWhenTheUserAgrees)
{
    const std::string folder = testFolder();
    writeFile(local_.path() / "up" / "n.txt", "server copy");
    ok({"put", (local_.path() / "up" / "n.txt").string(), folder});
    const fs::path target = local_.path() / "mine.txt";
    writeFile(target, "my own edits");

    // The exit status tells the script that nothing was written, and the local text is read back
    // to prove it.
    CliRun kept = cli({"--no", "get", folder + "/n.txt", target.string()});
    EXPECT_EQ(kept.exitStatus, 5);
    EXPECT_EQ(test::fileText(target), "my own edits");
    ok({"--yes", "get", folder + "/n.txt", target.string()});
    EXPECT_EQ(test::fileText(target), "server copy");

    // The same into a folder that holds a file of that name.
    const fs::path inFolder = local_.path() / "dir" / "n.txt";
    writeFile(inFolder, "mine too");
    // Here the target is the folder, and the file name comes from the remote path. The question
    // has to be asked about the resulting path, not just about the argument as typed.
    EXPECT_EQ(cli({"--no", "get", folder + "/n.txt", inFolder.parent_path().string()}).exitStatus, 5);
    EXPECT_EQ(test::fileText(inFolder), "mine too");
    ok({"--yes", "get", folder + "/n.txt", inFolder.parent_path().string()});
    EXPECT_EQ(test::fileText(inFolder), "server copy");
}

TEST_F(CliEndToEnd, RemoteFileIsReplacedOnlyWhenTheUserAgrees)
{
    const std::string folder = testFolder();
    writeFile(local_.path() / "first" / "r.txt", "first version");
    writeFile(local_.path() / "second" / "r.txt", "second version");
    writeFile(local_.path() / "second" / "new.txt", "new file");
    ok({"put", (local_.path() / "first" / "r.txt").string(), folder});

    // Declined: the existing file stays, the file without a conflict is still sent.
    CliRun declined = cli({"--no", "put", (local_.path() / "second" / "r.txt").string(),
                           (local_.path() / "second" / "new.txt").string(), folder});
    // Exit status 0, since one of the two files was sent. When the declined file is the only one,
    // as further down, the run ends with 5.
    EXPECT_EQ(declined.exitStatus, 0) << declined.err;
    // The output must not mention the declined file, or a reader would take it as sent.
    EXPECT_EQ(declined.out.find("r.txt"), std::string::npos) << declined.out;
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"new.txt", "r.txt"}));
    ok({"get", folder + "/r.txt", (local_.path() / "check.txt").string()});
    EXPECT_EQ(test::fileText(local_.path() / "check.txt"), "first version");
    // Declining the only file sends nothing and says so.
    EXPECT_EQ(cli({"--no", "put", (local_.path() / "second" / "r.txt").string(), folder}).exitStatus, 5);

    ok({"--yes", "put", (local_.path() / "second" / "r.txt").string(), folder});
    ok({"--yes", "get", folder + "/r.txt", (local_.path() / "check.txt").string()});
    EXPECT_EQ(test::fileText(local_.path() / "check.txt"), "second version");
}

TEST_F(CliEndToEnd, NewFilesAreEditableByOthersOnlyWhenTheUserSaidSo)
{
    ASSERT_TRUE(server().addShare(kCompany, "EditRights", {{kUser, true}}));
    const std::string own = testFolder();
    const std::string shared = "/SHAREFOLDER/EditRights";
    // One upload: where it goes, how the question is answered and the right the new file must end
    // up with. In the user's own folder no question is expected and the right stays off.
    struct Case {
        const char* answer; // "" for no question at all
        std::string folder;
        const char* name;
        bool editPermission;
    } cases[] = {
        {"", own, "mine.txt", false}, {"--yes", shared, "open.txt", true}, {"--no", shared, "closed.txt", false}};
    for (const auto& c : cases) {
        writeFile(local_.path() / c.name, c.name);
        std::vector<std::string> arguments{"put", (local_.path() / c.name).string(), c.folder};
        // An empty answer is left out altogether, because an empty string would still be passed to
        // the program as an argument. A real answer goes in front of the command.
        if (*c.answer)
            arguments.insert(arguments.begin(), c.answer);
        ok(arguments);
        json listing = okJson({"ls", c.folder});
        // Without this flag a file missing from the listing would pass unnoticed, since the check
        // inside the loop would never run. The shared folder holds two files by the last round,
        // hence the search by name.
        bool found = false;
        for (const auto& item : listing["items"]) {
            if (item["name"] != c.name)
                continue;
            found = true;
            EXPECT_EQ(item["editPermission"], c.editPermission) << c.name;
        }
        EXPECT_TRUE(found) << listing.dump();
    }
}

TEST_F(CliEndToEnd, TransfersThatLeftItemsOutExitNonZeroAndListThem)
{
    const std::string folder = testFolder();
    const fs::path tree = local_.path() / "out" / "Tree";
    writeFile(tree / "a.txt", "alpha");
    // Sits in a subfolder whose listing will fail, while a.txt lies beside that subfolder and must
    // arrive all the same.
    writeFile(tree / "Broken" / "b.txt", "beta");
    ok({"put", tree.string(), folder});

    // The listing of one subfolder fails: the rest arrives, the run fails and names the folder.
    ASSERT_TRUE(server().addFault(R"({"pattern":"/Tree/Broken$","method":"GET","kind":"status","status":500})"));
    CliRun asJson = cli({"--json", "get", folder + "/Tree", (local_.path() / "json").string()});
    // A partly finished transfer has an exit status of its own, 2. The cause of each gap is given
    // separately in the missing list, where the failed listing has code 19.
    EXPECT_EQ(asJson.exitStatus, 2) << asJson.err;
    json document = json::parse(asJson.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << asJson.out;
    EXPECT_EQ(document["ok"], false);
    ASSERT_EQ(document["missing"].size(), 1u) << asJson.out;
    EXPECT_EQ(document["missing"][0]["path"], folder + "/Tree/Broken");
    EXPECT_EQ(document["missing"][0]["code"], 19);
    EXPECT_TRUE(document["missing"][0]["reason"].is_string());
    // The local folder named json didn't exist, so the content of Tree went straight into it,
    // without a Tree level between.
    EXPECT_EQ(test::fileText(local_.path() / "json" / "a.txt"), "alpha");

    // The fault is set again for the second run, which makes the same request and has to fail at
    // the same place to show the text form of the report.
    ASSERT_TRUE(server().addFault(R"({"pattern":"/Tree/Broken$","method":"GET","kind":"status","status":500})"));
    CliRun asText = cli({"get", folder + "/Tree", (local_.path() / "text").string()});
    EXPECT_EQ(asText.exitStatus, 2);
    EXPECT_NE(asText.err.find("1 item was not downloaded:\n  " + folder + "/Tree/Broken: "), std::string::npos)
        << asText.err;
    // Standard output must not claim a download. The phrase "was not downloaded" belongs to
    // standard error, so the two streams are checked apart.
    EXPECT_EQ(asText.out.find("downloaded"), std::string::npos) << asText.out;

    // An upload whose link is never followed: the rest is sent, the link is listed.
    const fs::path linked = local_.path() / "linked";
    writeFile(linked / "c.txt", "gamma");
    // Creating the link doesn't need its target to exist. The put must report the link itself
    // under its local path and leave it out of the remote folder, where c.txt is all that arrives.
    fs::create_symlink("/etc/hostname", linked / "link");
    CliRun put = cli({"--json", "put", linked.string(), folder});
    EXPECT_EQ(put.exitStatus, 2) << put.err;
    json sent = json::parse(put.out, nullptr, false);
    ASSERT_EQ(sent["missing"].size(), 1u) << put.out;
    EXPECT_EQ(sent["missing"][0]["path"], (linked / "link").string());
    EXPECT_EQ(sent["missing"][0]["code"], 2);
    EXPECT_EQ(namesIn(folder + "/linked"), std::vector<std::string>{"c.txt"});
}

TEST_F(CliEndToEnd, KeepBothGivesEachNewCopyTheFirstFreeName)
{
    const std::string folder = testFolder();
    writeFile(local_.path() / "report.docx", "one");
    writeFile(local_.path() / "Photos" / "p.jpg", "jpg");
    ok({"put", (local_.path() / "report.docx").string(), (local_.path() / "Photos").string(), folder});
    json second = okJson(
        {"put", "--keep-both", (local_.path() / "report.docx").string(), (local_.path() / "Photos").string(), folder});
    // The number goes before the extension of a file but at the end of a folder's name. The items
    // are reported in the order of the arguments, so index 0 is the file and index 1 the folder.
    EXPECT_EQ(second["items"][0]["remote"], folder + "/report (2).docx");
    EXPECT_EQ(second["items"][1]["remote"], folder + "/Photos (2)");
    // Both report.docx and report (2).docx are taken by now, so the third copy becomes report
    // (3).docx.
    ok({"put", "--keep-both", (local_.path() / "report.docx").string(), folder});
    // Folders come before files. Among the files the numbered copies stand before report.docx, as
    // a space sorts before a dot.
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{"Photos", "Photos (2)", "report (2).docx", "report (3).docx", "report.docx"}));
    EXPECT_EQ(namesIn(folder + "/Photos (2)"), std::vector<std::string>{"p.jpg"});

    // Two items of one run named alike: the later takes a free name as well, none is lost.
    writeFile(local_.path() / "other" / "report.docx", "two");
    ok({"mkdir", folder + "/clash"});
    // The remote folder is empty, so neither name is taken when the run starts. The clash arises
    // between the two arguments, and looking at the server's first listing alone would not reveal
    // it.
    json clash = okJson({"put", "--keep-both", (local_.path() / "report.docx").string(),
                         (local_.path() / "other" / "report.docx").string(), folder + "/clash"});
    EXPECT_EQ(clash["items"][0]["remote"], folder + "/clash/report.docx");
    EXPECT_EQ(clash["items"][1]["remote"], folder + "/clash/report (2).docx");
    EXPECT_EQ(namesIn(folder + "/clash"), (std::vector<std::string>{"report (2).docx", "report.docx"}));
}

// One chain of steps in which each command works on what the earlier ones left: the renamed file
// is searched, locked, shared and moved, and the folder is removed last. A step can't be taken out
// or moved without changing the names expected after it.
TEST_F(CliEndToEnd, ManagementCommandsOnTheirMainPaths)
{
    const std::string folder = testFolder();
    writeFile(local_.path() / "minutes.txt", "minutes of the meeting");
    ok({"put", (local_.path() / "minutes.txt").string(), folder});
    ok({"mkdir", folder + "/Archive"});

    ok({"cp", folder + "/minutes.txt", folder + "/Archive"});
    // The copy inside Archive keeps the name minutes.txt when the original is renamed below, and
    // is met again after the move.
    EXPECT_EQ(namesIn(folder + "/Archive"), std::vector<std::string>{"minutes.txt"});

    // A file keeps its extension when renamed; a folder takes the name as given.
    ok({"rename", folder + "/minutes.txt", "summary"});
    ok({"rename", folder + "/Archive", "Old.2025"});
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Old.2025", "summary.txt"}));

    json hits = okJson({"search", "/FOLDER", "summary"});
    ASSERT_FALSE(hits.is_discarded());
    // The search covers the whole of /FOLDER, which other tests fill too, so the test looks for
    // its own file among the hits and doesn't count them.
    bool found = false;
    for (const auto& hit : hits["items"])
        found = found || hit["name"] == "summary.txt";
    EXPECT_TRUE(found) << hits.dump();
    json byAuthor = okJson({"search", "/FOLDER", "Carol", "--author"});
    EXPECT_FALSE(byAuthor["items"].empty()) << byAuthor.dump();

    ok({"lock", folder + "/summary.txt"});
    json locked = okJson({"ls", folder});
    // Index 1 is the file, because the folder Old.2025 is listed first.
    EXPECT_EQ(locked["items"][1]["lockUserId"], kUser) << locked.dump();
    ok({"unlock", folder + "/summary.txt"});

    json link = okJson({"share", folder + "/summary.txt", "--days", "3", "--count", "2"});
    ASSERT_TRUE(link["link"].is_string()) << link.dump();
    // Calling rfind with position 0 tests whether the link starts with the given text, here the
    // address of this very server.
    EXPECT_EQ(link["link"].get<std::string>().rfind("http://127.0.0.1:" + std::to_string(server().port()), 0), 0u);
    EXPECT_TRUE(link["password"].is_string());
    EXPECT_TRUE(link["validUntil"].is_string());

    ok({"mv", folder + "/summary.txt", folder + "/Old.2025"});
    EXPECT_EQ(namesIn(folder + "/Old.2025"), (std::vector<std::string>{"minutes.txt", "summary.txt"}));
    ok({"rm", folder + "/Old.2025/minutes.txt"});
    EXPECT_EQ(namesIn(folder + "/Old.2025"), std::vector<std::string>{"summary.txt"});
    // The folder still holds summary.txt, so this removes a folder with content. The listing
    // afterwards ends with 9, the status of a path that isn't found.
    ok({"--yes", "rm", folder});
    EXPECT_EQ(cli({"ls", folder}).exitStatus, 9);
}

TEST_F(CliEndToEnd, CtrlCCancelsAStalledDownloadAndWritesNothing)
{
    const std::string folder = testFolder();
    writeFile(local_.path() / "up" / "slow.bin", randomBytes(300'000, 3));
    ok({"put", (local_.path() / "up" / "slow.bin").string(), folder});
    // The server holds the download far longer than the test waits; only the cancel can end it.
    ASSERT_TRUE(server().addFault(
        R"({"pattern": "slow\\.bin", "method": "GET", "kind": "stall", "delayMs": 60000, "count": 3})"));
    const fs::path into = local_.path() / "into";
    // A folder with nothing else in it, so that testing it for emptiness catches the file itself
    // as well as a partial one.
    fs::create_directories(into);

    // The defaults for password, user and company are written out because the interrupt time is
    // the last parameter. 1,500 ms leaves the run time to sign in and reach the download, while
    // the stall lasts 60,000 ms.
    CliRun run = cli({"get", folder + "/slow.bin", (into / "slow.bin").string()}, kPassword, kUser, kCompany, 1500);
    server().clearFaults();
    EXPECT_EQ(run.exitStatus, 4) << run.err;
    EXPECT_NE(run.err.find("cancelling"), std::string::npos) << run.err;
    // Nothing under the real name, and no partial file left beside it.
    EXPECT_TRUE(fs::is_empty(into)) << fs::directory_iterator(into)->path();
}

// Ctrl-C while the server holds a transfer in each of several slots: every transfer ends, none
// further starts, the run ends as cancelled, and every item not transferred is named. f1 and f2
// go through; f3, f4 and f5 are then held, one in each slot, far longer than the test waits, and
// f6 (when there is one) waits for a slot.
TEST_F(CliEndToEnd, CtrlCEndsEveryTransferInFlightAndStartsNoOther)
{
    const std::string folder = testFolder();
    const fs::path many = local_.path() / "many";
    // Index 0 is the command and indexes 1 to 6 are f1 to f6, followed by the folder. The second
    // half of the test relies on this when it picks put[3] to put[5] as f3 to f5.
    std::vector<std::string> put{"put"};
    for (int i = 1; i <= 6; ++i) {
        writeFile(many / ("f" + std::to_string(i) + ".bin"), randomBytes(100'000, static_cast<unsigned>(i)));
        put.push_back((many / ("f" + std::to_string(i) + ".bin")).string());
    }
    put.push_back(folder);
    // The file requests are logged under /FILE and not /FOLDER. The rest of the path is the same,
    // so /FOLDER/x becomes /FILE/x.
    const std::string fileArea = "/FILE" + folder.substr(std::string("/FOLDER").size());

    // Runs stowra-cli with --transfers 3 and sends it SIGINT once the server logs `logged` (after
    // the run's start); a run that the stop does not end is killed once the test has waited long
    // enough.
    struct Interrupted {
        // The flags are written by the helper thread and read once it has been joined, so they
        // need no lock.
        CliRun run;
        bool interrupted = false;
        bool killed = false;
        std::set<std::string> missing; // file names of the items the run names as not transferred
    };
    const auto interruptedRun = [&](std::vector<std::string> arguments, const std::string& logged) {
        arguments.insert(arguments.begin(), {"--home", home_.str(), "--json", "--transfers", "3"});
        Interrupted result;
        // The log already holds requests of earlier runs. Searching from this point keeps an old
        // line for the same file from setting off the signal too early.
        const std::size_t loggedBefore = server().output().size();
        std::atomic<bool> ended{false};
        // Runs beside cli(), which blocks until the program ends. It looks at the log every 20 ms
        // for up to 60 seconds, sends a single SIGINT, and gives up as soon as ended is set.
        std::thread interrupter([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            pid_t pid = -1;
            while (!ended && std::chrono::steady_clock::now() < until) {
                // The log is searched before the process is looked up, so the signal waits for the
                // chosen request. If no process is found yet, pid isn't positive and the next turn
                // tries again.
                if (!result.interrupted && server().output().find(logged, loggedBefore) != std::string::npos &&
                    (pid = RunningCli::find(home_.str())) > 0) {
                    ::kill(pid, SIGINT);
                    result.interrupted = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Reached with the run still going after the time is up. The kill lets cli() return so
            // that the test can fail, not hang. The 60 seconds are shorter than the server's stall
            // of 120, so a run that merely waits for the stall to end is caught here.
            if (!ended && pid > 0) {
                ::kill(pid, SIGKILL);
                result.killed = true;
            }
        });
        result.run = cli(arguments);
        // Set before the join, since the helper would otherwise poll on until its time is up.
        ended = true;
        interrupter.join();
        server().clearFaults();
        json document = json::parse(result.run.out, nullptr, false);
        // A killed or failed run may leave no usable document. The set then stays empty and the
        // caller's comparison reports it.
        if (!document.is_discarded() && document["missing"].is_array())
            for (const auto& item : document["missing"]) {
                // Code 4 is the same value as the exit status of a cancelled run, so an item lost
                // for another reason fails here.
                EXPECT_EQ(item["code"], 4) << item.dump();
                result.missing.insert(fs::path(item["path"].get<std::string>()).filename().string());
            }
        return result;
    };

    {
        SCOPED_TRACE("put");
        ASSERT_TRUE(server().addFault(
            R"({"pattern": "/f[3-6]\\.bin$", "method": "POST", "kind": "stall", "delayMs": 120000, "count": 100})"));
        // Each item's content goes after a look at its name: once the server has answered the
        // look for f5, every slot holds a transfer.
        const Interrupted stopped = interruptedRun(put, "GET " + fileArea + "/f5.bin ");
        // If the awaited line never appeared, no signal was sent and the checks below would say
        // nothing about Ctrl-C, so the test stops here.
        ASSERT_TRUE(stopped.interrupted) << stopped.run.err;
        EXPECT_FALSE(stopped.killed) << "the run went on after Ctrl-C";
        EXPECT_EQ(stopped.run.exitStatus, 4) << stopped.run.err << stopped.run.out;
        // f3 to f5 were in flight and f6 was still waiting for a slot. Both kinds have to be
        // named, or a user would believe f6 had been sent.
        EXPECT_EQ(stopped.missing, (std::set<std::string>{"f3.bin", "f4.bin", "f5.bin", "f6.bin"}));
        // The server holds, whole, just what was not named.
        const std::vector<std::string> held = namesIn(folder);
        EXPECT_EQ(held, (std::vector<std::string>{"f1.bin", "f2.bin"}));
        for (const std::string& name : held) {
            ok({"get", folder + "/" + name, (local_.path() / name).string()});
            EXPECT_EQ(test::fileText(local_.path() / name), test::fileText(many / name)) << name;
        }
    }
    {
        SCOPED_TRACE("get");
        // Adds f3 to f5 to the f1 and f2 that the first half left on the server, so the folder now
        // holds five files. f6 is never uploaded, and thus isn't expected below.
        ok({"--transfers", "3", "put", put[3], put[4], put[5], folder});
        ASSERT_TRUE(server().addFault(
            R"({"pattern": "/f[3-5]\\.bin$", "method": "GET", "kind": "stall", "delayMs": 120000, "count": 100})"));
        const fs::path into = local_.path() / "into";
        // Once f2 has arrived, its slot and f1's take f4 and f5.
        const Interrupted stopped = interruptedRun({"get", folder, into.string()}, "GET " + fileArea + "/f2.bin ");
        ASSERT_TRUE(stopped.interrupted) << stopped.run.err;
        EXPECT_FALSE(stopped.killed) << "the run went on after Ctrl-C";
        EXPECT_EQ(stopped.run.exitStatus, 4) << stopped.run.err << stopped.run.out;
        EXPECT_EQ(stopped.missing, (std::set<std::string>{"f3.bin", "f4.bin", "f5.bin"}));
        const std::map<std::string, std::string> arrived = treeOf(into);
        // The whole tree is compared, so a partial file left by one of the stopped downloads would
        // fail this as well.
        EXPECT_EQ(arrived, (std::map<std::string, std::string>{{"f1.bin", test::fileText(many / "f1.bin")},
                                                               {"f2.bin", test::fileText(many / "f2.bin")}}));
    }
}

TEST_F(CliEndToEnd, ProxyCarriesTheRunWithItsCredentials)
{
    TinyProxy proxy("relay", "relay-secret-7");
    ASSERT_TRUE(proxy.ok());
    // Calls CliProcess::run directly because cli() has no parameter for the proxy variables. The
    // two no-proxy variables are emptied so that no exclusion list can take the loopback address
    // past the proxy.
    auto viaProxy = [&](const std::string& proxyPassword) {
        return CliProcess::run({"--server", "127.0.0.1:" + std::to_string(server().port()), "--http", "--company",
                                kCompany, "--user", kUser, "--proxy", "127.0.0.1:" + std::to_string(proxy.port()),
                                "--proxy-user", "relay", "ls", "/FOLDER"},
                               {{"STOWRA_HOME", home_.str()},
                                {"STOWRA_PASSWORD", kPassword},
                                {"STOWRA_PROXY_PASSWORD", proxyPassword},
                                {"NO_PROXY", ""},
                                {"no_proxy", ""}});
    };
    // The proxy refuses the wrong credentials, so the server is never reached.
    EXPECT_EQ(viaProxy("not-it").exitStatus, 13);
    CliRun carried = viaProxy("relay-secret-7");
    EXPECT_EQ(carried.exitStatus, 0) << carried.err;
    // A successful listing alone would not prove the route, since the server can be reached
    // directly too. The path in the proxy's own log does.
    EXPECT_NE(proxy.log().find("/FOLDER"), std::string::npos) << proxy.log();
    // The run's proxy is not left switched on in the configuration file.
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
        if (entry.path().filename() == "ConfigInfo.xml") {
            // The runs above were given --proxy as an option, which must hold for the run and not
            // be saved as switched on.
            EXPECT_NE(test::fileText(entry.path()).find("<useProxy type=\"integer\">0</useProxy>"), std::string::npos);
        }
    }
}

TEST_F(CliEndToEnd, PasswordChangeTakesEffect)
{
    // A user of its own, because the server is shared: changing carol's password would lock out
    // the tests that run later.
    ASSERT_TRUE(server().addUser(kCompany, "erin", "erin-old-1", "Erin"));
    CliRun changed = CliProcess::run(
        {"--server", "127.0.0.1:" + std::to_string(server().port()), "--http", "--company", kCompany, "--user", "erin",
         "passwd"},
        {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", "erin-old-1"}, {"STOWRA_NEW_PASSWORD", "erin-new-2"}});
    EXPECT_EQ(changed.exitStatus, 0) << changed.err;
    // The new password must not be echoed on standard output, where it could end up in a script's
    // log.
    EXPECT_EQ(changed.out.find("erin-new-2"), std::string::npos);
    // Both directions are needed: the new password is accepted, and the old one no longer works.
    EXPECT_EQ(cli({"login"}, "erin-new-2", "erin").exitStatus, 0);
    EXPECT_NE(cli({"login"}, "erin-old-1", "erin").exitStatus, 0);
}

// Not part of the fixture, since that server speaks plain HTTP and this test needs one with TLS.
// The steps share one application folder and build on each other, so what one run stores is seen
// by the next.
TEST(CliTls, CertificatesAreCheckedUnlessInsecure)
{
    DevServer::Options options;
    options.tls = true;
    DevServer server(options);
    ASSERT_TRUE(server.ok()) << server.startError();
    ASSERT_TRUE(server.addCompany(kCompany));
    ASSERT_TRUE(server.addUser(kCompany, kUser, kPassword, "Carol Example"));
    TempDir home("stowra-cli-home");
    const std::vector<std::string> base{
        "--server", "127.0.0.1:" + std::to_string(server.port()), "--https", "--company", kCompany, "--user", kUser};
    // Puts the extra arguments behind the connection options, as cli() does. The lambda captures
    // the folder and not a copy, so the configuration carries over from call to call.
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return CliProcess::run(arguments, {{"STOWRA_HOME", home.str()}, {"STOWRA_PASSWORD", kPassword}});
    };
    // The server's certificate is self-signed: refused, and the failure says so and how to trust it.
    CliRun checked = run({"login"});
    EXPECT_EQ(checked.exitStatus, 13) << checked.err;
    EXPECT_NE(checked.err.find("The server's certificate was not accepted: self-signed certificate. Add the company "
                               "certificate to the system's store or pass --ca-file FILE.\n"),
              std::string::npos)
        << checked.err;
    CliRun checkedJson = run({"--json", "login"});
    json document = json::parse(checkedJson.out, nullptr, false);
    // The cause in JSON is the bare reason, starting in lower case and without the advice on how
    // to trust the certificate, which the text form adds.
    EXPECT_EQ(document["cause"], "the server's certificate was not accepted: self-signed certificate")
        << checkedJson.out;

    CliRun insecure = run({"--insecure", "login"});
    EXPECT_EQ(insecure.exitStatus, 0) << insecure.err;
    // --insecure holds for its run only, even when config is asked to store it.
    EXPECT_EQ(run({"--insecure", "config"}).exitStatus, 0);
    // Fails as at the start, which proves that the config run before it didn't store the
    // exemption.
    EXPECT_EQ(run({"login"}).exitStatus, 13);

    // The certificate trusted through --ca-file: for one run, then stored by config.
    CliRun trusted = run({"--ca-file", server.caFile(), "login"});
    EXPECT_EQ(trusted.exitStatus, 0) << trusted.err;
    // Again 13, because the preceding login took --ca-file for itself alone. This has to be
    // checked before the config run below stores the file for good.
    EXPECT_EQ(run({"login"}).exitStatus, 13);
    CliRun stored = run({"--json", "--ca-file", server.caFile(), "config"});
    EXPECT_EQ(json::parse(stored.out, nullptr, false)["configuration"]["caFile"], server.caFile()) << stored.out;
    CliRun later = run({"login"});
    // Has no --ca-file of its own, so the certificate can be accepted only through the path that
    // config stored.
    EXPECT_EQ(later.exitStatus, 0) << later.err;
}

} // namespace
} // namespace stowra::test
