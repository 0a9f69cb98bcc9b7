// Copy, move and rename with the existing-name question, against the fake adaptor.
#include "tests/operations/OperationFixture.h"

#include "CloudService/records/ResultCode.h"
#include "platform/LocalizedStrings.h"

namespace stowra::test {
namespace {

// Sets up what the adaptor will answer and checks what copying, moving and renaming then send, ask
// and show. A test loads the fake with a listing and a queue of results for a command such as
// "mv", gives the question presenter its answers, starts one operation and waits for its callback
// through await. Afterwards it reads back the calls received, the questions asked and the alerts
// shown. Scripts have to be in place before the operation starts, because it uses them up as it
// runs. An answer is a button's index: 0 is yes and 1 is no.
class CopyMoveTest : public OperationFixture {
protected:
    // Describes an item that already stands in the destination. In these tests (1, 0) and (0, 1)
    // both lead to the overwrite question, while (0, 0) is refused without one.
    FileInfoPtr existing(const std::string& name, int canEdit, int editpermission)
    {
        auto record = makeRecord(name, "/FILE/dest/" + name);
        record->canEdit = canEdit;
        record->editpermission = editpermission;
        return record;
    }
};

TEST_F(CopyMoveTest, MoveOntoAnExistingOwnItemAsksAndOverwritesOnYes)
{
    // With the first record in charge, its 0 and 0 would end the move without a question, so the
    // order of the two matters.
    fake->setListing("/FOLDER/dest", {existing("a.txt", 0, 0), existing("a.txt", 1, 0)}); // the last match counts
    fake->script("mv", {ResultCode::Conflict, ResultCode::Success});
    questions->script({0});
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::moveFile("/FOLDER/dest", "/FILE/a.txt", "a.txt", 3, done); }),
              ResultCode::Success);
    const auto moves = fake->calls("mv");
    ASSERT_EQ(moves.size(), 2u);
    // A move sends the folder and the name joined, where a copy sends the folder alone.
    EXPECT_EQ(moves[0].path, "/FOLDER/dest/a.txt");
    EXPECT_EQ(moves[0].source, "/FILE/a.txt");
    // The first request must not overwrite, or the item would be replaced before the user was
    // asked.
    EXPECT_FALSE(moves[0].overwrite);
    EXPECT_TRUE(moves[1].overwrite);
    EXPECT_EQ(moves[1].accessFlag, 3);
    ASSERT_EQ(questions->asked().size(), 1u);
    EXPECT_EQ(questions->asked()[0].messageText, L("message_question_file_exist_update"));
    EXPECT_EQ(questions->asked()[0].buttonTitles, (std::vector<std::string>{L("alert_yes"), L("alert_no")}));
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(CopyMoveTest, DecliningOrMissingRightsEndWithConflict)
{
    fake->setListing("/FOLDER/dest", {existing("mine.txt", 1, 0), existing("theirs.txt", 0, 0)});
    // A default instead of a queue, because both moves below meet the conflict.
    fake->setDefaultResult("mv", ResultCode::Conflict);
    questions->script({1});
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::moveFile("/FOLDER/dest", "/FILE/m", "mine.txt", 0, done); }),
              ResultCode::Conflict);
    // The no ends the operation, so the move is not repeated with overwrite set.
    EXPECT_EQ(fake->callCount("mv"), 1u);
    EXPECT_TRUE(alerts->alerts().empty());

    EXPECT_EQ(await([](auto done) { StorageServiceLogic::moveFile("/FOLDER/dest", "/FILE/t", "theirs.txt", 0, done); }),
              ResultCode::Conflict);
    EXPECT_EQ(questions->asked().size(), 1u); // no second question
    EXPECT_EQ(alertTexts(),
              (std::vector<std::string>{L("alert") + "|" + L("message_can_not_update_for_can_not_edit")}));
}

TEST_F(CopyMoveTest, CopyConflictWithAFailedListingEndsNotFound)
{
    fake->script("cp", {ResultCode::Conflict});
    // The conflict makes the operation list the folder to learn the item's rights. Without that
    // listing no record is found, so the answer is NotFound and not ServerError.
    fake->script("ls", {ResultCode::ServerError});
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::copyFile("/FOLDER/a//b", "/FILE/x.txt", "x.txt", 0, done); }),
              ResultCode::NotFound);
    EXPECT_EQ(fake->calls("cp").at(0).path, "/FOLDER/a/b"); // the folder, normalised
    EXPECT_EQ(fake->calls("ls").at(0).path, "/FOLDER/a/b");
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("alert") + "|" + L("message_copy_or_move_failed")}));
}

TEST_F(CopyMoveTest, SingleResultsMapToTheirAlerts)
{
    struct Case {
        int result;
        // The alert's message and informative text joined by "|". An empty string means that no
        // alert is shown, which differs from "|", an alert with two empty texts.
        std::string alert;
    };
    const Case cases[] = {
        {ResultCode::Success, ""},
        {ResultCode::Cancelled, ""},
        {ResultCode::NotFound, L("alert") + "|" + L("message_dest_file_deleted_please_check") + "n.txt"},
        {ResultCode::StorageFull, L("menu_file_copy") + "|" + L("message_space_max_please_delete_file_or_add_space")},
        {ResultCode::IsCopySource, L("FileCopyDestErrorMessage") + "|"},
        {ResultCode::Failure, L("warning") + "|" + L("share_file_failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // A new presenter for each case keeps the alert of one case out of the next.
        alerts = std::make_shared<test::RecordingAlertPresenter>();
        AlertView::setPresenter(alerts);
        fake->script("mv", {c.result});
        EXPECT_EQ(await([](auto done) { StorageServiceLogic::moveFile("/FOLDER/d", "/FILE/n.txt", "n.txt", 0, done); }),
                  c.result);
        EXPECT_EQ(alertTexts(), c.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert});
    }
}

TEST_F(CopyMoveTest, RenameUsesTheFolderTypeAndAsksNothing)
{
    fake->script("mv", {ResultCode::Conflict});
    EXPECT_EQ(await([](auto done) { StorageServiceLogic::renameFile("/FOLDER//new name", "/FOLDER/old", true, done); }),
              ResultCode::Conflict);
    const auto moves = fake->calls("mv");
    // A single request shows that the conflict is neither asked about nor retried.
    ASSERT_EQ(moves.size(), 1u);
    // The new key is normalised and escaped on the way: "//" becomes "/" and the space becomes
    // "%20".
    EXPECT_EQ(moves[0].path, "/FOLDER/new%20name");
    EXPECT_EQ(moves[0].applicationType, "folder");
    EXPECT_TRUE(questions->asked().empty());
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("message_have_file") + "|"}));
}

TEST_F(CopyMoveTest, MultipleCopyAsksOnceAndNamesEveryFailureInOneAlert)
{
    fake->setListing("/FOLDER/dest", {existing("open.txt", 0, 1), existing("locked.txt", 0, 0)});
    // open.txt and locked.txt exist, full.txt meets a full storage; the overwrite of open.txt fails.
    // Failures are named in the order they became known.
    fake->script("cp", {ResultCode::Conflict, ResultCode::Conflict, ResultCode::StorageFull, ResultCode::ServerError});
    questions->script({0});
    CopyMoveItemList items = {std::make_shared<CopyMoveItem>(CopyMoveItem{"/FILE/open.txt", "open.txt", nullptr}),
                              std::make_shared<CopyMoveItem>(CopyMoveItem{"/FILE/locked.txt", "locked.txt", nullptr}),
                              std::make_shared<CopyMoveItem>(CopyMoveItem{"/FILE/full.txt", "full.txt", nullptr})};
    // Success although no file ended up copied: the failures reach the user through the alert, not
    // through the code.
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::copyFiles("/FOLDER/dest", items, 0, done); }),
              ResultCode::Success);
    ASSERT_EQ(questions->asked().size(), 1u);
    // locked.txt also met a conflict, but it may not be overwritten and so is left out of the
    // question.
    EXPECT_EQ(questions->asked()[0].informativeText, "open.txt");
    // Both items that met a conflict carry a command afterwards, even the one that was not
    // retried. full.txt failed for another reason and has none.
    EXPECT_TRUE(items[0]->cmd && items[1]->cmd);
    EXPECT_FALSE(items[2]->cmd);
    const auto copies = fake->calls("cp");
    // Three first attempts and one overwrite, for open.txt.
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_TRUE(copies[3].overwrite);
    EXPECT_EQ(copies[3].source, "/FILE/open.txt");
    EXPECT_EQ(alertTexts(),
              (std::vector<std::string>{L("FileCopyNomalErrorMessage") + "|full.txt\nlocked.txt\nopen.txt"}));
}

TEST_F(CopyMoveTest, MultipleMoveDeclinedIsNotReported)
{
    fake->setListing("/FOLDER/dest", {existing("a.txt", 1, 0)});
    fake->script("mv", {ResultCode::Conflict, ResultCode::Cancelled});
    questions->script({1});
    CopyMoveItemList items = {std::make_shared<CopyMoveItem>(CopyMoveItem{"/FILE/a.txt", "a.txt", nullptr}),
                              std::make_shared<CopyMoveItem>(CopyMoveItem{"/FILE/b.txt", "b.txt", nullptr})};
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::moveFiles("/FOLDER/dest", items, 0, done); }), 1);
    // The conflict on a.txt does not hold up the set: b.txt is sent next.
    EXPECT_EQ(fake->calls("mv").at(1).path, "/FOLDER/dest/b.txt");
    EXPECT_EQ(fake->callCount("mv"), 2u);
    // One item was declined and the other cancelled, and neither counts as a failure to name.
    EXPECT_TRUE(alerts->alerts().empty());
}

} // namespace
} // namespace stowra::test
