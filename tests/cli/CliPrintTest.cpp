// End-to-end runs of stowra-cli's print commands against stowra-devserver's print service:
// registering with and without a PIN, listing, showing and deleting registrations, the service's
// refusals and the invocations refused before anything is sent.
#include "tests/cli/CliProcess.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace stowra::test {
namespace {

using json = nlohmann::json;

constexpr const char* kCompany = "acme";
constexpr const char* kUser = "dana";
constexpr const char* kPassword = "dana-pass-1";

// gtest builds a new fixture object for each test, so home_ and local_ are fresh every time, while
// the server lives for the whole suite. Its limits and registrations would therefore reach the
// next test if TearDown did not put them back. Uploaded files stay on the server, so each test
// uses file names of its own.
class CliPrint : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DevServer();
        ASSERT_TRUE(server_->ok()) << server_->startError();
        ASSERT_TRUE(server_->addCompany(kCompany));
        ASSERT_TRUE(server_->addUser(kCompany, kUser, kPassword, "Dana Example"));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void TearDown() override
    {
        // The limits are restored first: a test may have left the print service unavailable, and
        // the listing below would then fail instead of yielding the registrations to delete.
        ASSERT_TRUE(server_->setLimits(R"({"netPrintMaxBytes": 10485760, "netPrintAvailable": true})"));
        for (const auto& registration : registrations())
            cli({"print-rm", registration["key"].get<std::string>()});
    }

    CliRun cli(std::vector<std::string> arguments)
    {
        // The connection options come before the command and its own arguments. The password goes
        // through the environment, so it does not appear on the command line.
        std::vector<std::string> full{
            "--server", "127.0.0.1:" + std::to_string(server_->port()), "--http", "--company", kCompany, "--user",
            kUser};
        full.insert(full.end(), arguments.begin(), arguments.end());
        // LANG is C and the empty LANGUAGE removes that variable, because the tests compare the
        // English texts of the messages.
        return CliProcess::run(
            full, {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", kPassword}, {"LANG", "C"}, {"LANGUAGE", ""}});
    }
    // Runs a command with --json in front and returns the parsed output. The status is checked
    // with EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value.
    // Output that is not JSON gives a discarded value rather than a parse exception.
    json okJson(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "--json");
        CliRun run = cli(arguments);
        EXPECT_EQ(run.exitStatus, 0) << testing::PrintToString(arguments) << "\n" << run.out << run.err;
        return json::parse(run.out, nullptr, false);
    }
    json registrations() { return okJson({"print-list"})["registrations"]; }
    // Uploads a file of the given size into My Folder; its remote path.
    std::string uploaded(const std::string& name, std::size_t size = 64)
    {
        const std::string local = local_.str() + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the put command reads it.
        std::ofstream(local, std::ios::binary) << std::string(size, 'p');
        CliRun put = cli({"put", local, "/FOLDER"});
        EXPECT_EQ(put.exitStatus, 0) << put.err;
        return "/FOLDER/" + name;
    }

    TempDir home_{"stowra-cli-print-home"};
    TempDir local_{"stowra-cli-print-local"};
    static DevServer* server_;
};

DevServer* CliPrint::server_ = nullptr;

// Registers one file through the text output and one through --json, then expects both output
// forms of print-list to agree with what the registrations returned.
TEST_F(CliPrint, RegistersWithAndWithoutAPinAndListsBoth)
{
    const std::string plain = uploaded("plain.txt");
    const std::string guarded = uploaded("guarded.pdf");

    CliRun text = cli({"print", plain});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(text.out.find("registered " + plain + " for printing: print number "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("PIN: none"), std::string::npos) << text.out;

    // The PIN is passed as text with a leading zero. The JSON answer reports it as a flag, true
    // here, and not as its digits, while the period comes back as the number 3.
    json withPin = okJson({"print", guarded, "--pin", "0420", "--days", "3"});
    EXPECT_EQ(withPin["registered"], true);
    EXPECT_EQ(withPin["file"], "guarded.pdf");
    EXPECT_EQ(withPin["pin"], true);
    EXPECT_EQ(withPin["days"], 3);
    EXPECT_FALSE(withPin["printNumber"].get<std::string>().empty());

    json list = registrations();
    // Exactly two entries are expected because earlier tests' registrations were deleted in
    // TearDown. The size is asserted before indexing, and the entries come in the order of
    // registration, plain.txt first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["file"], "plain.txt");
    EXPECT_EQ(list[1]["file"], "guarded.pdf");
    // The key that print returns is the one print-list shows; print-info and print-rm take that
    // same key.
    EXPECT_EQ(list[1]["key"], withPin["key"]);
    CliRun listed = cli({"print-list"});
    EXPECT_NE(listed.out.find(withPin["key"].get<std::string>()), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(withPin["printNumber"].get<std::string>()), std::string::npos) << listed.out;
}

// Follows one registration through its life: the key from print is given to print-info, then to
// print-rm, and finally to both again once it no longer exists.
TEST_F(CliPrint, ShowsAndDeletesARegistrationByItsKey)
{
    json registered = okJson({"print", uploaded("once.txt")});
    const std::string key = registered["key"].get<std::string>();

    json info = okJson({"print-info", key});
    EXPECT_EQ(info["file"], "once.txt");
    EXPECT_EQ(info["printNumber"], registered["printNumber"]);
    EXPECT_FALSE(info["endDate"].get<std::string>().empty());

    json removed = okJson({"print-rm", key});
    EXPECT_EQ(removed["deleted"], key);
    EXPECT_TRUE(registrations().empty());

    // A key the service does not list is not found, and nothing else is sent for it.
    for (const char* command : {"print-info", "print-rm"}) {
        // The key was valid a moment ago, so this shows that the removal took effect and that a
        // second removal is reported as an error instead of passing silently.
        CliRun again = cli({command, key});
        EXPECT_EQ(again.exitStatus, 9) << command;
        EXPECT_NE(again.err.find("no print registration has the key"), std::string::npos) << again.err;
    }
    // Put behind /NETPRINT/ unchecked, this key would climb out of the print registrations and
    // name a stored file. It must be refused like any other unknown key, and the folder listing
    // below confirms that the uploaded file is still there.
    CliRun path = cli({"print-rm", "../FILE/once.txt"});
    EXPECT_EQ(path.exitStatus, 9);
    const json listing = okJson({"ls", "/FOLDER"});
    bool kept = false;
    for (const auto& item : listing["items"])
        kept = kept || item["name"] == "once.txt";
    EXPECT_TRUE(kept) << listing.dump();
}

TEST_F(CliPrint, AKeyThatNeedsEscapingNamesItsOwnRegistration)
{
    // The service lists a key with a space, "?" and "%"; its removal must reach that very key, which
    // the server sees (decoded) as it was listed. Escaped twice it would name "a%20b%3Fc%25d".
    const std::string key = "a b?c%d";
    // This fault answers the GET of /NETPRINT with a fixed list, so print-rm finds the awkward key
    // although no such registration was made. The key stands unescaped in the XML because none of
    // its characters is special there.
    const json list = {{"pattern", "^/NETPRINT$"},
                       {"method", "GET"},
                       {"kind", "status"},
                       {"status", 200},
                       {"contentType", "application/xml"},
                       {"body", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NetPrintList xmlns=\"" +
                                    DevServer::namespaceUri() +
                                    "\"><FileInfo><Key>a b?c%d</Key>"
                                    "<resultCode>0</resultCode><fileName>x.txt</fileName>"
                                    "<printID>12345678</printID></FileInfo></NetPrintList>"}};
    // The pattern is a regular expression anchored at both ends, and the doubled backslash makes
    // the question mark a literal one. Only a removal whose decoded path is exactly "/NETPRINT/a
    // b?c%d" gets this 200 answer.
    const json removal = {
        {"pattern", "^/NETPRINT/a b\\?c%d$"}, {"method", "DELETE"}, {"kind", "status"}, {"status", 200}, {"body", ""}};
    ASSERT_TRUE(server_->addFault(list.dump()));
    ASSERT_TRUE(server_->addFault(removal.dump()));
    json removed = okJson({"print-rm", key});
    EXPECT_EQ(removed["deleted"], key);
    // Leaves none of the canned answers for the print-list that TearDown runs.
    server_->clearFaults();
}

// Covers two kinds of refusal: one file turned down for its size, and the whole service being
// unavailable.
TEST_F(CliPrint, TheServiceRefusalsAreFailuresThatSayWhy)
{
    const std::string big = uploaded("poster.png", 2048);
    // The limit is lowered only after the upload, and the 2048 bytes of poster.png then exceed the
    // 1024 allowed for registering.
    ASSERT_TRUE(server_->setLimits(R"({"netPrintMaxBytes": 1024})"));
    CliRun refused = cli({"print", big});
    EXPECT_EQ(refused.exitStatus, 2);
    // The service's own reason, then the client's verdict.
    EXPECT_NE(refused.err.find("The file is too large to register for printing."), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("The print service did not register the file."), std::string::npos) << refused.err;
    // The success text begins with "registered", so a refused run must not print that word on
    // standard output.
    EXPECT_EQ(refused.out.find("registered"), std::string::npos);

    ASSERT_TRUE(server_->setLimits(R"({"netPrintAvailable": false})"));
    // Calls cli directly, since okJson expects exit status 0.
    CliRun unavailable = cli({"--json", "print-list"});
    EXPECT_EQ(unavailable.exitStatus, 2);
    // With --json a failure is also reported as a JSON document on standard output, with the
    // reason in "message".
    json document = json::parse(unavailable.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << unavailable.out;
    EXPECT_EQ(document["message"], "The print service cannot be reached at the moment");
}

// Uses no fixture, so no dev server is needed: each of these command lines must be rejected from
// its arguments alone.
TEST(CliPrintUsage, BadPinsAndPeriodsAreRefusedWithoutSigningIn)
{
    TempDir home("stowra-cli-print-usage");
    // PINs of three and five characters and one with a letter, a period of zero days, --pin given
    // to commands that do not take it, then missing and surplus operands.
    const std::vector<std::vector<std::string>> cases = {
        {"print", "/FOLDER/a.txt", "--pin", "123"},
        {"print", "/FOLDER/a.txt", "--pin", "12345"},
        {"print", "/FOLDER/a.txt", "--pin", "12a4"},
        {"print", "/FOLDER/a.txt", "--days", "0"},
        {"print-list", "--pin", "1234"},
        {"share", "/FOLDER/a.txt", "--pin", "1234"},
        {"print"},
        {"print-info"},
        {"print-rm", "a", "b"},
    };
    for (const auto& arguments : cases) {
        // No server at this address: a run that tried to sign in would fail otherwise.
        std::vector<std::string> full{"--server", "127.0.0.1:9", "--company", kCompany, "--user", kUser};
        full.insert(full.end(), arguments.begin(), arguments.end());
        CliRun run = CliProcess::run(full, {{"STOWRA_HOME", home.str()}, {"STOWRA_PASSWORD", "x"}});
        // One status is expected for all cases, so a run that got as far as connecting and failed
        // there with another status would show up here.
        EXPECT_EQ(run.exitStatus, 64) << testing::PrintToString(arguments) << run.err;
    }
    // The help text must name the same options that the cases above exercise.
    CliRun help = CliProcess::run({"--help"}, {});
    EXPECT_NE(help.out.find("print REMOTE [--pin N] [--days N]"), std::string::npos) << help.out;
}

} // namespace
} // namespace stowra::test
