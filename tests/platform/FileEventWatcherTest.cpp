/*
 * Exercises the file watcher on real folders in a temporary directory. The watcher hands batches
 * of changed paths to a callback, which queues them in a BatchRecorder; the test then takes them
 * out in order and looks for the path it expects. The fixture makes a folder with one file before
 * it starts the watcher, so each of its cases begins from a known tree. Cases change the tree
 * first and wait afterwards, relying on the queue to hold batches that arrive early.
 */
#include "platform/FileEventWatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects the delivered batches; waits wake as soon as a batch arrives.
class BatchRecorder {
public:
    void add(std::vector<std::string> batch)
    {
        std::lock_guard lock(mutex_);
        batches_.push_back(std::move(batch));
        cv_.notify_all();
    }
    // The next batch, or none when nothing arrives within the bound.
    std::optional<std::vector<std::string>> next(std::chrono::milliseconds bound = 5000ms)
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so a batch queued before the call is returned
        // at once, and a spurious wake-up does not end the wait.
        if (!cv_.wait_for(lock, bound, [&] { return !batches_.empty(); }))
            return std::nullopt;
        auto batch = std::move(batches_.front());
        batches_.pop_front();
        return batch;
    }
    // Waits for a batch that names `path`, skipping batches about other files.
    bool sawChange(const std::string& path)
    {
        // The bound applies to each wait, not to the whole search: every unrelated batch starts a
        // new five seconds. Skipped batches are gone for later calls.
        while (auto batch = next())
            if (std::find(batch->begin(), batch->end(), path) != batch->end())
                return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<std::string>> batches_;
};

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A short latency: each case waits for the batch it expects, so only the time to deliver it counts.
class FileEventWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root / "folder1");
        writeFile(root / "folder1" / "a.txt", "first");
        watcher = std::make_unique<FileEventWatcher>(
            root.string(), latency, [this](const std::vector<std::string>& paths) { recorder.add(paths); },
            [](std::function<void()> job) { job(); });
        ASSERT_TRUE(watcher->start());
    }

    // SetUp reads this after the constructors have run, which is why a derived fixture can change
    // it in its own constructor.
    std::chrono::milliseconds latency = 50ms;
    test::TempDir dir;
    fs::path root = dir.path() / "file_cache";
    BatchRecorder recorder;
    // Declared last so that it is destroyed first: its callback uses the recorder, and its root
    // lies in the temporary folder.
    std::unique_ptr<FileEventWatcher> watcher;
};

TEST_F(FileEventWatcherTest, ReportsEachKindOfSaveAsAChangeOfTheFile)
{
    const std::string file = (root / "folder1" / "a.txt").string();
    struct Save {
        const char* name;
        std::function<void()> run;
    };
    const Save saves[] = {
        {"plain write", [&] { writeFile(file, "edited in place"); }},
        {"rename over",
         [&] {
             // The target itself is not written here; its new content arrives by the rename alone.
             writeFile(root / "folder1" / ".a.txt.tmp", "saved through a temporary file");
             fs::rename(root / "folder1" / ".a.txt.tmp", file);
         }},
        {"truncate and rewrite",
         [&] {
             fs::resize_file(file, 0);
             std::ofstream(file, std::ios::binary | std::ios::app) << "rewritten";
         }},
    };
    for (const Save& save : saves) {
        SCOPED_TRACE(save.name);
        save.run();
        EXPECT_TRUE(recorder.sawChange(file));
    }
}

// The application's own latency, so that two saves in a row surely fall inside one batch.
class FileEventWatcherLatencyTest : public FileEventWatcherTest {
protected:
    FileEventWatcherLatencyTest() { latency = 300ms; }
};

TEST_F(FileEventWatcherLatencyTest, TwoSavesInsideTheLatencyMakeOneBatchNamingTheFileOnce)
{
    const std::string file = (root / "folder1" / "a.txt").string();
    writeFile(file, "one");
    writeFile(file, "two");
    auto batch = recorder.next();
    ASSERT_TRUE(batch);
    // Two writes to one path must be merged: a count of 2 would mean the batch lists events rather
    // than files.
    EXPECT_EQ(std::count(batch->begin(), batch->end(), file), 1);
    // Events come in order: every batch up to the one naming a later file is free of the saved one.
    const std::string marker = (root / "folder1" / "marker.txt").string();
    writeFile(marker, "later");
    while ((batch = recorder.next())) {
        EXPECT_EQ(std::count(batch->begin(), batch->end(), file), 0);
        if (std::find(batch->begin(), batch->end(), marker) != batch->end())
            break;
    }
    // An empty batch here means next() ran out of time, since the break leaves the marker's batch
    // in place.
    EXPECT_TRUE(batch) << "the later file was never reported";
}

TEST_F(FileEventWatcherTest, WatchesFoldersCreatedAfterTheStart)
{
    // The file may be written before the watcher has got to the new folders. The first check
    // therefore covers finding what is already there, the second a live watch on the inner folder.
    fs::create_directories(root / "new" / "deeper");
    const std::string file = (root / "new" / "deeper" / "b.txt").string();
    writeFile(file, "downloaded");
    EXPECT_TRUE(recorder.sawChange(file));
    writeFile(file, "edited");
    EXPECT_TRUE(recorder.sawChange(file));
}

TEST_F(FileEventWatcherTest, FollowsAFolderRenamedInsideTheRoot)
{
    fs::rename(root / "folder1", root / "renamed");
    const std::string file = (root / "renamed" / "a.txt").string();
    EXPECT_TRUE(recorder.sawChange(file)); // a folder that arrives is looked through
    writeFile(file, "edited after the rename");
    EXPECT_TRUE(recorder.sawChange(file));
}

TEST_F(FileEventWatcherTest, WatchesTheRootAgainAfterItWasClearedAway)
{
    // This removes the watched root itself, not just its content; the next line makes it anew as
    // the parent of folder2.
    fs::remove_all(root);
    fs::create_directories(root / "folder2");
    const std::string file = (root / "folder2" / "c.txt").string();
    writeFile(file, "downloaded again");
    EXPECT_TRUE(recorder.sawChange(file));
    writeFile(file, "edited");
    EXPECT_TRUE(recorder.sawChange(file));
}

TEST(FileEventWatcher, StopsAndRestartsCleanly)
{
    test::TempDir dir;
    BatchRecorder recorder;
    FileEventWatcher watcher(dir.str(), 100ms, [&](const std::vector<std::string>& p) { recorder.add(p); }, {});
    ASSERT_TRUE(watcher.start());
    watcher.stop();
    EXPECT_FALSE(watcher.running());
    writeFile(dir.path() / "unseen.txt", "while stopped");
    ASSERT_TRUE(watcher.start());
    writeFile(dir.path() / "seen.txt", "after restart");
    auto batch = recorder.next();
    ASSERT_TRUE(batch);
    // Comparing the whole batch also shows that the restart does not report the file written while
    // stopped.
    EXPECT_EQ(*batch, std::vector<std::string>{(dir.path() / "seen.txt").string()});
}

} // namespace
} // namespace stowra
