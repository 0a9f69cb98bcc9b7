// Folder deletion with its rights check, new folders, locks and the access flag.
#include "tests/operations/OperationFixture.h"

#include "CloudService/records/FileLockError.h"
#include "CloudService/records/ResultCode.h"
#include "app/ConfigInfo.h"
#include "operations/OperationFrame.h"
#include "platform/LocalizedStrings.h"

namespace stowra::test {
namespace {

// Checks the order and the rights rules of deletion, and the requests and alerts of new folders,
// locks and the access flag. A folder's listing is examined before its items are removed, and the
// contents go before the folder itself, so the sequence of "rm" calls shows both the check and the
// order. Ownership is judged by comparing a record's owner with the user name that SetUp puts into
// the configuration. Listings, results and hooks have to be set before an operation starts.
class DeleteLockTest : public OperationFixture {
protected:
    void SetUp() override
    {
        OperationFixture::SetUp();
        // The tests' idea of "own" hangs on this name: an item of "alice" may be removed, one of
        // "bob" blocks.
        OperationFrame::config()->userName = "alice";
        OperationFrame::config()->fullName = "Alice A.";
    }

    // The key carries the area prefix and the full path does not: "mine.txt" gives
    // "/SHAREFILE/Team/mine.txt" and "/Team/mine.txt". The file is placed directly under Team
    // whichever listing it is put into.
    FileInfoPtr sharedFile(const std::string& name, const std::string& owner)
    {
        auto record = makeRecord(name, "/SHAREFILE/Team/" + name, false, "/Team/" + name);
        record->owner = owner;
        return record;
    }
};

TEST_F(DeleteLockTest, AnItemOfAnotherOwnerBlocksTheFolderBeforeAnythingIsRemoved)
{
    // The own file comes first, so a deletion that checked items one by one while removing them
    // would already have taken mine.txt when it met theirs.txt.
    fake->setListing("/SHAREFOLDER/Team/Docs", {sharedFile("mine.txt", "alice"), sharedFile("theirs.txt", "bob")});
    auto folder = makeRecord("Docs", "/SHAREFOLDER/Team/Docs", true, "/Team/Docs");
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::deleteFolder(folder, done); }),
              StorageServiceLogic::NoPermissionToDelete);
    EXPECT_EQ(fake->callCount("rm"), 0u);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("folder_no_permission_can_not_delete") + "|"}));

    // A manager of the folder may delete it.
    folder->isManager = true;
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::deleteFolder(folder, done); }), ResultCode::Success);
    const auto removals = fake->calls("rm");
    // Being manager lifts the owner check for both files; they go first and the folder last.
    ASSERT_EQ(removals.size(), 3u);
    EXPECT_EQ(removals[2].path, "/SHAREFOLDER/Team/Docs");
}

TEST_F(DeleteLockTest, AManagedTopLevelSharedFolderStillBlocksButADeeperOneDoesNot)
{
    // Both halves use a read-only folder that the user manages. Only the depth differs: "/Team" is
    // refused, "/Team/Sub" is not.
    auto top = makeRecord("Team", "/SHAREFOLDER/Team", true, "/Team");
    top->isReadOnly = true;
    top->isManager = true;
    fake->setListing("/SHAREFOLDER", {top});
    auto root = makeRecord("", "/SHAREFOLDER", true);
    root->isManager = true;
    // Called directly, the deletion returns its code at once, with no callback to wait for.
    EXPECT_EQ(StorageServiceLogic::deleteFolderContent(root), StorageServiceLogic::NoPermissionToDelete);

    auto deeper = makeRecord("Sub", "/SHAREFOLDER/Team/Sub", true, "/Team/Sub");
    deeper->isReadOnly = true;
    deeper->isManager = true;
    fake->setListing("/SHAREFOLDER/Team", {deeper});
    auto team = makeRecord("Team", "/SHAREFOLDER/Team", true, "/Team");
    team->isManager = true;
    EXPECT_EQ(StorageServiceLogic::deleteFolderContent(team), ResultCode::Success);
    // The count runs over both halves. The first removed nothing, so these two are Sub and then
    // Team.
    EXPECT_EQ(fake->callCount("rm"), 2u);
}

// The owner's own file inside a read-only folder is read-only through its folder.
TEST_F(DeleteLockTest, AReadOnlyFolderLendsItsMarkToTheItemsInside)
{
    // The file belongs to alice and has no mark of its own, so the refusal can come only from the
    // folder's mark.
    fake->setListing("/SHAREFOLDER/Team/Docs", {sharedFile("mine.txt", "alice")});
    auto folder = makeRecord("Docs", "/SHAREFOLDER/Team/Docs", true, "/Team/Docs");
    folder->owner = "alice";
    folder->isReadOnly = true;
    EXPECT_EQ(StorageServiceLogic::deleteFolderContent(folder), StorageServiceLogic::NoPermissionToDelete);
    EXPECT_EQ(fake->callCount("rm"), 0u);

    folder->isReadOnly = false;
    EXPECT_EQ(StorageServiceLogic::deleteFolderContent(folder), ResultCode::Success);
    EXPECT_EQ(fake->callCount("rm"), 2u); // the file, then the folder
}

TEST_F(DeleteLockTest, DeletionIsDepthFirstIncludingHiddenItemsAndAProtectedSubfolderOnlyStopsItself)
{
    auto blocked = makeRecord("Blocked", "/SHAREFOLDER/Team/A/Blocked", true, "/Team/A/Blocked");
    auto hidden = makeRecord(".hidden", "/SHAREFILE/Team/A/.hidden", false, "/Team/A/.hidden");
    // Without an owner that matches the user, this file could stop the whole of A and hide what
    // the test is after.
    hidden->owner = "alice";
    fake->setListing("/SHAREFOLDER/Team/A",
                     {hidden, blocked, makeRecord("Sub dir", "/SHAREFOLDER/Team/A/Sub dir", true, "/Team/A/Sub dir")});
    fake->setListing("/SHAREFOLDER/Team/A/Blocked", {sharedFile("theirs.txt", "bob")});
    // The listing is asked for with the escaped key, although the record holds the raw "Sub dir".
    fake->setListing("/SHAREFOLDER/Team/A/Sub%20dir", {sharedFile("x.txt", "alice")});
    auto folder = makeRecord("A", "/SHAREFOLDER/Team/A", true, "/Team/A");
    folder->owner = "alice";
    // Rights are judged folder by folder as the deletion reaches them. Bob's file stops Blocked,
    // while A goes on and still answers Success.
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::deleteFolder(folder, done); }), ResultCode::Success);
    std::vector<std::string> removed;
    for (const auto& call : fake->calls("rm"))
        removed.push_back(call.path);
    // Nothing from Blocked appears. The path of x.txt lacks "A/Sub dir" because sharedFile builds
    // it under Team.
    EXPECT_EQ(removed, (std::vector<std::string>{"/SHAREFILE/Team/A/.hidden", "/SHAREFILE/Team/x.txt",
                                                 "/SHAREFOLDER/Team/A/Sub%20dir", "/SHAREFOLDER/Team/A"}));
}

TEST_F(DeleteLockTest, CancellationAnywhereEndsTheWholeDeletion)
{
    // B stands before z.txt, so the first removal is y.txt, two levels down. Its cancellation must
    // climb through B to A.
    fake->setListing("/FOLDER/A", {makeRecord("B", "/FOLDER/A/B", true, "/A/B"), makeRecord("z.txt", "/FILE/A/z.txt")});
    fake->setListing("/FOLDER/A/B", {makeRecord("y.txt", "/FILE/A/B/y.txt")});
    fake->script("rm", {ResultCode::Cancelled});
    auto folder = makeRecord("A", "/FOLDER/A", true, "/A");
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::deleteFolder(folder, done); }), ResultCode::Cancelled);
    // After y.txt neither B, z.txt nor A is tried.
    EXPECT_EQ(fake->callCount("rm"), 1u);
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(DeleteLockTest, LockConflictNamesTheHolder)
{
    // The answer holds two UserName elements. The one before the Code is a decoy, and the holder
    // must be read from the later one. The hook stays in place for the unlock below as well.
    fake->setHook("put", [this](FakeStorageAdaptor::Call&) -> std::optional<int> {
        fake->setErrResponseString("<?xml version=\"1.0\"?><LockFileResult><UserName>early</UserName>"
                                   "<Code>FileStatusError_locked</Code><UserName>Bob B.</UserName>"
                                   "<UserId>bob</UserId></LockFileResult>");
        return ResultCode::Conflict;
    });
    auto file = makeRecord("a.txt", "/SHAREFILE/Team/a.txt");
    // The lock callback takes a second argument, so the result is caught here and the queue is run
    // by hand instead of through await.
    std::optional<int> result;
    std::shared_ptr<FileLockError> conflict;
    StorageServiceLogic::lockFile(file, true, [&](int code, std::shared_ptr<FileLockError> record) {
        result = code;
        conflict = record;
    });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, ResultCode::Conflict);
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->type, FileLockError::LockedByOther);
    EXPECT_EQ(conflict->lockingUserName, "Bob B.");
    EXPECT_EQ(conflict->lockingUserID, "bob");
    const auto puts = fake->calls("put");
    ASSERT_EQ(puts.size(), 1u);
    // The lock request goes to a key of its own: "/SHAREFILE" becomes "/LOCKSHAREFILE".
    EXPECT_EQ(puts[0].path, "/LOCKSHAREFILE/Team/a.txt");
    EXPECT_EQ(puts[0].options.at("x-qrv-lock-flg").toText(), "1");
    EXPECT_EQ(puts[0].options.at("x-qrv-lock-userid").toText(), "alice");
    EXPECT_EQ(fake->callCount("getCurrentPutStatus"), 0u); // sent whole
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_NE(alerts->alerts()[0].messageText.find("Bob B."), std::string::npos);

    // The same answer to an unlock only says the unlock failed.
    alerts = std::make_shared<test::RecordingAlertPresenter>();
    AlertView::setPresenter(alerts);
    // With the old value left in, the wait below would end at once, before the unlock had
    // answered.
    result.reset();
    StorageServiceLogic::lockFile(file, false, [&](int code, std::shared_ptr<FileLockError>) { result = code; });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("word_failed_to_unlock") + "|"}));
    EXPECT_EQ(fake->calls("put").at(1).options.at("x-qrv-lock-flg").toText(), "0");
}

TEST_F(DeleteLockTest, LockingAFolderAnswersTwoWithoutARequest)
{
    std::optional<int> result;
    // A folder is refused before a request is made, yet the callback still comes, so a waiting
    // caller is released.
    StorageServiceLogic::lockFile(makeRecord("F", "/FOLDER/F", true), true,
                                  [&](int code, std::shared_ptr<FileLockError>) { result = code; });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, ResultCode::Failure);
    EXPECT_EQ(fake->callCount("put"), 0u);
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(DeleteLockTest, AccessFlagAlertsLookAtTheDetailFirst)
{
    struct Case {
        int result;
        int detail;
        std::string alert;
    };
    // Detail 12 turns a plain Failure into the missing-file alert, while the two copy results keep
    // their own alerts beside the same detail.
    const Case cases[] = {
        {ResultCode::Failure, 12, L("alert") + "|" + L("file_not_exist")},
        {ResultCode::IsCopySource, 12, L("message_copying_can_not_change_authority") + "|"},
        {ResultCode::IsCopyDest, 12, L("FileCopyDestErrorMessage") + "|"},
        {ResultCode::Failure, 0, L("warning") + "|" + L("share_file_failed")},
        {ResultCode::Cancelled, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        alerts = std::make_shared<test::RecordingAlertPresenter>();
        AlertView::setPresenter(alerts);
        fake->script("chmod", {c.result});
        fake->setStorageDetailErr(std::nullopt); // the adaptor keeps an old error otherwise
        // Detail 0 stands for no error, and setting nullopt also clears the error of the case
        // before.
        fake->setError("chmod",
                       c.detail ? OptionalError(ErrorValue{kCloudServiceErrorDomain, c.detail}) : std::nullopt);
        EXPECT_EQ(await([](auto done) { StorageServiceLogic::chmodFile("/SHAREFILE/t/a", 1, done); }), c.result);
        EXPECT_EQ(alertTexts(), c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
    }
    EXPECT_EQ(fake->calls("chmod").at(0).accessFlag, 1);
}

TEST_F(DeleteLockTest, FileDeletionAndNewFolderAlerts)
{
    struct Case {
        // Chooses the operation under test: a new folder, sent as "put", or a file deletion, sent
        // as "rm".
        bool folder;
        int result;
        std::string alert;
    };
    const Case cases[] = {
        {false, ResultCode::NotFound, L("alert") + "|" + L("file_not_exist")},
        {false, ResultCode::IsCopySource, L("message_copying_can_not_delete") + "|"},
        {false, ResultCode::Failure, L("warning") + "|" + L("delete_file_failed")},
        {true, ResultCode::Conflict, L("message_folder_exist") + "|"},
        {true, ResultCode::Failure, L("warning") + "|" + L("download_file_failed")},
        {true, ResultCode::Cancelled, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        alerts = std::make_shared<test::RecordingAlertPresenter>();
        AlertView::setPresenter(alerts);
        fake->script(c.folder ? "put" : "rm", {c.result});
        const int result = await([&](auto done) {
            if (c.folder)
                StorageServiceLogic::makeFolder("/FOLDER/new%20one", done);
            else
                StorageServiceLogic::deleteFile("/NETPRINT/k1", done);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(alertTexts(), c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
    }
    EXPECT_EQ(fake->calls("rm").at(0).path, "/NETPRINT/k1");
    const auto folders = fake->calls("put");
    ASSERT_FALSE(folders.empty());
    // The key arrives escaped and has to stay so; a second escaping would make it "new%2520one".
    EXPECT_EQ(folders[0].path, "/FOLDER/new%20one");
    EXPECT_EQ(folders[0].applicationType, "folder");
    // Locks travel as "put" too, so this option is what marks the request as a new folder.
    EXPECT_EQ(folders[0].options.at("cmdType").toText(), "makeFolder");
}

} // namespace
} // namespace stowra::test
