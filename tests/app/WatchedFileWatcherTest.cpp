#include "app/WatchedFileWatcher.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/RunLoopMainQueue.h"
#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records the uploads asked for and answers each with the next result of its script.
class ScriptedUploader : public WatchedFileUploader {
public:
    struct Call {
        WatchEntry entry;
        std::string path;
        std::string content;
    };
    void uploadWatchedFile(const WatchEntry& entry, const std::string& changedPath,
                           std::function<void(int)> done) override
    {
        std::ifstream in(changedPath);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        calls.push_back({entry, changedPath, content});
        int result = results.empty() ? 1 : results.front();
        if (!results.empty())
            results.erase(results.begin());
        done(result);
    }
    std::vector<Call> calls;
    std::vector<int> results;
};

class WatchedFileWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(cache);
        watcher.setUploader(uploader);
        uploadedObserver = center.addObserver(WatchedFileWatcher::kWatchFileUploaded,
                                              [this](const Notification& n) { uploaded.push_back(n); });
        ASSERT_TRUE(watcher.start());
    }

    // A downloaded copy in a folder named after the record's folder id, as opening a file leaves it.
    std::string openedCopy(const std::string& folderId, const std::string& name, const std::string& uk)
    {
        fs::path path = cache / folderId / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "as downloaded";
        fs::last_write_time(path, fs::file_time_type::clock::now() - 60s);
        list.addWatchFile(uk, uk, path.string(), "20240101T000000", "1");
        return path.string();
    }
    bool waitForUploads(std::size_t count)
    {
        return queue.runUntil([&] { return uploader->calls.size() >= count; }, 5000ms);
    }
    // Lets every batch of the last latency window arrive.
    void settle()
    {
        queue.runUntil([] { return false; }, 700ms);
    }

    test::TempDir dir;
    fs::path cache = dir.path() / "tmp" / "file_cache";
    RunLoopMainQueue queue;
    NotificationCenter center;
    WatchList list;
    std::shared_ptr<ScriptedUploader> uploader = std::make_shared<ScriptedUploader>();
    WatchedFileWatcher watcher{list, cache.string(), center,
                               [this](std::function<void()> job) { queue.async(std::move(job)); }, 200ms};
    NotificationCenter::ObserverId uploadedObserver = 0;
    std::vector<Notification> uploaded;
};

TEST_F(WatchedFileWatcherTest, AnEditedCopyInItsFolderIdFolderIsUploadedToItsKey)
{
    std::string path = openedCopy("4711", "report.txt", "/FILE/docs/report.txt");
    std::string unwatched = (cache / "4712" / "notes.txt").string();
    fs::create_directories(cache / "4712");
    std::ofstream(unwatched) << "no entry for this one";
    std::ofstream(path) << "edited";

    ASSERT_TRUE(waitForUploads(1));
    settle();
    ASSERT_EQ(uploader->calls.size(), 1u);
    EXPECT_EQ(uploader->calls[0].entry.uk, "/FILE/docs/report.txt");
    EXPECT_EQ(uploader->calls[0].path, path);
    EXPECT_EQ(uploader->calls[0].content, "edited");
    EXPECT_EQ(uploader->calls[0].entry.timestamp, "20240101T000000");
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(std::any_cast<WatchEntry>(uploaded[0].object).uk, "/FILE/docs/report.txt");
    EXPECT_EQ(uploaded[0].userInfo.at("watchInfo").toText(), "/FILE/docs/report.txt");
}

TEST_F(WatchedFileWatcherTest, ARenameOverSaveAndTwoQuickSavesUploadOnceEach)
{
    std::string path = openedCopy("F1", "a.txt", "/SHAREFILE/team/a.txt");
    std::ofstream(cache / "F1" / "a.txt~") << "saved by rename";
    fs::rename(cache / "F1" / "a.txt~", path);
    ASSERT_TRUE(waitForUploads(1));
    settle();
    EXPECT_EQ(uploader->calls.size(), 1u);
    EXPECT_EQ(uploader->calls[0].content, "saved by rename");

    std::ofstream(path) << "first save";
    std::ofstream(path) << "second save";
    ASSERT_TRUE(waitForUploads(2));
    settle();
    EXPECT_EQ(uploader->calls.size(), 2u);
    EXPECT_EQ(uploader->calls[1].content, "second save");
}

TEST_F(WatchedFileWatcherTest, AFailedUploadKeepsTheNewTimeAndTheNextSaveTriesAgain)
{
    uploader->results = {2, 1};
    std::string path = openedCopy("F1", "a.txt", "/FILE/a.txt");
    std::ofstream(path) << "first try";
    ASSERT_TRUE(waitForUploads(1));
    settle();
    EXPECT_TRUE(uploaded.empty());
    EXPECT_EQ(list.entries().at(0).lastModified, fs::last_write_time(path));

    std::ofstream(path) << "second try";
    ASSERT_TRUE(waitForUploads(2));
    EXPECT_EQ(uploader->calls[1].content, "second try");
    EXPECT_EQ(uploaded.size(), 1u);
}

TEST_F(WatchedFileWatcherTest, UnchangedOrUnknownPathsUploadNothing)
{
    std::string path = openedCopy("F1", "a.txt", "/FILE/a.txt");
    watcher.handleBatch({path, (cache / "F1" / "missing.txt").string(), "/etc/passwd"});
    EXPECT_TRUE(uploader->calls.empty());
}

} // namespace
} // namespace stowra
