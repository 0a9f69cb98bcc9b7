// The progress list a multi-item transfer fills and the window observes.
#include <gtest/gtest.h>

#include <thread>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/commands/CommandFactory.h"
#include "operations/TransferCommandList.h"

namespace stowra {
namespace {

// Adding a command does two separate things: it puts the command in the list and, if a callback is
// given, observes its progress. The test checks that either can end without the other.
TEST(TransferCommandListTest, ObservationsReportProgressUntilStoppedAndNeverKeepACommandAlive)
{
    TransferCommandList list;
    std::vector<std::pair<std::uint64_t, float>> seen;
    auto first = CommandFactory::makeLsCommand("/FOLDER");
    auto second = CommandFactory::makeGetCommand(std::string("/tmp/x"), std::string("/FILE/x"), makeBytes());
    list.add(first, [&](const std::shared_ptr<CloudServiceCommand>& command, float progress) {
        seen.emplace_back(command->commandId, progress);
    });
    // A null callback is allowed: the command is listed but its progress is not reported, which is
    // why only one entry is seen below.
    list.add(second, nullptr);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.snapshot()[0], first);
    EXPECT_EQ(list.snapshot()[1], second);

    first->setProgress(0.5f);
    second->setProgress(0.25f); // not observed
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, first->commandId);
    EXPECT_FLOAT_EQ(seen[0].second, 0.5f);

    list.stopObserving();
    first->setProgress(1.0f);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(list.size(), 2u); // the commands stay for the window to read

    // The command owns the observation, the observation only refers back weakly.
    std::weak_ptr<CloudServiceCommand> watched;
    {
        // If the observer held the command strongly, the two would own each other and outlive the
        // list. The check stands outside the block because the local pointer still owns the
        // command until the block ends.
        TransferCommandList other;
        auto command = CommandFactory::makeLsCommand("/FOLDER/x");
        watched = command;
        other.add(command, [](const std::shared_ptr<CloudServiceCommand>&, float) {});
        other.clear();
        EXPECT_EQ(other.size(), 0u);
    }
    EXPECT_TRUE(watched.expired());
}

TEST(TransferCommandListTest, AppendsFromSeveralThreadsAreAllKept)
{
    TransferCommandList list;
    std::vector<std::thread> threads;
    // Four threads add 250 commands each, so 1000 must remain. An append lost to a race would make
    // the size smaller; the order is left open because it depends on scheduling.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                list.add(CommandFactory::makeLsCommand("/FOLDER"), nullptr);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(list.size(), 1000u);
}

// Cancelling is a lasting state of the list, not a single pass over its contents: add() must also
// cancel what arrives later. Another list's commands keep their own tokens and are untouched.
TEST(TransferCommandListTest, CancelReachesItsOwnCommandsAndTheOnesAddedLaterOnly)
{
    TransferCommandList cancelled, other;
    auto before = CommandFactory::makeLsCommand("/FOLDER/a");
    auto elsewhere = CommandFactory::makeLsCommand("/FOLDER/b");
    cancelled.add(before, nullptr);
    other.add(elsewhere, nullptr);
    cancelled.cancel();
    // A folder download lists and adds its files after the cancel: they must not run either.
    auto after = CommandFactory::makeLsCommand("/FOLDER/a/sub");
    cancelled.add(after, nullptr);
    EXPECT_TRUE(before->cancelToken->cancelled());
    EXPECT_TRUE(after->cancelToken->cancelled());
    EXPECT_FALSE(elsewhere->cancelToken->cancelled());
}

} // namespace
} // namespace stowra
