// Folder refresh and search through the engine, against listings the fake serves.
#include "tests/operations/OperationFixture.h"

#include "CloudService/records/ResultCode.h"
#include "platform/LocalizedStrings.h"

namespace stowra::test {
namespace {

using ListingTest = OperationFixture;

// Gives the display names in list order, so comparing the result checks filtering, order and count
// at once. A record without a name becomes an empty string instead of being skipped, and so still
// shows up as a mismatch.
std::vector<std::string> names(const FileInfoList& list)
{
    std::vector<std::string> result;
    for (const auto& record : list)
        result.push_back(record->displayName.value_or(""));
    return result;
}

// The three listed records cover a name to drop, a file and a folder. With .DS_Store gone and the
// favourites entry added, three children remain, the folder Docs first and the file last.
TEST_F(ListingTest, RefreshFiltersClassifiesSortsAndAddsTheFavourites)
{
    fake->setListing("/FOLDER", {makeRecord(".DS_Store", "/FILE/.DS_Store"), makeRecord("a.txt", "/FILE/a.txt"),
                                 makeRecord("Docs", "/FOLDER/Docs", true)});
    auto root = makeRecord("", "/FOLDER", true);
    // A child left from before the refresh. It must be gone afterwards, which shows that the
    // children are replaced and not appended to.
    root->childrens().push_back(makeRecord("stale", "/FILE/stale"));
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::getFolderInfo(root, true, nullptr, done); }),
              ResultCode::Success);
    const auto children = root->childrensSnapshot();
    EXPECT_EQ(names(children), (std::vector<std::string>{"Docs", "お気に入り", "a.txt"}));
    EXPECT_EQ(children[0]->fileExt, 15);
    // The favourites entry isn't in the fake's listing, so the refresh itself makes it. Its key
    // ends in a dot, while its full path has neither that dot nor the /FOLDER prefix.
    EXPECT_EQ(children[1]->uk, "/FOLDER/.Favorite.");
    EXPECT_EQ(children[1]->fullPath, "/.Favorite");
    EXPECT_EQ(children[2]->fileExt, 5);
}

TEST_F(ListingTest, FailedRefreshLeavesOnlyTheFavouritesAndAlertsOnlyForATimeOutWhenNotSilent)
{
    auto root = makeRecord("", "/FOLDER", true);
    root->childrens().push_back(makeRecord("stale", "/FILE/stale"));
    // With no network the call isn't silent, yet no alert is expected. The stale child goes all
    // the same, and the root keeps its favourites entry.
    engine->setReachabilityCheck([] { return false; });
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::getFolderInfo(root, false, nullptr, done); }),
              ResultCode::NetworkUnreachable);
    EXPECT_EQ(names(root->childrensSnapshot()), (std::vector<std::string>{"お気に入り"}));
    EXPECT_TRUE(alerts->alerts().empty());

    engine->setReachabilityCheck([] { return true; });
    auto folder = makeRecord("x", "/FOLDER/x", true);
    // One timed-out result for the silent refresh and one for the refresh that may alert; the
    // second argument is the only difference between the two calls.
    fake->script("ls", {ResultCode::TimedOut, ResultCode::TimedOut});
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::getFolderInfo(folder, true, nullptr, done); }),
              ResultCode::TimedOut);
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::getFolderInfo(folder, false, nullptr, done); }),
              ResultCode::TimedOut);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{L("message_net_timeout") + "|"}));
    // Only the root gets the favourites entry, so a failed refresh leaves a subfolder empty.
    EXPECT_TRUE(folder->childrensSnapshot().empty());
}

TEST_F(ListingTest, ParentFlagsReachTheChildrenButNeverClearThem)
{
    auto own = makeRecord("own.txt", "/SHAREFILE/t/own.txt");
    // This record is read-only by itself while the parent is not, so the first refresh shows that
    // a false flag on the parent doesn't overwrite a true one on the child.
    own->isReadOnly = true;
    fake->setListing("/SHAREFOLDER/t", {own, makeRecord("other.txt", "/SHAREFILE/t/other.txt")});
    auto parent = makeRecord("t", "/SHAREFOLDER/t", true);
    parent->isManager = true;
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::getFolderInfo(parent, true, nullptr, done); }), 1);
    for (const auto& child : parent->childrensSnapshot()) {
        EXPECT_TRUE(child->isManager);
        EXPECT_EQ(child->isReadOnly, child->displayName == "own.txt");
    }

    // The fake hands out copies of its records, so flags set on the children by the first refresh
    // don't carry over. If other.txt is read-only now, it got that from the parent in this second
    // refresh.
    parent->isReadOnly = true;
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::getFolderInfo(parent, true, nullptr, done); }), 1);
    for (const auto& child : parent->childrensSnapshot())
        EXPECT_TRUE(child->isReadOnly);
}

TEST_F(ListingTest, RequestsEscapeTheFolderKey)
{
    auto folder = makeRecord("My Docs", "/FOLDER/My Docs/日本", true);
    EXPECT_EQ(await([&](auto done) { StorageServiceLogic::getFolderInfo(folder, true, nullptr, done); }), 1);
    // The slashes stay as separators, the space becomes %20, and each of the two Japanese
    // characters becomes its three UTF-8 bytes in percent form.
    EXPECT_EQ(fake->calls("ls").at(0).path, "/FOLDER/My%20Docs/%E6%97%A5%E6%9C%AC");
}

TEST_F(ListingTest, SearchBuildsTheEndpointPathAndSortsFilteredHits)
{
    struct Case {
        std::string folder, text;
        bool byName;
        std::string path;
    };
    // The folder's first part selects the endpoint: /SHAREFOLDER becomes /SHARESEARCH and /FOLDER
    // becomes /SEARCH, with the rest of the path kept. The flag picks filename or authname as the
    // parameter. In the last case & and = have to be escaped, or x&y=1 would be read as two
    // parameters.
    const Case cases[] = {
        {"/SHAREFOLDER/team", "plan", false, "/SHARESEARCH/team?authname=plan"},
        {"/FOLDER", "report", true, "/SEARCH?filename=report"},
        {"/FOLDER/a b", "x&y=1", true, "/SEARCH/a%20b?filename=x%26y%3D1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Forgets the previous case's request, so that the count of one and the entry at index 0
        // belong to this case.
        fake->clearCalls();
        std::optional<int> result;
        StorageServiceLogic::searchFolder(c.folder, c.text, c.byName,
                                          [&](int code, FileInfoListPtr) { result = code; });
        runUntil([&] { return result.has_value(); });
        ASSERT_EQ(fake->callCount("search"), 1u);
        EXPECT_EQ(fake->calls("search")[0].path, c.path);
    }

    // Search answers are stored under the whole request path with its query, so the search below
    // must build exactly this string to get any hits.
    fake->setSearchAnswer("/SEARCH?filename=q", {makeRecord("b.pdf", "/FILE/b.pdf"), makeRecord(".hidden", "/FILE/.h"),
                                                 makeRecord("A", "/FOLDER/A", true)});
    FileInfoListPtr hits;
    std::optional<int> result;
    StorageServiceLogic::searchFolder("/FOLDER", "q", true, [&](int code, FileInfoListPtr list) {
        result = code;
        hits = list;
    });
    runUntil([&] { return result.has_value(); });
    ASSERT_TRUE(hits);
    EXPECT_EQ(names(*hits), (std::vector<std::string>{"A", "b.pdf"}));
    EXPECT_EQ((*hits)[1]->fileExt, 8);

    // No list on failure; only the missing network is shown.
    fake->script("search", {ResultCode::ServerError});
    // Without the reset the wait would end at once on the earlier result. The variable hits still
    // holds the earlier list on purpose: it can only be null afterwards if the callback passed a
    // null list.
    result.reset();
    StorageServiceLogic::searchFolder("/FOLDER", "q", true, [&](int code, FileInfoListPtr list) {
        result = code;
        hits = list;
    });
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(*result, ResultCode::ServerError);
    EXPECT_FALSE(hits);
    EXPECT_TRUE(alerts->alerts().empty());
}

} // namespace
} // namespace stowra::test
