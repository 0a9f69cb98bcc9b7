#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/BackgroundQueue.h"
#include "platform/OperationQueue.h"
#include "platform/SerialQueue.h"

using namespace stowra;
using namespace std::chrono_literals;

namespace {

// Counts jobs running at once and lets a test hold them until enough have started.
class ConcurrencyProbe {
public:
    void enter()
    {
        std::lock_guard lock(mutex_);
        ++running_;
        ++started_;
        maxRunning_ = std::max(maxRunning_, running_);
        changed_.notify_all();
    }
    void leave()
    {
        std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
    }
    // Waits until `count` jobs have started; false after the time-out.
    bool awaitStarted(int count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return started_ >= count; });
    }
    // Waits until `count` jobs have been running at the same moment (once is enough).
    bool awaitPeak(int count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return maxRunning_ >= count; });
    }
    int maxRunning()
    {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0, started_ = 0, maxRunning_ = 0;
};

} // namespace

TEST(BackgroundQueue, GrowsWhenEveryThreadIsBlockedAndShrinksWhenIdle)
{
    BackgroundQueue queue("test", 256, 50ms);
    constexpr int kJobs = 24;
    ConcurrencyProbe probe;
    std::atomic<int> sawAllStarted{0};
    for (int i = 0; i < kJobs; ++i)
        queue.async([&] {
            probe.enter();
            // Every job blocks until all have started: only a growing queue lets that happen.
            if (probe.awaitStarted(kJobs, 20s))
                ++sawAllStarted;
            probe.leave();
        });
    EXPECT_TRUE(queue.waitUntilIdle());
    EXPECT_EQ(sawAllStarted.load(), kJobs);
    EXPECT_GE(probe.maxRunning(), kJobs);

    for (int i = 0; i < 200 && queue.threadCount() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(queue.threadCount(), 0u);

    std::atomic<bool> ranAgain{false};
    queue.async([&] { ranAgain = true; });
    queue.waitUntilIdle();
    EXPECT_TRUE(ranAgain);
}

TEST(SerialQueue, RunsOneJobAtATimeInOrder)
{
    SerialQueue queue("uploadWatchFileQueue");
    ConcurrencyProbe probe;
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        queue.async([&, i] {
            probe.enter();
            order.push_back(i);
            std::this_thread::yield();
            probe.leave();
        });
    int inside = -1;
    queue.sync([&] {
        // sync from the queue itself runs inline instead of waiting for itself
        queue.sync([&] { inside = static_cast<int>(order.size()); });
    });
    EXPECT_EQ(inside, 50);
    EXPECT_EQ(probe.maxRunning(), 1);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(queue.name(), "uploadWatchFileQueue");
}

TEST(SerialQueue, DestructionRunsTheQueuedJobsAndJoins)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("q");
        for (int i = 0; i < 20; ++i)
            queue.async([&] {
                std::this_thread::sleep_for(1ms);
                ++ran;
            });
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST(OperationQueue, NeverRunsMoreThanItsLimitAndReachesIt)
{
    OperationQueue queue(3, "engine");
    ConcurrencyProbe probe;
    std::atomic<int> reachedLimit{0};
    for (int i = 0; i < 12; ++i)
        queue.addOperation([&] {
            probe.enter();
            if (probe.awaitPeak(3, 200ms))
                ++reachedLimit;
            std::this_thread::sleep_for(2ms);
            probe.leave();
        });
    EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished());
    EXPECT_EQ(probe.maxRunning(), 3);
    EXPECT_GT(reachedLimit.load(), 0);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, CancelDropsOperationsThatHaveNotStarted)
{
    OperationQueue queue(1);
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<int> ran{0};
    ConcurrencyProbe probe;
    queue.addOperation([&] {
        probe.enter();
        std::lock_guard wait(gate);
        ++ran;
        probe.leave();
    });
    for (int i = 0; i < 5; ++i)
        queue.addOperation([&] { ++ran; });
    ASSERT_TRUE(probe.awaitStarted(1, 20s));
    EXPECT_EQ(queue.operationCount(), 6u);
    EXPECT_EQ(queue.cancelAllOperations(), 5u);
    hold.unlock();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 1);
}

TEST(OperationQueue, RaisingTheLimitStartsWaitingOperations)
{
    OperationQueue queue(1);
    ConcurrencyProbe probe;
    for (int i = 0; i < 4; ++i)
        queue.addOperation([&] {
            probe.enter();
            probe.awaitPeak(4, 20s);
            probe.leave();
        });
    ASSERT_TRUE(probe.awaitStarted(1, 20s));
    queue.setMaxConcurrentOperationCount(4);
    EXPECT_TRUE(probe.awaitStarted(4, 20s));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(probe.maxRunning(), 4);
}
