// --version and --help of the three programs print and end without touching any folder, and the
// windowed client does so without a display; it refuses what it does not know with its usage.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace stowra::test {
namespace {

namespace fs = std::filesystem;

struct Program {
    std::string name;
    std::string path;
};

std::vector<Program> programs()
{
    std::vector<Program> all = {{"stowra-cli", STOWRA_BINARY_DIR "/cli/stowra-cli"},
                                {"stowra-devserver", STOWRA_BINARY_DIR "/devserver/stowra-devserver"}};
    if (STOWRA_HAVE_GUI)
        all.push_back({"stowra", STOWRA_BINARY_DIR "/windows/stowra"});
    return all;
}

// Every per-user folder points into the empty one, and no display is there: a program that made
// its application folder, wrote a cache or started Qt's windows would leave a trace or fail.
std::map<std::string, std::string> emptyUser(const TempDir& empty)
{
    std::map<std::string, std::string> environment = {{"STOWRA_HOME", ""},
                                                      {"DISPLAY", ""},
                                                      {"WAYLAND_DISPLAY", ""},
                                                      {"QT_QPA_PLATFORM", ""},
                                                      {"TMPDIR", empty.str()}};
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        environment[name] = empty.str();
    return environment;
}

TEST(ProgramOptions, VersionAndHelpPrintAndTouchNoFolder)
{
    for (const Program& program : programs()) {
        for (const std::string option : {"--version", "--help"}) {
            TempDir empty("stowra-empty-user");
            ProcessRun run = ChildProcess::run(program.path, {option}, emptyUser(empty));
            EXPECT_EQ(run.exitStatus, 0) << program.name << " " << option << ": " << run.err;
            if (option == "--version")
                EXPECT_EQ(run.out, program.name + " " STOWRA_VERSION "\n");
            else
                EXPECT_NE(run.out.find("usage: " + program.name), std::string::npos) << run.out;
            EXPECT_TRUE(fs::is_empty(empty.path()))
                << program.name << " " << option << " left " << fs::directory_iterator(empty.path())->path();
        }
    }
}

TEST(ProgramOptions, WindowedClientRefusesWhatItDoesNotKnow)
{
    if (!STOWRA_HAVE_GUI)
        GTEST_SKIP() << "built without the windowed client";
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--bogus"}, {"--user", "kato", "-x"}, {"report.pdf"}, {"--server"}}) {
        TempDir empty("stowra-empty-user");
        ProcessRun run = ChildProcess::run(STOWRA_BINARY_DIR "/windows/stowra", arguments, emptyUser(empty));
        EXPECT_EQ(run.exitStatus, 2) << arguments.front();
        EXPECT_NE(run.err.find("usage: stowra"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_empty(empty.path())) << arguments.front();
    }
}

} // namespace
} // namespace stowra::test
