// The --screenshot run of the built windowed client against the demo server, without a display:
// every state it photographs is reached and written as a picture of a plausible size.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Crypto.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"
#include "windows/ScreenshotRun.h"

namespace stowra::test {
namespace {

struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The width and height of a PNG's header chunk; zero when the file is no PNG.
PngSize pngSize(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!in || !std::equal(std::begin(signature), std::end(signature), head) ||
        std::string(reinterpret_cast<char*>(head + 12), 4) != "IHDR")
        return {};
    auto word = [&](int at) {
        return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 | std::uint32_t(head[at + 2]) << 8 |
               std::uint32_t(head[at + 3]);
    };
    return {word(16), word(20)};
}

// Plays the other device the run asks for: once the request appears, saves another version of the
// named file as the same user from another device, then removes the request.
void answerChangeRequest(const DevServer& server, const std::filesystem::path& request, const std::atomic<bool>& stop)
{
    while (!stop) {
        std::ifstream in(request);
        std::string folder, name;
        if (std::getline(in, folder) && std::getline(in, name)) {
            in.close();
            const std::string theirs = "A version saved on another device.\n";
            const auto other = server.signIn("demo", "alice", "stowra-demo", "dev-other");
            const std::string key = "/FILE" + folder.substr(std::string("/FOLDER").size()) + "/" + name;
            server.request("PUT", key + "?md5=" + Crypto::md5Hex(theirs) + "&size=" + std::to_string(theirs.size()),
                           {{"Authorization", other.authorization},
                            {"X-Device-Id", "dev-other"},
                            {"x-qrv-app-type", "file"},
                            {"x-qrv-file-write-range", "0-" + std::to_string(theirs.size() - 1)}},
                           theirs);
            // The folder download that follows is slowed, so that its row is still running.
            const std::string pattern = "^/(FOLDER|FILE)" + folder.substr(std::string("/FOLDER").size()) + "(/|$)";
            server.addFault(R"x({"pattern": )x" + DevServer::jsonString(pattern) +
                            R"x(, "method": "GET", "kind": "delay", "delayMs": 1500, "count": 12})x");
            std::filesystem::remove(request);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(ScreenshotRunTest, WritesEveryStateAgainstTheDemoServer)
{
    DevServer::Options options;
    options.demo = true;
    DevServer server(options);
    ASSERT_TRUE(server.ok()) << server.startError();
    TempDir home("stowra-screenshot-home");
    TempDir pictures("stowra-screenshots");
    const std::filesystem::path folder = pictures.path() / "en";

    std::atomic<bool> stop = false;
    std::thread otherDevice(
        [&server, &folder, &stop] { answerChangeRequest(server, folder / ScreenshotRun::kChangeRequest, stop); });
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    const ProcessRun run = ChildProcess::run(std::string(STOWRA_BINARY_DIR) + "/windows/stowra",
                                             {"--server", address, "--login-server", address, "--http", "--company",
                                              "demo", "--user", "alice", "--screenshot", folder.string()},
                                             {{"STOWRA_HOME", home.str()},
                                              {"STOWRA_PASSWORD", "stowra-demo"},
                                              {"QT_QPA_PLATFORM", "offscreen"},
                                              {"LANGUAGE", "en"}});
    stop = true;
    otherDevice.join();
    EXPECT_EQ(run.exitStatus, 0) << run.err;

    for (const char* name : {"login.png", "login-failed.png", "files.png", "preview.png", "settings.png", "weblink.png",
                             "reupload-conflict.png", "transfers.png"}) {
        SCOPED_TRACE(name);
        const PngSize size = pngSize(folder / name);
        EXPECT_GE(size.width, 200u);
        EXPECT_GE(size.height, 60u); // the conflict question is one line of text over its buttons
        EXPECT_GT(std::filesystem::exists(folder / name) ? std::filesystem::file_size(folder / name) : 0, 2000u);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / ScreenshotRun::kChangeRequest));
}

} // namespace
} // namespace stowra::test
