/*
 * Checks what a command keeps when it is archived, when it is copied and while its progress is
 * observed. The archive tests fill a command, send it through roundTrip and look at the result:
 * archived fields come back, transient ones return to their defaults. The copy and observer tests
 * work on live objects, where shared parameters and the moment of removal matter.
 */
#include "CloudService/commands/CommandType.h"
#include "CloudService/commands/CloudServiceCommand.h"

#include <gtest/gtest.h>

#include "CloudService/commands/CommandFactory.h"

namespace stowra {
namespace {

// Goes through CBOR bytes and back, not just through the JSON value, so a field that the encoding
// cannot carry shows up here.
CloudServiceCommandPtr roundTrip(const CloudServiceCommand& command)
{
    return CloudServiceCommand::fromArchive(nlohmann::json::from_cbor(nlohmann::json::to_cbor(command.toArchive())));
}

TEST(CloudServiceCommandTest, ArchiveRoundTripRestoresArchivedFields)
{
    auto c = CommandFactory::makePutCommand("/tmp/a.txt", "/FILE/a.txt", makeBytes({9, 8, 7}));
    c->applicationType = "file";
    c->retryCnt = 2;
    c->commandErr = ErrorValue{kCloudServiceErrorDomain, 12};
    c->commandRes = 9;
    c->userInfo = 10;
    c->userInfoObj = OptionValue("tag");
    c->postOrPut = 1;
    c->executeMode = ExecuteMode::Queued;
    c->localpath = "/q/x.cmd";
    c->commandRestringWhenErr = "<LockFileResult/>";
    // The options mix text, a number and a bool, so the comparison after reading back covers value
    // types as well as keys.
    c->inputParameter->cmdOption = makeOptions({{"timestamp", "1700000000000"}, {"totalSize", 12}, {"f", true}});
    auto record = std::make_shared<fileInformation>();
    record->uk = "/FILE/a.txt";
    c->outputParameter->fileInfo = makeFileInfoList();
    c->outputParameter->fileInfo->push_back(record);

    auto back = roundTrip(*c);
    EXPECT_EQ(back->commandId, c->commandId);
    EXPECT_EQ(back->commandType, CommandType::Put);
    EXPECT_EQ(back->applicationType, "file");
    EXPECT_EQ(back->retryCnt, 2);
    EXPECT_EQ(back->commandErr, c->commandErr);
    EXPECT_EQ(back->commandRes, 9);
    EXPECT_EQ(back->userInfo, 10);
    EXPECT_EQ(back->userInfoObj, OptionValue("tag"));
    EXPECT_EQ(back->postOrPut, 1);
    EXPECT_EQ(back->executeMode, 2);
    EXPECT_EQ(back->localpath, "/q/x.cmd");
    EXPECT_EQ(back->commandRestringWhenErr, "<LockFileResult/>");
    EXPECT_EQ(back->inputParameter->localFileName, "/tmp/a.txt");
    EXPECT_EQ(back->inputParameter->remoteFileName, "/FILE/a.txt");
    ASSERT_NE(back->inputParameter->memoryData, nullptr);
    EXPECT_EQ(*back->inputParameter->memoryData, (Bytes{9, 8, 7}));
    ASSERT_NE(back->inputParameter->cmdOption, nullptr);
    EXPECT_EQ(*back->inputParameter->cmdOption, *c->inputParameter->cmdOption);
    ASSERT_NE(back->outputParameter->fileInfo, nullptr);
    ASSERT_EQ(back->outputParameter->fileInfo->size(), 1u);
    EXPECT_EQ(back->outputParameter->fileInfo->front()->uk, "/FILE/a.txt");
    EXPECT_EQ(back->outputParameter->memoryData, nullptr);
}

TEST(CloudServiceCommandTest, TransientFieldsAreNotRestored)
{
    // Each field gets a value other than its default, so a default after the round trip shows that
    // it was not restored.
    auto c = CommandFactory::makeGetCommand("/l", "/FILE/r", makeBytes());
    c->setProgress(0.5f);
    c->lastExecuteTime = std::chrono::system_clock::now();
    c->task = std::make_shared<TaskInfo>();
    c->isCanUseCache = false;
    c->totleFileSize = 77;

    auto back = roundTrip(*c);
    EXPECT_EQ(back->progress(), 0.0f);
    EXPECT_FALSE(back->lastExecuteTime.has_value());
    EXPECT_EQ(back->task, nullptr);
    EXPECT_TRUE(back->isCanUseCache);
    EXPECT_EQ(back->totleFileSize, 0u);
}

TEST(CloudServiceCommandTest, UploadedSizeKeepsLow32Bits)
{
    CloudServiceCommand c;
    // 4294967296 + 5 comes back as 5, while 4294967295, the largest unsigned 32-bit value, comes
    // back whole and not as -1.
    c.uploadedSize = 4294967296LL + 5;
    EXPECT_EQ(roundTrip(c)->uploadedSize, 5);
    c.uploadedSize = 4294967295LL;
    EXPECT_EQ(roundTrip(c)->uploadedSize, 4294967295LL);
}

TEST(CloudServiceCommandTest, CopySharesParametersAndResetsCacheFlag)
{
    auto c = CommandFactory::makeLsCommand("/FOLDER");
    c->isCanUseCache = false;
    c->commandRes = 5;
    c->uploadedSize = 10;
    auto copy = c->copy();
    // Both commands point to the same parameter objects, so a change made to them through the copy
    // also reaches the original. The cache flag is not carried over: false here becomes true in
    // the copy.
    EXPECT_EQ(copy->inputParameter, c->inputParameter);
    EXPECT_EQ(copy->outputParameter, c->outputParameter);
    EXPECT_EQ(copy->commandRes, 5);
    EXPECT_EQ(copy->uploadedSize, 10);
    EXPECT_TRUE(copy->isCanUseCache);
}

TEST(CloudServiceCommandTest, ProgressObserversSeeChangesUntilRemoved)
{
    CloudServiceCommand c;
    std::vector<float> seen;
    auto id = c.addProgressObserver([&](float f) { seen.push_back(f); });
    c.setProgress(0.25f);
    c.setProgress(1.0f);
    c.removeProgressObserver(id);
    c.setProgress(0.5f);
    // The value set after removal is stored but not reported.
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 1.0f}));
    EXPECT_EQ(c.progress(), 0.5f);
}

TEST(CloudServiceCommandTest, ObserverMayRemoveItselfWhileNotified)
{
    CloudServiceCommand c;
    int calls = 0;
    CloudServiceCommand::ObserverId id = 0;
    // id is captured by reference because it is known only after addProgressObserver returns. The
    // callback changes the observer list in the middle of setProgress, which must neither deadlock
    // nor lose its place.
    id = c.addProgressObserver([&](float) {
        ++calls;
        c.removeProgressObserver(id);
    });
    c.setProgress(0.1f);
    c.setProgress(0.2f);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace stowra
