// Listings and searches are rendered once per version of their folder and read in ranges of that
// rendering: the pieces must be the fresh rendering's, and every change of the folder must show in the
// next listing, kept renderings notwithstanding.
#include "StorageFixture.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace stowra::test {
namespace {

class ListingCacheTest : public StorageFixture {
protected:
    bool seed(const std::string& folder, int files) { return server->seed(kCompany, "ann", folder, files); }

    // The answer read in 1 MiB ranges as the client reads it, until a short piece or the 416 past the end.
    std::string readInRanges(const std::string& path)
    {
        const std::size_t piece = 1048576;
        std::string all;
        for (;;) {
            auto r = get(
                ann, path,
                {{"Range", "bytes=" + std::to_string(all.size()) + "-" + std::to_string(all.size() + piece - 1)}});
            if (r.status == 416)
                break;
            EXPECT_EQ(r.status, 206);
            // EXPECT records the failure but does not leave the loop, and ASSERT cannot be used in
            // a function that returns a value. Without this break an error answer would be
            // appended as if it were listing text.
            if (r.status != 206)
                break;
            all += r.body;
            if (r.body.size() < piece)
                break;
        }
        return all;
    }

    // Takes the headers by value because it appends ann's authorization to them; callers pass only
    // what is particular to their request.
    DevServer::Reply op(const std::string& method, const std::string& path, Headers extra)
    {
        extra.emplace_back("Authorization", ann);
        return server->request(method, path, extra);
    }
    // The source travels percent-escaped in a header and the target is the request path. A file's
    // target is written under /FOLDER too, although its source is under /FILE. The header that
    // carries the source, not the path, tells a folder rename from a file move.
    long move(const std::string& escapedSrc, const std::string& target, bool folder = false)
    {
        return op("PUT", target,
                  {{folder ? "x-qrv-folder-rename-src" : "x-qrv-move-src", escapedSrc},
                   {"x-qrv-uptype", "1"},
                   {"x-qrv-app-type", folder ? "folder" : "file"}})
            .status;
    }
};

TEST_F(ListingCacheTest, RangesOfAKeptRenderingAreThoseOfAFreshOne)
{
    // About 2.7 MiB of listing: several pieces, the last one short.
    ASSERT_TRUE(seed("/FOLDER/Big", 3000));
    // The search below starts at the root and so covers this folder as well, but its names end at
    // file-000003 and none contains "file-0001".
    ASSERT_TRUE(seed("/FOLDER/Small", 3));
    const std::string keptWhole = get(ann, "/FOLDER/Big").body;
    const std::string keptPieces = readInRanges("/FOLDER/Big");
    const std::string keptSearch = readInRanges("/SEARCH?filename=file-0001");
    // Guards the test itself: with more than 2 MiB the ranged read needs at least three requests,
    // so the joins between pieces are really exercised.
    ASSERT_GT(keptWhole.size(), 2u * 1048576);
    EXPECT_EQ(keptPieces, keptWhole);

    // A restart forgets every rendering: what follows is rendered afresh from the same database.
    ASSERT_TRUE(server->crashAndRestart()) << server->startError();
    const std::string fresh = get(ann, "/FOLDER/Big").body;
    EXPECT_EQ(fresh, keptWhole);
    EXPECT_EQ(get(ann, "/SEARCH?filename=file-0001").body, keptSearch);
    // There is one line per hit and no heading line, so the number of line breaks is the number of
    // hits.
    EXPECT_EQ(std::count(keptSearch.begin(), keptSearch.end(), '\n'), 100); // file-000100 to file-000199

    const auto size = fresh.size();
    struct Case {
        std::string range;
        std::size_t start, length;
    };
    // The third range runs past the end and must be cut to the last 10 bytes. The fourth has no
    // end and runs to the last byte, and the fifth counts back from the end, so bytes=-77 means
    // the last 77 bytes.
    const Case cases[] = {
        {"bytes=0-99", 0, 100},
        {"bytes=1048576-2097151", 1048576, 1048576},
        {"bytes=" + std::to_string(size - 10) + "-" + std::to_string(size + 5000), size - 10, 10},
        {"bytes=2000000-", 2000000, size - 2000000},
        {"bytes=-77", size - 77, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto r = get(ann, "/FOLDER/Big", {{"Range", c.range}});
        EXPECT_EQ(r.status, 206);
        EXPECT_EQ(r.body, fresh.substr(c.start, c.length));
        // The end in Content-Range is inclusive, hence the - 1: start 0 with length 100 gives
        // "bytes 0-99/" and then the full size.
        EXPECT_EQ(r.headers["content-range"], "bytes " + std::to_string(c.start) + "-" +
                                                  std::to_string(c.start + c.length - 1) + "/" + std::to_string(size));
    }
    // The last byte is at size - 1, so a range starting at size has nothing to deliver.
    // readInRanges depends on this 416 to stop.
    auto past = get(ann, "/FOLDER/Big", {{"Range", "bytes=" + std::to_string(size) + "-"}});
    EXPECT_EQ(past.status, 416);
    EXPECT_TRUE(past.body.empty());
}

TEST_F(ListingCacheTest, EveryChangeOfTheFolderShowsInTheNextListing)
{
    ASSERT_EQ(makeFolder(ann, "/FOLDER/Box"), 200);
    ASSERT_EQ(makeFolder(ann, "/FOLDER/Box/Inner"), 200);
    ASSERT_EQ(makeFolder(ann, "/FOLDER/Elsewhere"), 200);
    ASSERT_EQ(upload(ann, "/FILE/Box/a.txt", "aaaa"), 200);
    ASSERT_EQ(upload(ann, "/FILE/Elsewhere/outsider.txt", "o"), 200);

    // The change runs between two listings of the same folder, and the check receives the listing
    // taken after it.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void(const std::string& box)> check;
    };
    // The order matters, because every case works on what the earlier ones left. The uploaded
    // b.txt is renamed to c.txt and then moved out; deep.txt turns Inner's isEmpty to 0 and its
    // deletion turns it back to 1 before Inner is renamed. The cases inside Inner change no direct
    // entry of Box, only what the Box listing says about its child, so a rendering tied to the
    // direct entries alone would go stale.
    const Case cases[] = {
        {"upload of a new file", [&] { ASSERT_EQ(upload(ann, "/FILE/Box/b.txt", "bb"), 200); },
         [](const std::string& box) { EXPECT_EQ(firstElement(contentsOf(box, "b.txt"), "Size"), "2"); }},
        {"replacement", [&] { ASSERT_EQ(upload(ann, "/FILE/Box/a.txt", "a longer text", false), 200); },
         [](const std::string& box) { EXPECT_EQ(firstElement(contentsOf(box, "a.txt"), "Size"), "13"); }},
        {"lock",
         [&] {
             ASSERT_EQ(op("PUT", "/LOCKFILE/Box/a.txt", {{"x-qrv-lock-flg", "1"}}).status, 200);
         },
         [](const std::string& box) { EXPECT_EQ(firstElement(contentsOf(box, "a.txt"), "lockUserId"), "ann"); }},
        {"a file in a child folder", [&] { ASSERT_EQ(upload(ann, "/FILE/Box/Inner/deep.txt", "d"), 200); },
         [](const std::string& box) { EXPECT_EQ(firstElement(contentsOf(box, "Inner"), "isEmpty"), "0"); }},
        {"rename", [&] { ASSERT_EQ(move("%2FFILE%2FBox%2Fb.txt", "/FOLDER/Box/c.txt"), 200); },
         [](const std::string& box) {
             EXPECT_TRUE(contentsOf(box, "b.txt").empty());
             EXPECT_EQ(firstElement(contentsOf(box, "c.txt"), "Size"), "2");
         }},
        {"move in", [&] { ASSERT_EQ(move("%2FFILE%2FElsewhere%2Foutsider.txt", "/FOLDER/Box/outsider.txt"), 200); },
         [](const std::string& box) { EXPECT_FALSE(contentsOf(box, "outsider.txt").empty()); }},
        {"move out", [&] { ASSERT_EQ(move("%2FFILE%2FBox%2Fc.txt", "/FOLDER/Elsewhere/c.txt"), 200); },
         [](const std::string& box) { EXPECT_TRUE(contentsOf(box, "c.txt").empty()); }},
        {"delete", [&] { ASSERT_EQ(op("DELETE", "/FILE/Box/Inner/deep.txt", {}).status, 200); },
         [](const std::string& box) { EXPECT_EQ(firstElement(contentsOf(box, "Inner"), "isEmpty"), "1"); }},
        {"a folder renamed with what it holds",
         [&] { ASSERT_EQ(move("%2FFOLDER%2FBox%2FInner", "/FOLDER/Box/Renamed", true), 200); },
         [](const std::string& box) {
             EXPECT_TRUE(contentsOf(box, "Inner").empty());
             EXPECT_EQ(firstElement(contentsOf(box, "Renamed"), "resourcename"), "/FOLDER/Box/Renamed");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept: the whole listing and a piece of it were answered before the change.
        ASSERT_EQ(get(ann, "/FOLDER/Box").status, 200);
        ASSERT_EQ(get(ann, "/FOLDER/Box", {{"Range", "bytes=0-9"}}).status, 206);
        // An ASSERT that fails inside the lambda leaves only the lambda, so the check below still
        // runs and the loop goes on to the next case.
        c.change();
        const std::string box = get(ann, "/FOLDER/Box").body;
        c.check(box);
        // A ranged read after the change must come from the new rendering too; pieces of the old
        // one would differ from the whole listing just fetched.
        EXPECT_EQ(readInRanges("/FOLDER/Box"), box);
    }

    // The folders that moved along: the old place is gone, and a new folder there starts empty.
    ASSERT_EQ(upload(ann, "/FILE/Box/Renamed/x.txt", "x"), 200);
    // This also has the folder's listing rendered under its present path, just before the folder
    // is moved away from it.
    const std::string renamed = get(ann, "/FOLDER/Box/Renamed").body;
    EXPECT_EQ(firstElement(contentsOf(renamed, "x.txt"), "resourcename"), "/FILE/Box/Renamed/x.txt");
    ASSERT_EQ(move("%2FFOLDER%2FBox%2FRenamed", "/FOLDER/Moved", true), 200);
    // The path shown for a file follows its folder: x.txt was /FILE/Box/Renamed/x.txt and is now
    // /FILE/Moved/x.txt, though the file itself was not touched.
    EXPECT_EQ(firstElement(contentsOf(get(ann, "/FOLDER/Moved").body, "x.txt"), "resourcename"), "/FILE/Moved/x.txt");
    EXPECT_EQ(get(ann, "/FOLDER/Box/Renamed").status, 404);
    // The new folder has the path of one whose listing was answered a moment ago, so a rendering
    // found by path alone would show x.txt here.
    ASSERT_EQ(makeFolder(ann, "/FOLDER/Box/Renamed"), 200);
    EXPECT_TRUE(contentsOf(get(ann, "/FOLDER/Box/Renamed").body, "x.txt").empty());
}

TEST_F(ListingCacheTest, ASearchSeesTheChangesBelowItsFolder)
{
    ASSERT_EQ(makeFolder(ann, "/FOLDER/Docs"), 200);
    ASSERT_EQ(makeFolder(ann, "/FOLDER/Docs/Deep"), 200);
    ASSERT_EQ(upload(ann, "/FILE/Docs/plan-1.txt", "1"), 200);
    std::string csv = get(ann, "/SEARCH/Docs?filename=plan").body;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1);
    // The upload goes to a folder below the one searched. A kept answer that watched only the
    // direct entries of Docs would miss it.
    ASSERT_EQ(upload(ann, "/FILE/Docs/Deep/plan-2.txt", "22"), 200);
    csv = get(ann, "/SEARCH/Docs?filename=plan").body;
    EXPECT_NE(csv.find("plan-2.txt"), std::string::npos);
    // Deletion is checked apart from addition: the removed file must go from the answer while the
    // hit in the subfolder stays.
    ASSERT_EQ(op("DELETE", "/FILE/Docs/plan-1.txt", {}).status, 200);
    csv = get(ann, "/SEARCH/Docs?filename=plan").body;
    EXPECT_EQ(csv.find("plan-1.txt"), std::string::npos);
    EXPECT_NE(csv.find("plan-2.txt"), std::string::npos);
}

TEST_F(ListingCacheTest, AKeptSearchIsNeverAnotherUsersWhateverTheSearchText)
{
    // ann belongs to "beta" and "gamma", ben to "gamma" alone. A search text that spells ann's first
    // folder after its own must not find ann's kept answer.
    ASSERT_TRUE(server->addShare(kCompany, "beta", {{"ann", true}}));
    ASSERT_TRUE(server->addShare(kCompany, "gamma", {{"ann", true}, {"ben", false}}));
    // Takes both users out of "Team", so that beta and gamma are the shares that count for this
    // search.
    ASSERT_TRUE(server->admin("share", R"({"company":"acme","name":"Team","members":)"
                                       R"([{"user":"ann","remove":true},{"user":"ben","remove":true}]})"));
    ASSERT_EQ(upload(ann, "/SHAREFILE/beta/plan-secret.txt", "s"), 200);
    ASSERT_EQ(upload(ann, "/SHAREFILE/gamma/plan-shared.txt", "t"), 200);
    // This search has to come first: it puts ann's answer, with the secret name in it, among the
    // kept ones. Without it the loop below would prove nothing.
    ASSERT_NE(get(ann, "/SHARESEARCH?filename=plan").body.find("plan-secret.txt"), std::string::npos);
    // Each text imitates one way of joining the search text and the folder names into a key: with
    // the separator character 0x1F, or with a length before each part, as in 4:beta. If the key
    // did not mark where the text ends, ben's text followed by gamma would spell the same key as
    // ann's "plan" followed by beta and gamma.
    for (const char* text : {"plan%1Fs%1Fbeta", "plan1:s4:beta"}) {
        SCOPED_TRACE(text);
        auto benCsv = get(ben, std::string("/SHARESEARCH?filename=") + text);
        EXPECT_EQ(benCsv.status, 200);
        EXPECT_EQ(benCsv.body.find("plan-secret.txt"), std::string::npos);
    }
}

// A first rendering reads its rows under the database lock and renders them outside it: while the
// first rendering of a large folder is held, another user's requests, writes and first renderings
// included, are answered.
TEST_F(ListingCacheTest, AHeldFirstRenderingKeepsNoOtherRequestWaiting)
{
    ASSERT_TRUE(seed("/FOLDER/Big", 2000));
    // Seeding is done before this restart, since only the restarted server is told to stop at the
    // rendering point. The restart also drops any kept rendering, so ann's request has to render.
    ASSERT_TRUE(server->crashAndRestart({"--crash-point", "rendering"})) << server->startError();
    DevServer::Reply big;
    // The request blocks while the server holds it, so it needs its own thread. The reply is
    // written by that thread and may be read only after the join.
    std::thread first([&] { big = get(ann, "/FOLDER/Big"); });
    // The server creates this file on reaching the held point. Waiting for it ensures that ben's
    // requests fall within the hold and not before it.
    const bool held = waitForFile(server->dataDir() + "/data/held-at-rendering");
    // EXPECT and not ASSERT, here and at the restart below: returning from the test with the
    // thread still joinable would end the whole program through std::terminate.
    EXPECT_TRUE(held);
    if (held) {
        EXPECT_EQ(upload(ben, "/FILE/note.txt", "hello"), 200);
        const auto listing = get(ben, "/FOLDER");
        EXPECT_EQ(listing.status, 200);
        EXPECT_FALSE(contentsOf(listing.body, "note.txt").empty());
        const auto search = get(ben, "/SEARCH?filename=note");
        EXPECT_EQ(search.status, 200);
        EXPECT_NE(search.body.find("/FILE/note.txt"), std::string::npos);
    }
    // Killing the server breaks the held connection and lets the blocked request return. Joining
    // before this would wait on a request that is still held.
    EXPECT_TRUE(server->crashAndRestart()) << server->startError();
    first.join();
    EXPECT_EQ(big.status, 0); // held until the server was killed
    // An interrupted rendering leaves no harm behind: the new server lists the folder down to its
    // last file.
    EXPECT_FALSE(contentsOf(get(ann, "/FOLDER/Big").body, "file-002000.bin").empty());
}

} // namespace
} // namespace stowra::test
