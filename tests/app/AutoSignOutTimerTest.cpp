#include "app/AutoSignOutTimer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/MainQueueTimerScheduler.h"
#include "tests/app/ManualTimerScheduler.h"

namespace stowra {
namespace {

using namespace std::chrono_literals;

class AutoSignOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        config->isAutoSignOut = true;
        config->expireTime = 60;
        timer.setSignOutHandler([this] { signOuts.push_back(clock.now()); });
    }

    ConfigInfoPtr config = std::make_shared<ConfigInfo>();
    test::ManualTimerScheduler clock;
    AutoSignOutTimer timer{config, clock};
    std::vector<std::chrono::milliseconds> signOuts;
};

TEST_F(AutoSignOut, EveryServerAccessRestartsTheCount)
{
    timer.startAutoLogoutTime();
    EXPECT_TRUE(timer.isRunLogoutTime());
    clock.advance(10s);
    timer.onServerAccessCompleted();
    clock.advance(30s);
    timer.onServerAccessCompleted(); // at 40 s
    clock.advance(59s);
    EXPECT_TRUE(signOuts.empty());
    clock.advance(1s);
    EXPECT_EQ(signOuts, std::vector<std::chrono::milliseconds>{100s});
    EXPECT_FALSE(timer.isRunLogoutTime());
    clock.advance(600s);
    EXPECT_EQ(signOuts.size(), 1u);
}

TEST_F(AutoSignOut, StartingTwiceSchedulesOnce)
{
    timer.startAutoLogoutTime();
    clock.advance(30s);
    timer.startAutoLogoutTime();
    clock.advance(30s);
    EXPECT_EQ(signOuts, std::vector<std::chrono::milliseconds>{60s});
}

TEST_F(AutoSignOut, NothingIsScheduledWithoutThePolicy)
{
    const std::pair<bool, std::int64_t> policies[] = {{false, 60}, {true, 0}};
    for (auto [enabled, seconds] : policies) {
        config->isAutoSignOut = enabled;
        config->expireTime = seconds;
        timer.startAutoLogoutTime();
        EXPECT_FALSE(timer.isRunLogoutTime());
        timer.onServerAccessCompleted();
        clock.advance(3600s);
    }
    EXPECT_TRUE(signOuts.empty());
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(AutoSignOut, AccessWithoutAScheduledSignOutStartsNone)
{
    timer.onServerAccessCompleted();
    clock.advance(3600s);
    EXPECT_TRUE(signOuts.empty());
}

TEST_F(AutoSignOut, StopAndPolicyOffPreventTheSignOut)
{
    timer.startAutoLogoutTime();
    timer.stopAutoLogoutTime();
    EXPECT_FALSE(timer.isRunLogoutTime());
    clock.advance(120s);
    EXPECT_TRUE(signOuts.empty());

    timer.startAutoLogoutTime();
    config->isAutoSignOut = false; // the server turned it off while the count ran
    clock.advance(120s);
    EXPECT_TRUE(signOuts.empty());
    timer.onServerAccessCompleted();
    EXPECT_FALSE(timer.isRunLogoutTime());
}

TEST(MainQueueTimerScheduler, DeliversDueJobsInDeadlineOrderAndDropsCancelledOnes)
{
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> ran;
    MainQueueTimerScheduler scheduler([&](std::function<void()> job) {
        std::lock_guard lock(mutex);
        job();
        cv.notify_all();
    });
    scheduler.scheduleAfter(80ms, [&] { ran.push_back(3); });
    auto cancelled = scheduler.scheduleAfter(20ms, [&] { ran.push_back(99); });
    scheduler.scheduleAfter(40ms, [&] { ran.push_back(2); });
    scheduler.scheduleAfter(0ms, [&] { ran.push_back(1); });
    scheduler.cancel(cancelled);

    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return ran.size() >= 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace stowra
