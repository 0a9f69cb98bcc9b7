// A saved edit that the server refuses because its copy changed meanwhile: the question's three
// answers against a storage server of its own, and the edit survives each of them.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CloudService/records/Path.h"
#include "platform/Crypto.h"
#include "operations/StorageServiceLogic.h"
#include "platform/LocalizedStrings.h"
#include "tests/windows/WindowsFixture.h"
#include "windows/ColumnBrowser.h"
#include "windows/FileWindowController.h"

namespace stowra::test {
namespace {

// Uploads a file, opens it through the window, lets a second device replace it on the server and
// then saves the local copy, which brings up the conflict question. Each case scripts one answer
// beforehand and then checks three places: the server's file, a possible "(2)" file beside it, and
// the local edit. The server is read through StorageServiceLogic rather than the browser, so the
// results do not depend on what the window displays. The cases share one signed-in session, and
// each uses its own file name to stay independent.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReuploadConflictTest : public SignedInWindowsTest {
protected:
    int rowNamed(const std::string& name)
    {
        // Stays -1 when the wait runs out, which the caller's ASSERT_GE turns into a failure. The
        // rows are polled because they need not be there as soon as the side entry is selected.
        int found = -1;
        waitUntil([&] {
            for (int row = 0; row < browser().rowCountInColumn(0); ++row)
                if (browser().itemAtRow(row, 0)->displayName == name)
                    found = row;
            return found >= 0;
        });
        return found;
    }
    // The content of a file of My Folder as the server holds it; none when it is not there.
    std::optional<std::string> serverText(const std::string& name)
    {
        // A new folder record for each call, so children listed earlier cannot be mistaken for the
        // server's present state.
        auto folder = std::make_shared<fileInformation>();
        folder->uk = "/FOLDER";
        folder->fileType = 1;
        await([&](auto done) { StorageServiceLogic::getFolderInfo(folder, true, nullptr, done); });
        for (const FileInfoPtr& child : folder->childrensSnapshot())
            if (child->displayName == name) {
                auto bytes = std::make_shared<Bytes>();
                // 1 is the success result, as for the upload in the test. A failed download gives
                // the same empty optional as a missing file.
                if (await([&](auto done) {
                        StorageServiceLogic::downloadFile(bytes, child->uk.value_or(""), child->fileSize, std::nullopt,
                                                          std::nullopt, false, done);
                    }) != 1)
                    return std::nullopt;
                return std::string(bytes->begin(), bytes->end());
            }
        return std::nullopt;
    }
};

TEST_F(ReuploadConflictTest, EachAnswerKeepsTheEditAndDoesWhatItSays)
{
    struct Case {
        const char* name;
        std::size_t answer;
        // What the server holds afterwards under the name and under the free name beside it.
        const char* serverCopy;
        const char* besideCopy;
        bool opensServerCopy;
    };
    // The answer is the index of the button. With 0, keep.txt stays "theirs" and "keep (2).txt"
    // gets "mine"; with 1, "mine" replaces the server's copy; with 2, the server's copy is opened
    // and nothing is uploaded.
    const Case cases[] = {
        {"keep.txt", 0, "theirs", "mine", false},
        {"replace.txt", 1, "mine", nullptr, false},
        {"open.txt", 2, "theirs", nullptr, true},
    };
    ASSERT_TRUE(signIn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(await([&](auto done) {
                      StorageServiceLogic::uploadFileByFile(localFile(c.name, "original"), "/FILE", done);
                  }),
                  1);
        files().selectSideEntry(RootNodeType::MyFolder);
        const int row = rowNamed(c.name);
        ASSERT_GE(row, 0);
        const FileInfoPtr node = browser().itemAtRow(row, 0);
        std::vector<std::string> opened;
        // Stands in for the desktop's opener: it records the path, which is how the test learns
        // where the downloaded copy lies.
        files().openWithDefaultApplication = [&](const std::string& path) {
            opened.push_back(path);
            return true;
        };
        browser().setClicked(row, 0);
        files().doMenuOpen();
        ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
        const std::string local = opened.front();

        // The same user saves a new version from another device; then the edit here is saved.
        const std::string theirs = "theirs";
        const auto other = server->signIn("acme", "kato", "pw-1234", "dev-other");
        ASSERT_EQ(other.status, 200);
        // The query and the range must describe the same bytes: "theirs" has six, so size is 6 and
        // the inclusive range is 0-5.
        const auto put = server->request("PUT",
                                         std::string("/FILE/") + c.name + "?md5=" + Crypto::md5Hex(theirs) + "&size=6",
                                         {{"Authorization", other.authorization},
                                          {"X-Device-Id", "dev-other"},
                                          {"x-qrv-app-type", "file"},
                                          {"x-qrv-file-write-range", "0-5"}},
                                         theirs);
        ASSERT_EQ(put.status, 200) << put.body;
        // Clearing makes front() below this case's question and not the previous one's. The answer
        // has to be scripted before the save, since the question may come at any moment after it.
        questions->clear();
        questions->script({c.answer});
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a later modification time
        // The temporary stream is closed at the end of this statement, so the whole edit is
        // written before the wait starts.
        std::ofstream(local, std::ios::trunc) << "mine";
        const bool asked = waitUntil([&] { return !questions->asked().empty(); }, std::chrono::seconds(10));
        ASSERT_TRUE(asked) << serverText(c.name).value_or("none") << " alerts " << alerts->alerts().size();
        EXPECT_EQ(questions->asked().front().messageText,
                  LocalizedStrings::fill(L("custom_reupload_conflict"), c.name));

        const std::string stem = std::filesystem::path(c.name).stem().string();
        const std::string beside = stem + " (2).txt";
        // The upload runs on after the question is answered, so the expected copies are waited
        // for. The plain checks further down can then read the server once.
        if (c.besideCopy) {
            EXPECT_TRUE(waitUntil([&] { return serverText(beside) == std::string(c.besideCopy); }));
        }
        if (std::string(c.serverCopy) == "mine") {
            EXPECT_TRUE(waitUntil([&] { return serverText(c.name) == std::string("mine"); }));
        }
        if (c.opensServerCopy) {
            ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
            // The server's copy must land on a path of its own; downloading it over the first one
            // would destroy the edit.
            EXPECT_NE(opened[1], local);
            EXPECT_EQ(readText(opened[1]), "theirs");
        }
        EXPECT_EQ(serverText(c.name), std::string(c.serverCopy));
        // For the answers that keep no second copy, "replace (2).txt" or "open (2).txt" must not
        // turn up.
        if (!c.besideCopy) {
            EXPECT_FALSE(serverText(beside).has_value());
        }
        EXPECT_EQ(readText(local), "mine"); // the edit itself is never touched
        EXPECT_TRUE(alerts->alerts().empty());
    }
}

} // namespace
} // namespace stowra::test
