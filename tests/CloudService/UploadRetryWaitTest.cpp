#include <gtest/gtest.h>

#include <thread>

#include "CloudService/protocol/RetrySleeper.h"
#include "CloudService/protocol/UploadRetryWait.h"
#include "platform/CancelToken.h"

namespace stowra {
namespace {

TEST(UploadRetryWaitTest, Consecutive416AnswersFollowTheSeriesAndOtherAnswersRestartIt)
{
    UploadRetryWait wait;
    std::vector<int> series;
    for (int i = 0; i < 9; ++i)
        series.push_back(wait.afterAnswer(416));
    EXPECT_EQ(series, (std::vector<int>{6, 60, 120, 240, 480, 960, 1920, 1920, 1920}));
    wait.afterAnswer(200);
    EXPECT_EQ(wait.seconds(), 3);
    EXPECT_EQ(wait.afterAnswer(416), 6);
    wait.afterAnswer(500);
    EXPECT_EQ(wait.afterAnswer(416), 6);
}

TEST(RetrySleeperTest, CancelFlagOrTokenEndsALongWaitAtOnce)
{
    for (const bool byToken : {false, true}) {
        std::atomic<bool> flag{false};
        CancelToken token;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (byToken)
                token.cancel();
            else
                flag = true;
        });
        // An hour-long wait must come back as cancelled; were the stop ignored the test would hang.
        EXPECT_FALSE(RetrySleeper::standard()->sleep(std::chrono::hours(1), flag, &token)) << byToken;
        stopper.join();
        // The process-wide flag is cleared by the wait that saw it; the token stays cancelled.
        EXPECT_FALSE(flag.load()) << byToken;
        EXPECT_EQ(token.cancelled(), byToken);
    }
}

TEST(RetrySleeperTest, UncancelledWaitCompletes)
{
    std::atomic<bool> flag{false};
    EXPECT_TRUE(RetrySleeper::standard()->sleep(std::chrono::seconds(0), flag, nullptr));
    CancelToken token;
    EXPECT_TRUE(RetrySleeper::standard()->sleep(std::chrono::seconds(0), flag, &token));
}

} // namespace
} // namespace stowra
