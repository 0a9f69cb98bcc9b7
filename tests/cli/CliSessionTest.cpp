/*
 * Checks the parts of CliSession that need no server: adding up transfer progress, picking a
 * record out of a listing and making a record for a folder path. The inputs are built in memory,
 * so no sign-in is involved.
 */
#include "cli/CliSession.h"

#include <gtest/gtest.h>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/records/fileInformation.h"

namespace stowra {
namespace {

// A bare command with just the size and the progress that progressOf reads.
std::shared_ptr<CloudServiceCommand> transfer(std::uint64_t size, float progress)
{
    auto command = std::make_shared<CloudServiceCommand>();
    command->totleFileSize = size;
    command->setProgress(progress);
    return command;
}

TEST(CliSession, ProgressIsWeightedBySizeAndIgnoresListings)
{
    // 900 bytes done of 1000 + nothing of 3000; the listing (size 0) at full progress counts nothing.
    CliSession::CommandList commands{transfer(1000, 0.9f), transfer(3000, 0.0f), transfer(0, 1.0f), nullptr};
    const TransferAmount amount = CliSession::progressOf(commands);
    // 0.9f has no exact binary form, so the done bytes are compared with a tolerance, while the
    // total is a sum of whole sizes.
    EXPECT_NEAR(amount.done, 900.0, 1e-3);
    EXPECT_EQ(amount.total, 4000.0);
    // With no commands the total is 0, and the fraction must still be 0 rather than the result of
    // a division by zero.
    EXPECT_EQ(CliSession::progressOf({}).fraction(), 0.0);
    EXPECT_EQ(CliSession::progressOf({transfer(0, 0.5f)}).total, 0.0);
}

TEST(CliSession, FindsTheLastRecordWithTheExactName)
{
    auto record = [](const std::string& name, const std::string& key) {
        auto info = std::make_shared<fileInformation>();
        info->displayName = name;
        info->uk = key;
        return info;
    };
    FileInfoList listing{record("a.txt", "/FILE/a.txt"), record("A.txt", "/FILE/A.txt"), record("a.txt", "/FILE/a2")};
    auto found = CliSession::findByName(listing, "a.txt");
    ASSERT_TRUE(found);
    // Two records are named "a.txt" and the later one wins. "A.txt" differs in case, and "a.tx"
    // below is only a prefix.
    EXPECT_EQ(found->uk, "/FILE/a2");
    EXPECT_EQ(CliSession::findByName(listing, "a.tx"), nullptr);

    auto folder = CliSession::folderRecord("/SHAREFOLDER/Team");
    EXPECT_TRUE(folder->isFolder());
    EXPECT_EQ(folder->displayName, "Team");
}

} // namespace
} // namespace stowra
