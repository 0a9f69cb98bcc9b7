// `cmake --install` into a temporary prefix: every part lands in its place, and the installed
// programs run from there, also once the tree has been moved elsewhere (nothing points back into
// the build or the source tree).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileText.h"

namespace stowra::test {
namespace {

namespace fs = std::filesystem;

// Width and height from a PNG's header chunk; 0 when the file is no PNG.
std::pair<int, int> pngSize(const fs::path& path)
{
    // A PNG starts with 8 signature bytes, then a 4-byte chunk length, "IHDR" at 12, the width at
    // 16 and the height at 20. Hence 24 bytes are the least that can be read, and the size check
    // must come before the comparisons.
    const std::string data = test::fileText(path);
    if (data.size() < 24 || data.compare(1, 3, "PNG") != 0 || data.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    // The numbers are big-endian: the bytes 0, 0, 1, 0 give 256. Without the cast, a byte of 128
    // could be read as negative where char is signed.
    auto number = [&](std::size_t at) {
        int value = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            value = value * 256 + static_cast<unsigned char>(data[i]);
        return value;
    };
    return {number(16), number(20)};
}

// An environment that keeps the build tree out of sight: no resources named, a fresh home.
std::map<std::string, std::string> isolated(const TempDir& home, const std::string& language)
{
    // An empty LC_ALL or LC_MESSAGES counts as unset, so LANG decides the locale whatever the
    // caller's environment holds.
    return {{"STOWRA_RESOURCES", ""}, {"STOWRA_HOME", home.str()}, {"HOME", home.str()},         {"LANGUAGE", language},
            {"LC_ALL", ""},           {"LC_MESSAGES", ""},         {"LANG", language + ".UTF-8"}};
}

// One installation serves the whole suite, so its state is static and a change a test makes to the
// tree is seen by the tests after it.
class InstalledTree : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new TempDir("stowra-install");
        stagedPrefix_ = root_->path() / "staged";
        // This installs from the existing build tree, so the programs must have been built before
        // the suite runs.
        ProcessRun install = ChildProcess::run(STOWRA_CMAKE_COMMAND,
                                               {"--install", STOWRA_BINARY_DIR, "--prefix", stagedPrefix_}, {});
        installOutput_ = install.out + install.err;
        installed_ = install.exitStatus == 0;
        // Both names lie under the same temporary folder, so a plain rename is enough. Afterwards
        // the staged path no longer exists, and a program that still relied on it would fail.
        if (installed_)
            fs::rename(stagedPrefix_, root_->path() / "moved");
    }
    static void TearDownTestSuite()
    {
        delete root_;
        root_ = nullptr;
    }
    // A failed assertion here skips the test body, so after a failed install each test reports the
    // installer's output instead of missing files.
    void SetUp() override { ASSERT_TRUE(installed_) << installOutput_; }

    static fs::path prefix() { return root_->path() / "moved"; }

    static inline TempDir* root_ = nullptr;
    static inline fs::path stagedPrefix_;
    static inline bool installed_ = false;
    static inline std::string installOutput_;
};

TEST_F(InstalledTree, HoldsEveryPartInItsPlace)
{
    std::vector<std::string> parts = {
        "bin/stowra-cli",
        "bin/stowra-devserver",
        "share/stowra/strings/en.json",
        "share/stowra/strings/ja.json",
        "share/man/man1/stowra-cli.1",
        "share/man/man1/stowra-devserver.1",
        "share/bash-completion/completions/stowra-cli",
        "share/zsh/vendor-completions/_stowra-cli",
        "lib/systemd/system/stowra-devserver.service",
    };
    // These parts exist only when the windowed client was built. The application id is a string
    // literal, joined to its neighbours at compile time.
    if (STOWRA_HAVE_GUI) {
        for (const char* part :
             {"bin/stowra", "share/man/man1/stowra.1", "share/applications/" STOWRA_APP_ID ".desktop",
              "share/metainfo/" STOWRA_APP_ID ".metainfo.xml",
              "share/icons/hicolor/scalable/apps/" STOWRA_APP_ID ".svg"})
            parts.push_back(part);
    }
    for (const std::string& part : parts) {
        // The size is asked only once the file is known to exist, since file_size throws for a
        // missing one.
        EXPECT_TRUE(fs::is_regular_file(prefix() / part) && fs::file_size(prefix() / part) > 0) << part;
    }

    // The unit starts the server where this install put it.
    const std::string unit = test::fileText(prefix() / "lib/systemd/system/stowra-devserver.service");
    // The unit holds the staged path, not the moved one, because it is a text file that the rename
    // does not rewrite. The newline in front ties the match to the start of a line.
    EXPECT_NE(unit.find("\nExecStart=" + (stagedPrefix_ / "bin/stowra-devserver").string() + " "), std::string::npos)
        << unit;

    // Manual pages are made from each program's own --help.
    EXPECT_NE(test::fileText(prefix() / "share/man/man1/stowra-cli.1").find("device\\-id"), std::string::npos);
    // Manual page source writes a literal hyphen as \-, so the option --data is found there as
    // \-\-data.
    EXPECT_NE(test::fileText(prefix() / "share/man/man1/stowra-devserver.1").find("\\-\\-data"), std::string::npos);
}

TEST_F(InstalledTree, ThemeIconsHaveTheSizeOfTheirFolder)
{
    if (!STOWRA_HAVE_GUI)
        GTEST_SKIP() << "built without the windowed client";
    // A file that is no PNG measures 0 x 0, so it fails here just as a wrong size does.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(pngSize(prefix() / "share/icons/hicolor" / folder / "apps" / STOWRA_APP_ID ".png"),
                  std::make_pair(size, size))
            << folder;
    }
    const std::string desktop = test::fileText(prefix() / "share/applications/" STOWRA_APP_ID ".desktop");
    // The entry must be the bare id, which is the name the icon files carry in the theme folders,
    // not a path. The newlines on both sides make it match the whole line.
    EXPECT_NE(desktop.find("\nIcon=" STOWRA_APP_ID "\n"), std::string::npos) << desktop;
}

TEST_F(InstalledTree, ProgramsTellTheirVersion)
{
    std::vector<std::string> programs = {"stowra-cli", "stowra-devserver"};
    if (STOWRA_HAVE_GUI)
        programs.push_back("stowra");
    TempDir home("stowra-install-home");
    for (const std::string& program : programs) {
        ProcessRun run = ChildProcess::run(prefix() / "bin" / program, {"--version"}, isolated(home, "en"));
        EXPECT_EQ(run.exitStatus, 0) << program << ": " << run.err;
        // The whole output is compared, so an extra line or warning on standard output fails the
        // test.
        EXPECT_EQ(run.out, program + " " STOWRA_VERSION "\n");
    }
}

TEST_F(InstalledTree, CliFindsItsStringsBesideItself)
{
    // The installed tables get a mark, so a message read from the source tree would show without it.
    for (const std::string language : {"ja", "en"}) {
        // The table is edited in the shared installed tree and not restored. The other tests here
        // ask only that it exists and is not empty.
        const fs::path table = prefix() / "share/stowra/strings" / (language + ".json");
        auto strings = nlohmann::json::parse(test::fileText(table));
        const std::string expected = strings.at("message_cli_device_id_stored").get<std::string>() + " [installed]";
        strings["message_cli_device_id_stored"] = expected;
        // The temporary stream is closed at the end of this statement, so the table is fully
        // written before the program starts.
        std::ofstream(table) << strings.dump();

        // Each language gets a fresh home, so nothing saved by the run before can affect the
        // message.
        TempDir home("stowra-install-home");
        ProcessRun run = ChildProcess::run(prefix() / "bin/stowra-cli", {"device-id", "--new"},
                                           isolated(home, language));
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find(expected), std::string::npos) << language << ": " << run.out;
    }
}

} // namespace
} // namespace stowra::test
