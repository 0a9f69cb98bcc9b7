// How stowra-cli takes and keeps the run's password: the ways a script can hand it over, and what a
// running client lets out of its memory.
#include "app/PasswordCipher.h"
#include "platform/KeyStore.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/RunningCli.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileText.h"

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
// An unusual text, so that finding it in a file or in output means that the password itself got
// there.
constexpr const char* kPassword = "dora-canary-7Qx";

// The server is shared by the suite, while each test gets its own home_, which also serves as the
// marker by which a running client is found.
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

    // Puts the connection options before the command but leaves the password out: how it is handed
    // over is what the tests vary, so each caller supplies it.
    std::vector<std::string> withServer(std::vector<std::string> arguments) const
    {
        std::vector<std::string> full{
            "--server", "127.0.0.1:" + std::to_string(server_->port()), "--http", "--company", kCompany, "--user",
            kUser};
        full.insert(full.end(), arguments.begin(), arguments.end());
        return full;
    }

    fs::path passwordFile(const std::string& content, mode_t mode)
    {
        const fs::path path = home_.path() / "password.txt";
        // Successive cases write to the same path, so the old content is truncated. The mode is
        // set explicitly afterwards, because neither the umask nor the mode left by an earlier
        // case may decide it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }

    TempDir home_{"stowra-cli-secrets"};
    static DevServer* server_;
};

DevServer* CliSecrets::server_ = nullptr;

// Runs login once for each way of handing over the password and checks the exit status, the error
// text and, for a success, the user's name.
TEST_F(CliSecrets, APasswordComesFromStandardInputOrAPrivateFile)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string fileContent; // empty: no STOWRA_PASSWORD_FILE
        mode_t fileMode;
        int exitStatus;
        const char* errorText; // part of standard error of a refused run
    };
    // Ends with a newline, as echo or an editor would leave it; the sign-in succeeds only if the
    // newline is not taken as part of the password.
    const std::string line = std::string(kPassword) + "\n";
    // In the CRLF case only the first line counts: "\r\n" is dropped and "rest" is ignored, so the
    // sign-in succeeds. The wrong password ends with 27, while input that is unusable before any
    // sign-in ends with 64.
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
        // The empty STOWRA_PASSWORD removes the variable, so a password set in the tester's own
        // environment cannot stand in for the one under test.
        std::map<std::string, std::string> environment{{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", ""}};
        // Empty content normally means that no file is used, so the case that wants an empty file
        // is recognised by its name. Renaming that case would make it run without a file.
        if (!c.fileContent.empty() || std::string(c.name) == "empty file")
            environment["STOWRA_PASSWORD_FILE"] = passwordFile(c.fileContent, c.fileMode).string();
        else
            environment["STOWRA_PASSWORD_FILE"] = "";
        CliRun run = CliProcess::run(withServer(c.arguments), environment, c.input);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        // An empty errorText is found at position 0 of any string, so cases that expect no
        // particular message pass this check.
        EXPECT_NE(run.err.find(c.errorText), std::string::npos) << run.err;
        if (c.exitStatus == 0) {
            // The display name is known to the server and is not among the arguments, so seeing it
            // shows that the sign-in went through.
            EXPECT_NE(run.out.find("Dora Example"), std::string::npos) << run.out;
        }
    }
}

// Holds a signed-in client in a stalled request, reads its resource limits from /proc on a second
// thread, kills it and checks that core dumps are disabled.
TEST_F(CliSecrets, ARunningClientCannotBeDumped)
{
    // A listing the server holds, so that the signed-in run stays alive while it is looked at.
    CliRun put = CliProcess::run(withServer({"mkdir", "/FOLDER/held"}),
                                 {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", kPassword}});
    ASSERT_EQ(put.exitStatus, 0) << put.err;
    // The stall of 20 seconds outlasts the watcher's 15, so the client is still waiting for its
    // answer for as long as the watcher looks for it.
    ASSERT_TRUE(server_->addFault(
        R"({"pattern": "^/FOLDER/held$", "method": "GET", "kind": "stall", "delayMs": 20000, "count": 1})"));

    // Only the watcher touches limits until it is joined, so the string needs no lock. The stop
    // flag is used by both threads at the same time and is therefore atomic.
    std::string limits;
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!stop && limits.empty() && std::chrono::steady_clock::now() < until) {
            // Once it talks to the server it is well past its start-up.
            if (pid_t pid = RunningCli::find(home_.str()); pid > 0 && RunningCli::holdsASocket(pid)) {
                // The limits are read before the kill because the /proc entry goes away with the
                // process. The kill then ends the stalled request, which lets the main thread's
                // run return early.
                limits = test::fileText("/proc/" + std::to_string(pid) + "/limits");
                ::kill(pid, SIGKILL);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    });
    // The home folder is given on the command line as well as in the environment, because
    // RunningCli::find looks for it in the command lines.
    CliRun run = CliProcess::run(withServer({"--home", home_.str(), "ls", "/FOLDER/held"}),
                                 {{"STOWRA_HOME", home_.str()}, {"STOWRA_PASSWORD", kPassword}});
    // If the client ended without being seen, this releases the watcher at once instead of letting
    // it search until its deadline.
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
        // The row's name contains spaces, so it is cut off before the columns are split; the next
        // two fields are the soft and the hard limit.
        std::istringstream fields(row.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        EXPECT_EQ(soft, "0") << row;
        // The hard limit matters too: with only the soft one at 0, the process could raise it
        // again.
        EXPECT_EQ(hard, "0") << row;
    }
    // Without this the test would pass when no row matched and nothing had been compared.
    EXPECT_TRUE(seen) << limits;
}

// Every place a password could be left: each file below the folders, as bytes and, for the
// configuration's encrypted values, decrypted with the installation's key.
std::vector<std::string> traces(const std::vector<fs::path>& folders, const fs::path& keyFile,
                                const std::vector<std::string>& secrets)
{
    // Stays null when there is no key file or no key can be had from it; the search then covers
    // the plain bytes alone.
    std::shared_ptr<PasswordCipher> cipher;
    if (fs::exists(keyFile))
        if (auto key = KeyStore(keyFile.string(), KeyStore::Backend::FileOnly).installationKey())
            cipher = PasswordCipher::fromInstallationKey(*key);
    std::vector<std::string> found;
    for (const fs::path& folder : folders) {
        // Errors go into ec, so a folder that cannot be walked ends its own loop instead of
        // throwing.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file())
                continue;
            const std::string bytes = test::fileText(it->path());
            std::vector<std::string> texts{bytes};
            // The texts of the configuration's elements, decrypted where they decrypt.
            for (std::size_t at = bytes.find("type=\"string\">"); cipher && at != std::string::npos;
                 at = bytes.find("type=\"string\">", at + 1)) {
                // The element's text runs from behind the 14 characters of the marker to the next
                // "<": in type="string">QUJD</x> it is QUJD.
                const std::size_t begin = at + std::string("type=\"string\">").size();
                const std::size_t end = bytes.find('<', begin);
                // A value that does not decrypt adds nothing here, but its raw form is still
                // searched as part of the file's bytes.
                if (auto plain = cipher->decrypt(bytes.substr(begin, end - begin)))
                    texts.push_back(*plain);
            }
            // Each hit names the file and the secret, so a failed comparison shows where to look.
            // A file can appear more than once, for instance when both its bytes and a decrypted
            // value hold the secret.
            for (const std::string& text : texts)
                for (const std::string& secret : secrets)
                    if (text.find(secret) != std::string::npos)
                        found.push_back(it->path().string() + " holds " + secret);
        }
    }
    return found;
}

// Ends runs in different ways (success, refusal, kill) and after each step searches the home and
// temporary folders and the run's output for both passwords.
TEST_F(CliSecrets, NoPasswordIsLeftBehindWhateverEndsTheRun)
{
    // A refused password must not be left behind either, so it has a recognisable text of its own.
    const std::string wrong = "dora-wrong-canary-9Z";
    TempDir temporary("stowra-cli-tmp");
    const fs::path local = temporary.path() / "note.txt";
    std::ofstream(local) << "a note";
    // TMPDIR points into a folder that traces() searches, so temporary files are covered too. The
    // empty DBUS_SESSION_BUS_ADDRESS removes the variable, so the runs are not pointed at the
    // tester's session bus.
    const std::map<std::string, std::string> environment{{"STOWRA_HOME", home_.str()},
                                                         {"STOWRA_PASSWORD", kPassword},
                                                         {"STOWRA_LOG", "1"},
                                                         {"TMPDIR", temporary.str()},
                                                         {"DBUS_SESSION_BUS_ADDRESS", ""}};
    auto check = [&](const std::string& step, const CliRun& run) {
        SCOPED_TRACE(step);
        // Comparing with an empty list rather than testing for emptiness makes gtest print the
        // offending paths.
        EXPECT_EQ(traces({home_.path(), temporary.path()}, home_.path() / "installation.key", {kPassword, wrong}),
                  std::vector<std::string>{});
        for (const std::string& secret : {std::string(kPassword), wrong}) {
            EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
            EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
        }
    };
    // Stored for good, so that later runs need only the password.
    CliRun stored = CliProcess::run(withServer({"config"}), environment);
    ASSERT_EQ(stored.exitStatus, 0) << stored.err;

    CliRun login = CliProcess::run({"login"}, environment);
    EXPECT_EQ(login.exitStatus, 0) << login.err;
    check("sign-in and sign-out", login);

    CliRun put = CliProcess::run({"put", local.string(), "/FOLDER"}, environment);
    EXPECT_EQ(put.exitStatus, 0) << put.err;
    CliRun get = CliProcess::run({"get", "/FOLDER/note.txt", (temporary.path() / "back.txt").string()}, environment);
    EXPECT_EQ(get.exitStatus, 0) << get.err;
    check("transfers", get);

    // A copy, because the kill runs further down need the right password again.
    auto withWrongPassword = environment;
    withWrongPassword["STOWRA_PASSWORD"] = wrong;
    CliRun refused = CliProcess::run({"login"}, withWrongPassword);
    EXPECT_EQ(refused.exitStatus, 27) << refused.err;
    check("failed sign-in", refused);

    // Killed while signing in, and while signed in with a request under way.
    const std::pair<const char*, const char*> killPoints[] = {
        {"during the sign-in",
         R"({"pattern": "account/", "method": "GET", "kind": "stall", "delayMs": 20000, "count": 1})"},
        {"during a listing",
         R"({"pattern": "^/FOLDER$", "method": "GET", "kind": "stall", "delayMs": 20000, "count": 1})"},
    };
    for (const auto& [point, fault] : killPoints) {
        ASSERT_TRUE(server_->addFault(fault));
        std::atomic<bool> killed{false};
        std::thread killer([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (!killed && std::chrono::steady_clock::now() < until) {
                // The stalled request is on its way once the run holds a connection.
                if (pid_t pid = RunningCli::find(home_.str()); pid > 0 && RunningCli::holdsASocket(pid)) {
                    ::kill(pid, SIGKILL);
                    // The flag ends the loop after one kill and later tells the main thread that
                    // the run really was interrupted.
                    killed = true;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
        CliRun run = CliProcess::run({"--home", home_.str(), "ls", "/FOLDER"}, environment);
        killer.join();
        server_->clearFaults();
        // A run that finished by itself would say nothing about an interrupted one, so the step
        // counts only if the kill happened.
        EXPECT_TRUE(killed) << point;
        // SIGKILL cannot be caught, so the client had no chance to tidy up: whatever it had
        // written by then is what gets searched.
        check(point, run);
    }
}

} // namespace
} // namespace stowra::test
