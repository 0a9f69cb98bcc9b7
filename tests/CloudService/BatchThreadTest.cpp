/*
 * Drives the engine's batch queue against a fake storage service and checks which uploads reach it
 * and in what order. queuedPut queues a small upload; the runner is then started by another
 * command or by forceStartBatch and works in the background while the test polls with waitFor. The
 * fake's script supplies results, and putPaths, the queue count and recorded notifications show
 * what the runner did. Expectations about the runner therefore have to wait for its effect or its
 * end first.
 */
#include "CloudService/engine/BatchThread.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <thread>

#include "CloudService/engine/CloudService.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/records/ResultCode.h"
#include "platform/NotificationCenter.h"
#include "tests/support/EngineFixture.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;

// Polls on the calling thread every 10 ms. The condition is tested before the clock, so one that
// already holds succeeds even with a zero time-out.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Counts the notifications of one name while the test runs.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::string& name)
    {
        // The observer keeps this, so the destructor removes it before the members go. The lock
        // covers notifications posted while the test reads.
        id_ = NotificationCenter::defaultCenter().addObserver(name, [this](const Notification& n) {
            std::lock_guard lock(mutex_);
            seen_.push_back(n);
        });
    }
    ~NotificationRecorder() { NotificationCenter::defaultCenter().removeObserver(id_); }
    std::vector<Notification> seen() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    NotificationCenter::ObserverId id_ = 0;
    mutable std::mutex mutex_;
    std::vector<Notification> seen_;
};

class BatchThreadTest : public test::EngineFixture {
protected:
    // The runner's waits shortened: the tests wait for what the runner does, not for its pauses.
    void SetUp() override
    {
        EngineFixture::SetUp();
        engine_->setBatchPauses({std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
    }
    // The upload takes its three bytes from memory, so no local file is needed. displayName is the
    // last part of the remote path, by which the tests tell entries apart.
    CloudServiceCommandPtr queuedPut(const std::string& remote)
    {
        auto put = CommandFactory::makePutCommand(std::nullopt, remote, makeBytes({1, 2, 3}));
        put->inputParameter->displayName = fs::path(remote).filename().string();
        engine_->doCommand(ExecuteMode::Batch, put);
        return put;
    }
    std::vector<std::string> putPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& call : fake_->calls("put"))
            paths.push_back(call.path);
        return paths;
    }
};

TEST_F(BatchThreadTest, BatchModeOnlyQueuesAndTheNextCommandStartsTheRunner)
{
    signIn();
    NotificationRecorder completed("BatchCommandCompleted");
    auto put = queuedPut("/FILE/a.txt");
    EXPECT_EQ(put->executeMode, 0);
    ASSERT_EQ(engine_->getBatchCount(), 1u);
    auto entry = engine_->batchEntries().front();
    EXPECT_EQ(entry->displayName, "a.txt");
    EXPECT_EQ(entry->filesize, 3u);
    const std::string archive = entry->fileName.value();
    EXPECT_EQ(fs::path(archive).parent_path(), fs::path(home() + "/tmp/do_not_delete_command/cmd"));
    auto stored = CloudServiceCommand::read2Cmd(archive);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->localpath, archive);
    EXPECT_EQ(fake_->callCount("put"), 0u);
    EXPECT_FALSE(engine_->isBatchRunning());

    // An unrelated command is enough to start the runner. The archive has to be gone by the time
    // the count is 0, as the check on the file does not wait.
    run(CommandFactory::makeLsCommand("/FOLDER"));
    ASSERT_TRUE(waitFor([&] { return engine_->getBatchCount() == 0; }));
    EXPECT_EQ(putPaths(), (std::vector<std::string>{"/FILE/a.txt"}));
    EXPECT_FALSE(fs::exists(archive));
    // The notification may come after the queue is empty, so it gets its own wait.
    ASSERT_TRUE(waitFor([&] { return !completed.seen().empty(); }));
    EXPECT_EQ(std::any_cast<std::vector<std::string>>(completed.seen()[0].object),
              (std::vector<std::string>{"/FILE/a.txt"}));
}

TEST_F(BatchThreadTest, StopCodeStopsTheBatchAndKeepsTheCommandFirst)
{
    signIn();
    NotificationRecorder stopped("BATCH_STOPED");
    fake_->script("put", {ResultCode::DeviceNotAuthorised});
    queuedPut("/FILE/a.txt");
    queuedPut("/FILE/b.txt");
    engine_->forceStartBatch();
    ASSERT_TRUE(waitFor([&] { return !stopped.seen().empty(); }));
    // The notification can arrive before the runner has ended, hence the second wait.
    ASSERT_TRUE(waitFor([&] { return !engine_->isBatchRunning(); }));
    EXPECT_TRUE(engine_->forceStopFlag());
    EXPECT_EQ(engine_->getBatchCount(), 2u);
    EXPECT_EQ(engine_->batchEntries().front()->displayName, "a.txt");
    // While force-stopped, running other commands does not restart it.
    run(CommandFactory::makeLsCommand("/FOLDER"));
    EXPECT_FALSE(engine_->isBatchRunning());
    // One put in all: a.txt was not repeated and b.txt not begun.
    EXPECT_EQ(putPaths(), (std::vector<std::string>{"/FILE/a.txt"}));
}

TEST_F(BatchThreadTest, CancelledCommandIsTriedAgainAndGoneSharedFileGoesToTheEnd)
{
    signIn();
    // The engine itself repeats a gone upload once as a creation; only a second 22 reaches the batch.
    fake_->script("put", {ResultCode::Cancelled, ResultCode::Success, ResultCode::Gone, ResultCode::Gone});
    queuedPut("/FILE/a.txt");
    queuedPut("/SHAREFILE/s.txt");
    queuedPut("/FILE/c.txt");
    engine_->forceStartBatch();
    ASSERT_TRUE(waitFor([&] { return engine_->getBatchCount() == 0; }, std::chrono::seconds(20)));
    // a.txt is cancelled and repeated, s.txt uses up both Gone results and moves behind c.txt, and
    // the puts of c.txt and the last s.txt come after the end of the script.
    EXPECT_EQ(putPaths(), (std::vector<std::string>{"/FILE/a.txt", "/FILE/a.txt", "/SHAREFILE/s.txt",
                                                    "/SHAREFILE/s.txt", "/FILE/c.txt", "/SHAREFILE/s.txt"}));
}

TEST_F(BatchThreadTest, RunnerThatFindsTheNetworkDownKeepsTheQueue)
{
    signIn();
    queuedPut("/FILE/a.txt");
    // checks++ == 0 holds for the first call alone. Later calls negate waitFor, so once
    // seenRunning is set they report the network as down; if it were not set in time, they would
    // report it as up.
    std::atomic<int> checks{0};
    std::atomic<bool> seenRunning{false};
    // Up for the start only; the runner's own look waits until the test has seen it running.
    engine_->setReachabilityCheck([&] { return checks++ == 0 || !waitFor([&] { return seenRunning.load(); }); });
    engine_->forceStartBatch();
    EXPECT_TRUE(engine_->isBatchRunning());
    seenRunning = true;
    ASSERT_TRUE(waitFor([&] { return !engine_->isBatchRunning(); }));
    EXPECT_EQ(engine_->getBatchCount(), 1u);
    EXPECT_EQ(fake_->callCount("put"), 0u);
}

TEST_F(BatchThreadTest, CancelWithoutEntryEmptiesTheQueueButKeepsTheFiles)
{
    queuedPut("/FILE/a.txt");
    queuedPut("/FILE/b.txt");
    // Taken before cancelling, since the archive names are needed after the entries have left the
    // queue.
    auto entries = engine_->batchEntries();
    engine_->cancelCommand(entries[0]);
    ASSERT_EQ(engine_->getBatchCount(), 1u);
    EXPECT_EQ(engine_->batchEntries()[0]->displayName, "b.txt");
    engine_->cancelCommand(nullptr);
    EXPECT_EQ(engine_->getBatchCount(), 0u);
    for (const auto& entry : entries)
        EXPECT_TRUE(fs::exists(entry->fileName.value()));
}

TEST_F(BatchThreadTest, UnreadableArchiveEndsTheBatchAndStays)
{
    signIn();
    queuedPut("/FILE/a.txt");
    fs::remove(engine_->batchEntries()[0]->fileName.value());
    // Popping an entry whose archive is missing gives null. The entry stays queued, so the runner
    // started next meets it again and must end instead of trying it for ever.
    EXPECT_EQ(engine_->popCommand(), nullptr);
    engine_->forceStartBatch();
    ASSERT_TRUE(waitFor([&] { return !engine_->isBatchRunning(); }));
    EXPECT_EQ(engine_->getBatchCount(), 1u);
}

} // namespace
} // namespace stowra
