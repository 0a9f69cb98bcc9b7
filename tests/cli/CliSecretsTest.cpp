// How stowra-cli takes and keeps the run's password: the ways a script can hand it over, and what a
// running client lets out of its memory.
#include "tests/cli/CliProcess.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace stowra::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCompany = "acme";
constexpr const char* kUser = "dora";
constexpr const char* kPassword = "dora-canary-7Qx";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliSecrets : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DevServer();
        ASSERT_TRUE(server_->ok()) << server_->startError();
        ASSERT_TRUE(server_->addCompany(kCompany));
        ASSERT_TRUE(server_->addUser(kCompany, kUser, kPassword, "Dora Example"));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    std::vector<std::string> withServer(std::vector<std::string> arguments) const
    {
        std::vector<std::string> full{"--server", "127.0.0.1:" + std::to_string(server_->port()), "--http",
                                      "--company", kCompany, "--user", kUser};
        full.insert(full.end(), arguments.begin(), arguments.end());
        return full;
    }

    fs::path passwordFile(const std::string& content, mode_t mode)
    {
        const fs::path path = home_.path() / "password.txt";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }

    TempDir home_{"stowra-cli-secrets"};
    static DevServer* server_;
};

DevServer* CliSecrets::server_ = nullptr;

TEST_F(CliSecrets, APasswordComesFromStandardInputOrAPrivateFile)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string fileContent;  // empty: no STOWRA_PASSWORD_FILE
        mode_t fileMode;
        int exitStatus;
        const char* errorText;  // part of standard error of a refused run
    };
    const std::string line = std::string(kPassword) + "\n";
    const Case cases[] = {
        {"stdin", {"--password-stdin", "login"}, line, "", 0, 0, ""},
        {"stdin with CRLF", {"--password-stdin", "login"}, std::string(kPassword) + "\r\nrest", "", 0, 0, ""},
        {"stdin empty", {"--password-stdin", "login"}, "", "", 0, 64, "no password on standard input"},
        {"stdin wrong", {"--password-stdin", "login"}, "wrong\n", "", 0, 27, ""},
        {"private file", {"login"}, "", line, 0600, 0, ""},
        {"file others may read", {"login"}, "", line, 0644, 64, "chmod 600"},
        {"empty file", {"login"}, "", "", 0600, 64, "holds no password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> environment{{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", ""}};
        if (!c.fileContent.empty() || std::string(c.name) == "empty file")
            environment["STOWRA_PASSWORD_FILE"] = passwordFile(c.fileContent, c.fileMode).string();
        else
            environment["STOWRA_PASSWORD_FILE"] = "";
        CliRun run = CliProcess::run(withServer(c.arguments), environment, c.input);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        EXPECT_NE(run.err.find(c.errorText), std::string::npos) << run.err;
        if (c.exitStatus == 0) {
            EXPECT_NE(run.out.find("Dora Example"), std::string::npos) << run.out;
        }
    }
}

// The process id of a running stowra-cli whose command line names this folder.
pid_t findRunningCli(const std::string& marker)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmdline = readFile(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find("stowra-cli") != std::string::npos && cmdline.find(marker) != std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

bool holdsASocket(pid_t pid)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const auto target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind("socket:", 0) == 0)
            return true;
    }
    return false;
}

TEST_F(CliSecrets, ARunningClientCannotBeDumped)
{
    // A listing the server holds, so that the signed-in run stays alive while it is looked at.
    CliRun put = CliProcess::run(withServer({"mkdir", "/FOLDER/held"}),
                                 {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", kPassword}});
    ASSERT_EQ(put.exitStatus, 0) << put.err;
    ASSERT_TRUE(server_->addFault(R"({"pattern": "^/FOLDER/held$", "method": "GET", "kind": "stall", "delayMs": 20000, "count": 1})"));

    std::string limits;
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!stop && limits.empty() && std::chrono::steady_clock::now() < until) {
            // Once it talks to the server it is well past its start-up.
            if (pid_t pid = findRunningCli(home_.str()); pid > 0 && holdsASocket(pid)) {
                limits = readFile("/proc/" + std::to_string(pid) + "/limits");
                ::kill(pid, SIGKILL);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    });
    CliRun run = CliProcess::run(withServer({"--home", home_.str(), "ls", "/FOLDER/held"}),
                                 {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", kPassword}});
    stop = true;
    watcher.join();
    server_->clearFaults();
    ASSERT_FALSE(limits.empty()) << "the run was not seen: " << run.err;
    std::istringstream lines(limits);
    std::string row;
    bool seen = false;
    while (std::getline(lines, row)) {
        if (row.rfind("Max core file size", 0) != 0)
            continue;
        seen = true;
        std::istringstream fields(row.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        EXPECT_EQ(soft, "0") << row;
        EXPECT_EQ(hard, "0") << row;
    }
    EXPECT_TRUE(seen) << limits;
}

} // namespace
} // namespace stowra::test
