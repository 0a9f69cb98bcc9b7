/*
 * Checks the limits of the slot count, the strict order of a single slot and the real overlap of
 * several. The count is shared by the whole process, so each test changes it through a scoped
 * object that sets it back to one. A job that returns false stops further jobs from being handed
 * out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "operations/TransferSlots.h"
#include "tests/operations/TransferSlotCount.h"

namespace stowra {
namespace {

using test::TransferSlotCount;

TEST(TransferSlotsTest, CountIsClampedAndOneSlotRunsInOrderOnTheCallingThread)
{
    {
        TransferSlotCount zero(0);
        EXPECT_EQ(TransferSlots::count(), 1);
    }
    {
        TransferSlotCount many(1000);
        EXPECT_EQ(TransferSlots::count(), TransferSlots::kMaxCount);
    }
    std::vector<std::size_t> order;
    const auto caller = std::this_thread::get_id();
    bool sameThread = true;
    // Job 2 returns false, so jobs 3 and 4 never start. The scopes above have already put the
    // count back to one.
    TransferSlots::run(5, [&](std::size_t i) {
        order.push_back(i);
        sameThread = sameThread && std::this_thread::get_id() == caller;
        return i != 2;
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(sameThread);
}

TEST(TransferSlotsTest, SeveralSlotsRunThatManyAtOnce)
{
    TransferSlotCount four(4);
    // The first four jobs wait until all four run at once: with fewer slots this would never end.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    std::vector<char> started(12, 0);
    // The wait tests the peak, not the current number: a job that finishes lowers running, but
    // most never falls, so a thread that wakes late still gets through.
    TransferSlots::run(12, [&](std::size_t i) {
        std::unique_lock lock(mutex);
        started[i] = 1;
        most = std::max(most, ++running);
        changed.notify_all();
        if (i < 4)
            changed.wait(lock, [&] { return most >= 4; });
        --running;
        return i != 5;
    });
    EXPECT_EQ(most, 4);
    // Job 5 ends the run, but everything before it must have started. Jobs 6 to 11 may or may not
    // have begun by then, so they are not checked.
    for (std::size_t i = 0; i <= 5; ++i)
        EXPECT_TRUE(started[i]) << i;
}

} // namespace
} // namespace stowra
