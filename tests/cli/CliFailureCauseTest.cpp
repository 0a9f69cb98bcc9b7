// The CLI names why a request failed, in its failure line and in the JSON report's "cause", for
// faults of the connection and of the local disk; names from the server reach the terminal escaped.
#include "tests/cli/CliProcess.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace stowra::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kCompany = "acme";
constexpr const char* kUser = "dave";
constexpr const char* kPassword = "dave-pass-1";

// A run in a mount namespace of its own, where folder is a fresh tmpfs mounted with options.
std::vector<std::string> onOwnMount(const std::string& folder, const std::string& options)
{
    return {"/usr/bin/unshare",
            "-m",
            "--propagation",
            "private",
            "/bin/sh",
            "-c",
            "mount -t tmpfs -o " + options + " tmpfs \"$0\" && exec \"$@\"",
            folder};
}

bool ownMountsPossible()
{
    static const bool possible = std::system("unshare -m --propagation private true >/dev/null 2>&1") == 0;
    return possible;
}

class CliFailureCause : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DevServer();
        ASSERT_TRUE(server_->ok()) << server_->startError();
        ASSERT_TRUE(server_->addCompany(kCompany));
        ASSERT_TRUE(server_->addUser(kCompany, kUser, kPassword, "Dave Example"));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    CliRun cli(std::vector<std::string> arguments, const std::vector<std::string>& launcher = {})
    {
        std::vector<std::string> full{
            "--server", "127.0.0.1:" + std::to_string(server_->port()), "--http", "--company", kCompany, "--user",
            kUser};
        full.insert(full.end(), arguments.begin(), arguments.end());
        return CliProcess::run(
            full, {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", kPassword}, {"LANG", "C"}, {"LANGUAGE", ""}}, {},
            -1, launcher);
    }

    // Uploads a file of size bytes as /FOLDER/<test>/<name>; its key for get.
    std::string remoteFile(const std::string& name, std::size_t size)
    {
        const std::string folder = std::string("/FOLDER/") +
                                   testing::UnitTest::GetInstance()->current_test_info()->name();
        EXPECT_EQ(cli({"mkdir", folder}).exitStatus, 0);
        const fs::path source = local_.path() / name;
        std::ofstream(source, std::ios::binary) << std::string(size, 'd');
        CliRun put = cli({"put", source.string(), folder});
        EXPECT_EQ(put.exitStatus, 0) << put.err;
        return folder + "/" + name;
    }

    static DevServer* server_;
    TempDir home_{"stowra-cli-home"};
    TempDir local_{"stowra-cli-local"};
};

DevServer* CliFailureCause::server_ = nullptr;

struct CauseCase {
    const char* name;
    const char* cause; // the reason's beginning
    // Prepares the failure; returns the local target of the download, or "" to skip the case.
    std::function<std::string(CliFailureCause&, std::vector<std::string>& launcher)> prepare;
};

TEST_F(CliFailureCause, ADownloadThatFailsNamesItsCauseInTextAndJson)
{
    const std::string key = remoteFile("cause.bin", 200000);
    const fs::path target = local_.path() / "target";
    const CauseCase cases[] = {
        {"cut answer", "connection cut after ",
         [&](CliFailureCause&, std::vector<std::string>&) {
             EXPECT_TRUE(server_->addFault(R"({"pattern":"cause\\.bin","method":"GET","kind":"cut","cutAfter":5000,)"
                                           R"("count":100})"));
             fs::create_directories(target);
             return target.string();
         }},
        {"permission denied", "Permission denied",
         [&](CliFailureCause&, std::vector<std::string>&) {
             // sysfs refuses new files even to root, who passes every permission bit.
             return fs::is_directory("/sys/kernel") ? std::string("/sys/kernel") : std::string();
         }},
        {"full disk", "No space left on device",
         [&](CliFailureCause&, std::vector<std::string>& launcher) {
             fs::create_directories(target);
             launcher = onOwnMount(target.string(), "size=16k");
             return ownMountsPossible() ? target.string() : std::string();
         }},
        {"read-only folder", "Read-only file system",
         [&](CliFailureCause&, std::vector<std::string>& launcher) {
             fs::create_directories(target);
             launcher = onOwnMount(target.string(), "ro");
             return ownMountsPossible() ? target.string() : std::string();
         }},
    };
    for (const CauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> launcher;
        const std::string into = c.prepare(*this, launcher);
        if (into.empty())
            continue; // this machine cannot stage the fault
        CliRun text = cli({"--yes", "get", key, into}, launcher);
        EXPECT_NE(text.exitStatus, 0);
        EXPECT_NE(text.err.find(std::string("(") + c.cause), std::string::npos) << text.err;

        CliRun asJson = cli({"--json", "--yes", "get", key, into}, launcher);
        const json document = json::parse(asJson.out, nullptr, false);
        ASSERT_TRUE(document.is_object()) << asJson.out << asJson.err;
        EXPECT_EQ(document["ok"], false);
        ASSERT_TRUE(document["cause"].is_string()) << asJson.out;
        EXPECT_EQ(document["cause"].get<std::string>().rfind(c.cause, 0), 0u) << document["cause"];
        server_->clearFaults();
        EXPECT_FALSE(fs::exists(target / "cause.bin"));
    }
    // Without a fault the same download succeeds and names no cause.
    fs::create_directories(target);
    CliRun fine = cli({"--json", "get", key, target.string()});
    EXPECT_EQ(fine.exitStatus, 0) << fine.err;
    EXPECT_TRUE(json::parse(fine.out, nullptr, false)["cause"].is_null()) << fine.out;
}

TEST_F(CliFailureCause, NamesFromTheServerReachTheTerminalEscapedAndTheJsonExact)
{
    // The server keeps no C0 controls in names, but the 8-bit CSI (U+009B) that many terminals
    // obey passes it: "clear the screen" hidden in a file name.
    const std::string name = "csi\xc2\x9b"
                             "2Jclear.txt";
    const std::string key = remoteFile(name, 10);
    const std::string folder = key.substr(0, key.rfind('/'));
    const std::string shown = "csi\\xc2\\x9b2Jclear.txt";

    CliRun listing = cli({"ls", folder});
    ASSERT_EQ(listing.exitStatus, 0) << listing.err;
    EXPECT_EQ(listing.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(listing.out.find(shown), std::string::npos) << listing.out;

    CliRun found = cli({"search", folder, "clear"});
    ASSERT_EQ(found.exitStatus, 0) << found.err;
    EXPECT_EQ(found.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(found.out.find(shown), std::string::npos) << found.out;

    CliRun asJson = cli({"--json", "ls", folder});
    const json document = json::parse(asJson.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << asJson.out;
    ASSERT_EQ(document["items"].size(), 1u);
    EXPECT_EQ(document["items"][0]["name"], name);
}

} // namespace
} // namespace stowra::test
