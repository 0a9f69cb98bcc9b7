#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/RunLoopMainQueue.h"

using namespace stowra;
using namespace std::chrono_literals;

TEST(RunLoopMainQueue, RunsJobsInOrderIncludingThoseQueuedByJobs)
{
    RunLoopMainQueue queue;
    std::vector<int> order;
    queue.async([&] {
        order.push_back(1);
        queue.async([&] { order.push_back(3); });
    });
    queue.async([&] { order.push_back(2); });
    EXPECT_EQ(queue.drainPending(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.drainPending(), 0u);
}

TEST(RunLoopMainQueue, SyncFromABackgroundThreadWaitsUntilTheMainThreadRanTheJob)
{
    RunLoopMainQueue queue;
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    bool sawResult = false;
    std::thread worker([&] {
        int value = 0;
        queue.sync([&] {
            value = 42;
            ranOn = std::this_thread::get_id();
        });
        sawResult = value == 42;
        returned = true;
        queue.wake();
    });
    EXPECT_TRUE(queue.runUntil([&] { return returned.load(); }, 30s));
    worker.join();
    EXPECT_TRUE(sawResult);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(RunLoopMainQueue, SyncOnTheMainThreadRunsInline)
{
    RunLoopMainQueue queue;
    bool ran = false;
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(queue.isMainThread());
    EXPECT_EQ(queue.pendingCount(), 0u);
    bool otherIsMain = true;
    std::thread([&] { otherIsMain = queue.isMainThread(); }).join();
    EXPECT_FALSE(otherIsMain);
}

TEST(RunLoopMainQueue, RunUntilWakesForAJobPostedLaterAndGivesUpAfterItsTimeOut)
{
    RunLoopMainQueue queue;
    bool done = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(50ms);
        queue.async([&] { done = true; });
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(queue.runUntil([&] { return done; }, 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s); // woken by the job, not by the time-out
    poster.join();

    EXPECT_FALSE(queue.runUntil([] { return false; }, 20ms));
}

TEST(RunLoopMainQueue, RunEndsOnStopAndSurvivesAJobThatThrows)
{
    RunLoopMainQueue queue;
    std::vector<int> seen;
    queue.async([] { throw std::runtime_error("bad job"); });
    queue.async([&] { seen.push_back(1); });
    queue.async([&] { queue.stop(); });
    queue.async([&] { seen.push_back(2); }); // stays queued after the stop
    queue.run();
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_EQ(queue.pendingCount(), 1u);

    std::thread stopper([&] { queue.stop(); });
    stopper.join();
    queue.run(); // the earlier stop makes it return at once, after nothing
    EXPECT_EQ(queue.pendingCount(), 1u);
}

TEST(MainQueue, InstanceIsTheQueueSetLast)
{
    auto first = std::make_shared<RunLoopMainQueue>();
    auto second = std::make_shared<RunLoopMainQueue>();
    MainQueue::setInstance(first);
    EXPECT_TRUE(MainQueue::hasInstance());
    EXPECT_EQ(&MainQueue::instance(), first.get());
    MainQueue& held = MainQueue::instance();
    MainQueue::setInstance(second);
    first.reset();
    EXPECT_EQ(&MainQueue::instance(), second.get());
    held.async([] {}); // a replaced queue stays usable for whoever still holds it
}

TEST(MainQueue, ADefaultQueueHasNoMainThreadUntilSomeoneRunsIt)
{
    MainQueue::setInstance(nullptr);
    bool isMainFromBackground = true;
    std::thread([&] { isMainFromBackground = MainQueue::instance().isMainThread(); }).join();
    EXPECT_FALSE(isMainFromBackground); // a background thread that asked first did not become main
    EXPECT_FALSE(MainQueue::instance().isMainThread());
    auto* loop = dynamic_cast<RunLoopMainQueue*>(&MainQueue::instance());
    ASSERT_NE(loop, nullptr);
    bool ran = false;
    loop->async([&] { ran = true; });
    loop->drainPending();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(MainQueue::instance().isMainThread());
}
