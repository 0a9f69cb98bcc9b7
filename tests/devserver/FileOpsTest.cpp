/*
 * Checks copying, moving, renaming and deleting, in a user's own folder and in the shared one. All
 * of these are plain PUT or DELETE requests whose meaning lies in their headers, and the small
 * helpers of the fixture build them. A copy names the folder it goes into, while a move names the
 * full new path. The tests look at both ends afterwards: what arrived, and whether the source is
 * gone or, after a refusal, still untouched. The tests on shared items use users with different
 * roles, because moving and deleting ask for more than the right to edit.
 */
#include "StorageFixture.h"

namespace stowra::test {
namespace {

class FileOpsTest : public StorageFixture {
protected:
    // The headers are taken by value, so the authorization can be added without changing the
    // caller's list.
    DevServer::Reply op(const std::string& auth, const std::string& method, const std::string& path, Headers extra)
    {
        extra.emplace_back("Authorization", auth);
        return server->request(method, path, extra);
    }
    // The target is a folder and the name comes from the source: copying /FILE/src/a.txt to
    // /FOLDER/dst makes /FILE/dst/a.txt. Unless overwrite is set, a name that is already there
    // gives 409.
    DevServer::Reply copy(const std::string& auth, const std::string& src, const std::string& destFolder,
                          bool overwrite = false)
    {
        return op(auth, "PUT", destFolder,
                  {{"x-qrv-copy-src", src},
                   {"x-qrv-uptype", overwrite ? "0" : "1"},
                   {"x-qrv-editpermission", "0"},
                   {"x-qrv-app-type", "file"}});
    }
    // The target is the full new path, even for a file, where it is written under /FOLDER. The
    // source goes into a header and must be given percent-escaped; a folder's source uses a
    // different header from a file's.
    DevServer::Reply move(const std::string& auth, const std::string& escapedSrc, const std::string& target,
                          bool folder = false, bool overwrite = false)
    {
        return op(auth, "PUT", target,
                  {{folder ? "x-qrv-folder-rename-src" : "x-qrv-move-src", escapedSrc},
                   {"x-qrv-uptype", overwrite ? "0" : "1"},
                   {"x-qrv-app-type", folder ? "folder" : "file"}});
    }
    long remove(const std::string& auth, const std::string& key) { return op(auth, "DELETE", key, {}).status; }
    std::string listing(const std::string& auth, const std::string& folder) { return get(auth, folder).body; }
};

TEST_F(FileOpsTest, CopyKeepsTheNameAndAsksBeforeOverwriting)
{
    ASSERT_EQ(makeFolder(ann, "/FOLDER/src"), 200);
    ASSERT_EQ(makeFolder(ann, "/FOLDER/dst"), 200);
    ASSERT_EQ(upload(ann, "/FILE/src/a.txt", "first"), 200);

    EXPECT_EQ(copy(ann, "/FILE/src/a.txt", "/FOLDER/dst").status, 200);
    EXPECT_EQ(get(ann, "/FILE/dst/a.txt").body, "first");
    EXPECT_EQ(get(ann, "/FILE/src/a.txt").body, "first");

    ASSERT_EQ(upload(ann, "/FILE/src/a.txt", "second", false), 200);
    // src/a.txt now holds "second" and the copy still "first", so the two contents tell whether
    // the refused copy wrote anything.
    auto again = copy(ann, "/FILE/src/a.txt", "/FOLDER/dst");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(get(ann, "/FILE/dst/a.txt").body, "first");
    EXPECT_EQ(copy(ann, "/FILE/src/a.txt", "/FOLDER/dst", /*overwrite=*/true).status, 200);
    EXPECT_EQ(get(ann, "/FILE/dst/a.txt").body, "second");

    // A folder copies with everything in it; never into itself.
    ASSERT_EQ(makeFolder(ann, "/FOLDER/src/inner"), 200);
    ASSERT_EQ(upload(ann, "/FILE/src/inner/b.txt", "deep"), 200);
    // The folder itself is copied, not just its content: src lands as dst/src.
    EXPECT_EQ(copy(ann, "/FOLDER/src", "/FOLDER/dst").status, 200);
    EXPECT_EQ(get(ann, "/FILE/dst/src/inner/b.txt").body, "deep");
    // inner lies within src, so the copy would have to contain itself.
    EXPECT_EQ(copy(ann, "/FOLDER/src", "/FOLDER/src/inner").status, 400);
    EXPECT_EQ(copy(ann, "/FILE/src/nothing.txt", "/FOLDER/dst").status, 404);
}

TEST_F(FileOpsTest, CopyAndMoveRefuseADestinationFolderThatIsClosedOrMissing)
{
    ASSERT_EQ(makeFolder(ann, "/FOLDER/src"), 200);
    ASSERT_EQ(upload(ann, "/FILE/src/a.txt", "stays"), 200);
    struct Case {
        const char* name;
        bool move;
        const char* destination; // the folder of a copy, the new key of a move
        long status;
    };
    // A destination that is a file answers 404 like one that is missing, since there is no folder
    // by that name. The shared root does exist, but ann may not add to it, hence 403.
    const Case cases[] = {
        {"copy into a missing folder", false, "/FOLDER/absent", 404},
        {"copy into a file", false, "/FOLDER/src/a.txt", 404},
        {"copy into the shared root", false, "/SHAREFOLDER", 403},
        {"move into a missing folder", true, "/FOLDER/absent/a.txt", 404},
        {"move into a file", true, "/FOLDER/src/a.txt/a.txt", 404},
        {"move into the shared root", true, "/SHAREFOLDER/a.txt", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long status = c.move ? move(ann, "%2FFILE%2Fsrc%2Fa.txt", c.destination).status
                                   : copy(ann, "/FILE/src/a.txt", c.destination).status;
        EXPECT_EQ(status, c.status);
        // Read again after each case, because a refused move must not have removed the source.
        EXPECT_EQ(get(ann, "/FILE/src/a.txt").body, "stays");
    }
}

TEST_F(FileOpsTest, CopyFromMyFolderIntoTheSharedFolderBelongsToTheCopier)
{
    ASSERT_EQ(upload(ben, "/FILE/mine.txt", "ben's"), 200);
    ASSERT_EQ(makeFolder(ann, "/SHAREFOLDER/Team/In"), 200);
    EXPECT_EQ(copy(ben, "/FILE/mine.txt", "/SHAREFOLDER/Team/In").status, 200);
    // Read through ann's listing: the folder is hers, yet the copy in it belongs to ben, who made
    // it.
    std::string entry = contentsOf(listing(ann, "/SHAREFOLDER/Team/In"), "mine.txt");
    EXPECT_EQ(firstElement(entry, "owner"), "ben");
    EXPECT_EQ(firstElement(entry, "resourcename"), "/SHAREFILE/Team/In/mine.txt");
}

TEST_F(FileOpsTest, MoveAndRenameWithEscapedSources)
{
    ASSERT_EQ(makeFolder(ann, "/FOLDER/Old%20Name"), 200);
    ASSERT_EQ(upload(ann, "/FILE/Old%20Name/r%C3%A9sum%C3%A9.txt", "cv"), 200);
    // The folder rename names its source escaped, "/" included.
    EXPECT_EQ(move(ann, "%2FFOLDER%2FOld%20Name", "/FOLDER/New%20Name", /*folder=*/true).status, 200);
    EXPECT_EQ(get(ann, "/FILE/New%20Name/r%C3%A9sum%C3%A9.txt").body, "cv");
    // The old path must be gone, otherwise the rename would have been a copy.
    EXPECT_EQ(get(ann, "/FOLDER/Old%20Name").status, 404);

    // A file moves to a folder path plus its name; the name that exists is refused until overwrite.
    ASSERT_EQ(upload(ann, "/FILE/other.txt", "other"), 200);
    EXPECT_EQ(move(ann, "%2FFILE%2Fother.txt", "/FOLDER/New%20Name/r%C3%A9sum%C3%A9.txt").status, 409);
    // The two last arguments are folder and overwrite, so this is still a file move, now allowed
    // to replace the target.
    EXPECT_EQ(move(ann, "%2FFILE%2Fother.txt", "/FOLDER/New%20Name/r%C3%A9sum%C3%A9.txt", false, true).status, 200);
    EXPECT_EQ(get(ann, "/FILE/New%20Name/r%C3%A9sum%C3%A9.txt").body, "other");
    EXPECT_EQ(get(ann, "/FILE/other.txt").status, 404);
    // The target lies inside the folder being moved, which would cut it off from the tree.
    EXPECT_EQ(move(ann, "%2FFOLDER%2FNew%20Name", "/FOLDER/New%20Name/deeper", true).status, 400);
}

TEST_F(FileOpsTest, PathsAndSourceHeadersAreDecodedExactlyOnce)
{
    // Path segments: "%3F" is a "?" of the name, "+" stays "+", "%2541" is the name "%41".
    const std::pair<const char*, const char*> files[] = {{"/FILE/a", "neighbour"},    {"/FILE/A", "upper"},
                                                         {"/FILE/a%3Fb", "question"}, {"/FILE/a+b", "plus"},
                                                         {"/FILE/a%20b", "space"},    {"/FILE/%2541", "escape-like"}};
    // All six are uploaded before any is read. Were two keys to end up as the same name, the later
    // content would replace the earlier and the loop below would find it.
    for (const auto& [key, content] : files)
        ASSERT_EQ(upload(ann, key, content), 200) << key;
    for (const auto& [key, content] : files)
        EXPECT_EQ(get(ann, key).body, content) << key;
    // The listing gives names in decoded form, so "?" and "%41" appear as they are and not as
    // escapes.
    const std::string root = listing(ann, "/FOLDER");
    for (const char* raw : {"<resourcename>/FILE/a?b</resourcename>", "<resourcename>/FILE/a+b</resourcename>",
                            "<resourcename>/FILE/%41</resourcename>", "<Name>a b</Name>"})
        EXPECT_NE(root.find(raw), std::string::npos) << raw;

    // Source headers arrive escaped once; a second decoding would name "A" instead of "%41".
    ASSERT_EQ(makeFolder(ann, "/FOLDER/dst"), 200);
    // Decoded once, the header reads /FILE/%41, the file wanted. Decoded twice it would read
    // /FILE/A, which exists as well, so the mistake would answer 200 and show just in the content
    // and name of the copy.
    EXPECT_EQ(copy(ann, "%2FFILE%2F%2541", "/FOLDER/dst").status, 200);
    EXPECT_EQ(get(ann, "/FILE/dst/%2541").body, "escape-like");
    EXPECT_EQ(get(ann, "/FILE/dst/A").status, 404);
    EXPECT_EQ(move(ann, "%2FFILE%2F%2541", "/FOLDER/dst/moved").status, 200);
    EXPECT_EQ(get(ann, "/FILE/dst/moved").body, "escape-like");
    // The file a second decoding would have hit must still be there after the move.
    EXPECT_EQ(get(ann, "/FILE/A").body, "upper");

    // A folder whose name is not ASCII takes its content along whole when renamed.
    ASSERT_EQ(makeFolder(ann, "/FOLDER/%E5%A0%B1.txt"), 200);
    ASSERT_EQ(upload(ann, "/FILE/%E5%A0%B1.txt/in.txt", "inside"), 200);
    // The first character of the name takes three bytes, so a path of the content cut by
    // characters instead of bytes would come out wrong. The source also escapes the dot as %2E,
    // which must still match the stored name.
    EXPECT_EQ(move(ann, "%2FFOLDER%2F%E5%A0%B1%2Etxt", "/FOLDER/x%20%E5%A0%B1.txt", /*folder=*/true).status, 200);
    EXPECT_EQ(get(ann, "/FILE/x%20%E5%A0%B1.txt/in.txt").body, "inside");
}

TEST_F(FileOpsTest, SharedItemsMoveAndDeleteOnlyForOwnerOrManager)
{
    ASSERT_EQ(makeFolder(ann, "/SHAREFOLDER/Team/Docs"), 200);
    ASSERT_EQ(upload(ann, "/SHAREFILE/Team/Docs/anns.txt", "a", true, {{"x-qrv-editpermission", "1"}}), 200);
    ASSERT_EQ(upload(ben, "/SHAREFILE/Team/Docs/bens.txt", "b"), 200);

    // Edit permission lets ben write ann's file, not move or delete it.
    EXPECT_EQ(remove(ben, "/SHAREFILE/Team/Docs/anns.txt"), 403);
    EXPECT_EQ(move(ben, "%2FSHAREFILE%2FTeam%2FDocs%2Fanns.txt", "/SHAREFOLDER/Team/Docs/x.txt").status, 403);
    // The same folder and the same user as above; what differs is that ben owns this file.
    EXPECT_EQ(remove(ben, "/SHAREFILE/Team/Docs/bens.txt"), 200);
    // The top-level shared folder stays, even for its manager.
    EXPECT_EQ(remove(ann, "/SHAREFOLDER/Team"), 403);
    // A folder holding someone else's file is not ben's to delete; the manager may.
    ASSERT_EQ(makeFolder(ben, "/SHAREFOLDER/Team/Docs/Bens"), 200);
    ASSERT_EQ(upload(ann, "/SHAREFILE/Team/Docs/Bens/anns.txt", "a"), 200);
    EXPECT_EQ(remove(ben, "/SHAREFOLDER/Team/Docs/Bens"), 403);
    EXPECT_EQ(get(ann, "/SHAREFILE/Team/Docs/Bens/anns.txt").status, 200);
    // The manager's delete takes the whole tree, including the folder of ben's and the file in it.
    EXPECT_EQ(remove(ann, "/SHAREFOLDER/Team/Docs"), 200);
    EXPECT_EQ(get(ann, "/SHAREFOLDER/Team/Docs").status, 404);
    // A second delete finds nothing and says so with 404 instead of repeating the success.
    EXPECT_EQ(remove(ann, "/SHAREFOLDER/Team/Docs"), 404);
}

TEST_F(FileOpsTest, MovingOrRenamingAFolderNeedsTheRightsToEveryItemInIt)
{
    // ben's folder in the shared area holds ann's file and, deeper, ben's own file that ann has locked.
    ASSERT_EQ(makeFolder(ben, "/SHAREFOLDER/Team/Box"), 200);
    ASSERT_EQ(makeFolder(ben, "/SHAREFOLDER/Team/Box/Inner"), 200);
    ASSERT_EQ(upload(ann, "/SHAREFILE/Team/Box/anns.txt", "ann's"), 200);
    ASSERT_EQ(upload(ben, "/SHAREFILE/Team/Box/Inner/bens.txt", "ben's"), 200);
    const std::string src = "%2FSHAREFOLDER%2FTeam%2FBox";
    // One target takes the folder out of the shared area, the other merely renames it in place.
    // Both need the same rights, because both change the path of everything inside.
    for (const char* target : {"/FOLDER/Box", "/SHAREFOLDER/Team/Renamed"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(move(ben, src, target, /*folder=*/true).status, 403);
        // Nothing moved: not even the items ben could have taken.
        EXPECT_EQ(get(ben, "/SHAREFILE/Team/Box/anns.txt").body, "ann's");
        EXPECT_EQ(get(ben, "/SHAREFILE/Team/Box/Inner/bens.txt").body, "ben's");
        // The target must not exist either: a folder created before the refusal would be left
        // behind empty or half filled.
        EXPECT_EQ(get(ben, target).status, 404);
    }
    EXPECT_EQ(remove(ben, "/SHAREFOLDER/Team/Box"), 403);

    // With ann's file gone, a lock of ann's on ben's own file still holds the folder in place.
    ASSERT_EQ(remove(ann, "/SHAREFILE/Team/Box/anns.txt"), 200);
    // ann's file was removed just before, so this lock is the one thing left that can stop the
    // move. It sits two levels down, so the check must go deeper than the folder's direct content.
    ASSERT_TRUE(server->admin("item", "{\"company\":\"acme\",\"key\":\"/SHAREFILE/Team/Box/Inner/bens.txt\","
                                      "\"lockUserId\":\"ann\",\"lockUserName\":\"Ann Archer\"}"));
    EXPECT_EQ(move(ben, src, "/FOLDER/Box", true).status, 403);
    // An empty lockUserId takes the lock away again.
    ASSERT_TRUE(server->admin("item", "{\"company\":\"acme\",\"key\":\"/SHAREFILE/Team/Box/Inner/bens.txt\","
                                      "\"lockUserId\":\"\"}"));
    // Everything in it is ben's now: he may take it home.
    EXPECT_EQ(move(ben, src, "/FOLDER/Box", true).status, 200);
    // The inner folder and its file have followed, and are now reached through ben's own tree.
    EXPECT_EQ(get(ben, "/FILE/Box/Inner/bens.txt").body, "ben's");

    // The manager may move a folder that holds others' files.
    ASSERT_EQ(makeFolder(ben, "/SHAREFOLDER/Team/Crate"), 200);
    // This file is ben's and not locked, so ann can move the folder around it by her manager's
    // right alone.
    ASSERT_EQ(upload(ben, "/SHAREFILE/Team/Crate/bens.txt", "ben's"), 200);
    EXPECT_EQ(move(ann, "%2FSHAREFOLDER%2FTeam%2FCrate", "/SHAREFOLDER/Team/Moved", true).status, 200);
    EXPECT_EQ(get(ann, "/SHAREFILE/Team/Moved/bens.txt").body, "ben's");
}

TEST_F(FileOpsTest, EditPermissionChangesOnlyByOwnerOrManager)
{
    ASSERT_EQ(makeFolder(ann, "/SHAREFOLDER/Team/P"), 200);
    ASSERT_EQ(upload(ben, "/SHAREFILE/Team/P/b.txt", "b"), 200);
    ASSERT_TRUE(server->addUser(kCompany, "cy", "cy-secret"));
    ASSERT_TRUE(server->addShare(kCompany, "Team", {{"cy", false}}));
    auto cy = server->signIn(kCompany, "cy", "cy-secret").authorization;
    // A PUT with just this header changes the permission and leaves the content alone; no MD5,
    // size or body is sent.
    auto chmod = [&](const std::string& auth, const char* value) {
        return op(auth, "PUT", "/SHAREFILE/Team/P/b.txt", {{"x-qrv-editpermission", value}}).status;
    };
    EXPECT_EQ(chmod(cy, "1"), 403);
    EXPECT_EQ(upload(cy, "/SHAREFILE/Team/P/b.txt", "cy", false), 403);
    EXPECT_EQ(chmod(ben, "1"), 200);
    // The same write that was refused two steps earlier, so the permission takes effect at once,
    // and it is taken back just as quickly further down.
    EXPECT_EQ(upload(cy, "/SHAREFILE/Team/P/b.txt", "cy", false), 200);
    EXPECT_EQ(chmod(ann, "0"), 200); // the manager
    EXPECT_EQ(upload(cy, "/SHAREFILE/Team/P/b.txt", "cy again", false), 403);
    // The values used are "0" and "1"; another one is a bad request, even from the manager.
    EXPECT_EQ(chmod(ann, "2"), 400);
}

TEST_F(FileOpsTest, RunningCopyAnswersTheCopyCodes)
{
    // The delay keeps the copy running for 1.5 s, and the checks up to the listing must fall
    // within that time.
    ASSERT_TRUE(server->setLimits("{\"copyDelayMs\":1500}"));
    ASSERT_EQ(makeFolder(ann, "/FOLDER/d"), 200);
    ASSERT_EQ(upload(ann, "/FILE/c.txt", "copy me"), 200);
    // The copy is answered while it is still running, so 200 means that it was accepted, not that
    // it is done.
    ASSERT_EQ(copy(ann, "/FILE/c.txt", "/FOLDER/d").status, 200);

    // While it runs, the source cannot be deleted and the destination cannot be read; each end has
    // its own error code.
    auto src = remove(ann, "/FILE/c.txt");
    auto dest = get(ann, "/FILE/d/c.txt");
    EXPECT_EQ(src, 409);
    EXPECT_EQ(dest.status, 409);
    EXPECT_EQ(firstElement(dest.body, "Code"), "FileStatusError_isCopyDest");
    // Sent again through op, since remove returns just the status and the code is in the body.
    auto busy = op(ann, "DELETE", "/FILE/c.txt", {});
    EXPECT_EQ(firstElement(busy.body, "Code"), "FileStatusError_isCopySource");
    EXPECT_EQ(firstElement(contentsOf(listing(ann, "/FOLDER/d"), "c.txt"), "actionType"), "COPY");

    ASSERT_TRUE(server->setLimits("{\"copyDelayMs\":0}"));
    // Asks up to 100 times with 50 ms between, so about 5 s at most, and stops at the first answer
    // that is not 409. If the copy never finishes, the check below fails instead of the test
    // hanging.
    for (int i = 0; i < 100 && get(ann, "/FILE/d/c.txt").status == 409; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(get(ann, "/FILE/d/c.txt").body, "copy me");
    // The same delete that gave 409 above: once the copy is done, the source is free again.
    EXPECT_EQ(remove(ann, "/FILE/c.txt"), 200);
}

} // namespace
} // namespace stowra::test
