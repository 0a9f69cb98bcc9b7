/*
 * Checks the network probe and its override: a forced answer changes what reachable() returns,
 * while anyInterfaceUp() goes on reporting the real interfaces.
 */
#include <gtest/gtest.h>

#include "platform/CurrentNetworkStatus.h"

using namespace stowra;

TEST(CurrentNetworkStatus, LoopbackCountsAndTestsCanForceTheAnswer)
{
    // Every machine that runs the tests has its loopback interface up.
    EXPECT_TRUE(CurrentNetworkStatus::anyInterfaceUp());
    EXPECT_TRUE(CurrentNetworkStatus::reachable());
    CurrentNetworkStatus::setOverride(false);
    EXPECT_FALSE(CurrentNetworkStatus::reachable());
    EXPECT_TRUE(CurrentNetworkStatus::anyInterfaceUp());
    CurrentNetworkStatus::setOverride(true);
    EXPECT_TRUE(CurrentNetworkStatus::reachable());
    // The override belongs to no object, so a value left set would outlast this test.
    CurrentNetworkStatus::setOverride(std::nullopt);
    EXPECT_TRUE(CurrentNetworkStatus::reachable());
}
