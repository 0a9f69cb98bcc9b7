/*
 * Checks over HTTP who may see, change, lock and remove items, and how the server treats malformed
 * names and headers. The tests start from the same small tree, built by ann, who manages the
 * shared folder Team: a shared file open to edits, a shared file closed to them, and a private
 * one. Requests are then sent as ann, as ben, and in some tests as a third user added on the way,
 * and the status is compared with what that user's role allows. Where a refusal is expected, many
 * tests also read the item or the listing back, to show that the refused request changed nothing.
 */
#include "StorageFixture.h"

namespace stowra::test {
namespace {

class AccessTest : public StorageFixture {
protected:
    void SetUp() override
    {
        // The fixture's own set-up goes first, because the calls below already need the server and
        // ann's authorization.
        StorageFixture::SetUp();
        ASSERT_EQ(makeFolder(ann, "/SHAREFOLDER/Team/Docs"), 200);
        // The "1" in this header is what lets others write open.txt; closed.txt is uploaded
        // without it, so the two files differ in this one right.
        ASSERT_EQ(
            upload(ann, "/SHAREFILE/Team/Docs/open.txt", "anyone may edit", true, {{"x-qrv-editpermission", "1"}}),
            200);
        ASSERT_EQ(upload(ann, "/SHAREFILE/Team/Docs/closed.txt", "only ann edits"), 200);
        ASSERT_EQ(upload(ann, "/FILE/private.txt", "ann's own"), 200);
    }
};

TEST_F(AccessTest, EachUserSeesOnlyTheirOwnFolder)
{
    EXPECT_NE(get(ann, "/FOLDER").body.find("private.txt"), std::string::npos);
    EXPECT_EQ(get(ben, "/FOLDER").body.find("private.txt"), std::string::npos);
    // The answer is 404 and not 403: /FILE is resolved within ben's own tree, where no such file
    // exists, so the reply gives no hint that ann has one.
    EXPECT_EQ(get(ben, "/FILE/private.txt").status, 404);
}

TEST_F(AccessTest, SharedFolderRulesAcrossTwoUsers)
{
    auto root = get(ben, "/SHAREFOLDER");
    // The entry of Team is cut out of the listing first, so that isManager is read from that entry
    // and not from whichever one comes first in the body.
    std::string team = contentsOf(root.body, "Team");
    ASSERT_FALSE(team.empty());
    EXPECT_EQ(firstElement(team, "isManager"), "0");
    EXPECT_EQ(firstElement(contentsOf(get(ann, "/SHAREFOLDER").body, "Team"), "isManager"), "1");

    auto docs = get(ben, "/SHAREFOLDER/Team/Docs").body;
    EXPECT_EQ(firstElement(contentsOf(docs, "open.txt"), "editpermission"), "1");
    EXPECT_EQ(firstElement(contentsOf(docs, "closed.txt"), "isowner"), "0");
    EXPECT_EQ(firstElement(contentsOf(docs, "closed.txt"), "owner"), "ann");

    EXPECT_EQ(get(ben, "/SHAREFILE/Team/Docs/closed.txt").body, "only ann edits");
    // The tests pass false as the fourth argument when the target already exists, and leave it at
    // its default for a new name such as bens.txt below.
    EXPECT_EQ(upload(ben, "/SHAREFILE/Team/Docs/open.txt", "ben was here", false), 200);
    EXPECT_EQ(upload(ben, "/SHAREFILE/Team/Docs/closed.txt", "ben was here", false), 403);
    EXPECT_EQ(get(ann, "/SHAREFILE/Team/Docs/closed.txt").body, "only ann edits");
    // Everyone may add to a shared sub-folder, nobody may add top-level shared folders.
    EXPECT_EQ(upload(ben, "/SHAREFILE/Team/Docs/bens.txt", "new"), 200);
    EXPECT_EQ(makeFolder(ben, "/SHAREFOLDER/Mine"), 403);

    // Outsiders get nothing of the shared folder.
    ASSERT_TRUE(server->addUser(kCompany, "cy", "cy-secret"));
    auto cy = server->signIn(kCompany, "cy", "cy-secret").authorization;
    // The shared root itself can still be listed by an outsider, but leaves Team out; the paths
    // below it answer 403.
    EXPECT_EQ(contentsOf(get(cy, "/SHAREFOLDER").body, "Team"), "");
    EXPECT_EQ(get(cy, "/SHAREFOLDER/Team/Docs").status, 403);
    EXPECT_EQ(get(cy, "/SHAREFILE/Team/Docs/open.txt").status, 403);
    EXPECT_EQ(upload(cy, "/SHAREFILE/Team/Docs/x.txt", "x"), 403);
}

TEST_F(AccessTest, ServerReadOnlyMarkOverridesEditPermission)
{
    ASSERT_TRUE(
        server->admin("item", "{\"company\":\"acme\",\"key\":\"/SHAREFILE/Team/Docs/open.txt\",\"readonly\":true}"));
    // The mark set through the admin call must show in ben's listing as well as stop his write,
    // although open.txt still carries its edit permission.
    EXPECT_EQ(firstElement(contentsOf(get(ben, "/SHAREFOLDER/Team/Docs").body, "open.txt"), "isReadOnly"), "1");
    EXPECT_EQ(upload(ben, "/SHAREFILE/Team/Docs/open.txt", "no", false), 403);
    // The manager still may.
    EXPECT_EQ(upload(ann, "/SHAREFILE/Team/Docs/open.txt", "yes", false), 200);
}

// Marked read-only, an item is beyond even its owner's removal; only a manager may still remove it.
TEST_F(AccessTest, ReadOnlyMarkKeepsTheOwnerFromRemovingHisItem)
{
    const auto remove = [this](const std::string& auth, const std::string& key) {
        return server->request("DELETE", key, {{"Authorization", auth}}).status;
    };
    ASSERT_EQ(upload(ben, "/SHAREFILE/Team/Docs/bens.txt", "ben's"), 200);
    ASSERT_TRUE(
        server->admin("item", "{\"company\":\"acme\",\"key\":\"/SHAREFILE/Team/Docs/bens.txt\",\"readonly\":true}"));
    // ben owns bens.txt, so without the mark this removal would be allowed. Reading the file
    // afterwards shows that the refusal left it whole, and ann's removal at the end shows that the
    // mark does not bind a manager.
    EXPECT_EQ(remove(ben, "/SHAREFILE/Team/Docs/bens.txt"), 403);
    EXPECT_EQ(get(ben, "/SHAREFILE/Team/Docs/bens.txt").body, "ben's");
    EXPECT_EQ(remove(ann, "/SHAREFILE/Team/Docs/bens.txt"), 200);
}

TEST_F(AccessTest, LockHeldByOneUserIsRefusedToAnother)
{
    auto lockReq = [&](const std::string& auth, const char* flag) {
        // Taking and releasing the lock are the same request, told apart by the flag: "1" takes it
        // and "0" gives it back. It carries no content, hence the size 0 and the MD5 of an empty
        // string.
        return server->request("PUT", "/LOCKSHAREFILE/Team/Docs/open.txt?md5=" + md5Hex("") + "&size=0",
                               {{"Authorization", auth},
                                {"x-qrv-lock-userid", "whoever"},
                                {"x-qrv-lock-flg", flag},
                                {"x-qrv-app-type", "file"}});
    };
    ASSERT_EQ(lockReq(ben, "1").status, 200);
    auto listing = contentsOf(get(ann, "/SHAREFOLDER/Team/Docs").body, "open.txt");
    EXPECT_EQ(firstElement(listing, "lockUserId"), "ben"); // the signed-in user, not the header
    EXPECT_EQ(firstElement(listing, "lockUserName"), "Ben Baker");

    // Another user's lock attempt gets the lock conflict answer naming the holder.
    ASSERT_TRUE(server->addUser(kCompany, "cy", "cy-secret"));
    // A new user reaches nothing in Team until this share is added. Without it cy would get the
    // 403 of an outsider, and the test would never get as far as the lock conflict.
    ASSERT_TRUE(server->addShare(kCompany, "Team", {{"cy", false}}));
    auto cy = server->signIn(kCompany, "cy", "cy-secret").authorization;
    auto conflict = lockReq(cy, "1");
    EXPECT_EQ(conflict.status, 409);
    EXPECT_NE(conflict.body.find("</LockFileResult>"), std::string::npos);
    EXPECT_EQ(firstElement(conflict.body, "Code"), "FileStatusError_locked");
    EXPECT_EQ(firstElement(conflict.body, "UserName"), "Ben Baker");
    EXPECT_EQ(firstElement(conflict.body, "UserId"), "ben");
    // Releasing is refused in the same way as taking: cy cannot free a lock that ben holds.
    EXPECT_EQ(lockReq(cy, "0").status, 409);

    // Writes by others are refused while the lock lasts, even with edit permission.
    auto write = putPiece(cy, "PUT", "/SHAREFILE/Team/Docs/open.txt", "cy", 0, 2);
    EXPECT_EQ(write.status, 409);
    EXPECT_EQ(firstElement(write.body, "Code"), "FileStatusError_locked");
    EXPECT_EQ(upload(ben, "/SHAREFILE/Team/Docs/open.txt", "ben edits", false), 200);

    ASSERT_EQ(lockReq(ben, "0").status, 200);
    // The same user and file as in the refused write above; the one thing that changed is that ben
    // released the lock, and open.txt carries edit permission.
    EXPECT_EQ(upload(cy, "/SHAREFILE/Team/Docs/open.txt", "cy edits", false), 200);
}

TEST_F(AccessTest, LockOfAFileInAFolderNamedFile)
{
    // The client writes /FILE/docs/FILE/a.txt as /LOCKFILE/docs/LOCKFILE/a.txt.
    ASSERT_EQ(makeFolder(ann, "/FOLDER/docs"), 200);
    ASSERT_EQ(makeFolder(ann, "/FOLDER/docs/FILE"), 200);
    ASSERT_EQ(upload(ann, "/FILE/docs/FILE/a.txt", "a"), 200);
    // Both FILE segments are written as LOCKFILE, so the server has to turn the inner one back
    // into the folder name too. Were just the first one mapped, it would look for a folder called
    // LOCKFILE and not find a.txt.
    auto r = server->request("PUT", "/LOCKFILE/docs/LOCKFILE/a.txt?md5=" + md5Hex("") + "&size=0",
                             {{"Authorization", ann}, {"x-qrv-lock-flg", "1"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(firstElement(contentsOf(get(ann, "/FOLDER/docs/FILE").body, "a.txt"), "lockUserId"), "ann");
}

TEST_F(AccessTest, TraversalAndMalformedPathsAreRefused)
{
    // Several of these are harmless until decoded: %2e%2e becomes "..", ..%2f becomes "../", %00 a
    // NUL and %0a a line feed, while %ff%fe is not UTF-8 at all. The check must therefore look at
    // the decoded text, not at the path as sent.
    for (const char* path : {"/FILE/../x", "/FILE/%2e%2e/etc/passwd", "/FOLDER/a/./b", "/FILE/a%00b", "/FILE/%ff%fe",
                             "/SHAREFILE/Team/..%2f..%2fx", "/FILE/a%0ab"}) {
        auto r = get(ann, path);
        EXPECT_EQ(r.status, 400) << path;
    }
    // A single name of 300 bytes is refused as a bad request too, although each of its characters
    // is allowed.
    EXPECT_EQ(get(ann, "/FILE/" + std::string(300, 'n')).status, 400);
    EXPECT_EQ(makeFolder(ann, "/FOLDER/%2e%2e"), 400);
}

TEST_F(AccessTest, NamesMustBeShortestFormUtf8)
{
    struct Case {
        const char* name;
        long status;
    };
    // A longer form hides a character from a check on bytes. In C0 AF the payload bits are 00000
    // and 101111, together 0x2F, which is "/". ED A0 80 gives U+D800 and ED BF BF gives U+DFFF,
    // the two ends of the surrogate range, and F4 90 80 80 gives U+110000, one above the highest
    // code point. The last row keeps the surrogate check from reaching one too low.
    const Case cases[] = {
        {"%C0%AF", 400},             // "/" in two bytes
        {"a%C1%81", 400},            // "A" in two bytes
        {"%E0%80%AF", 400},          // "/" in three bytes
        {"%F0%80%80%AF", 400},       // "/" in four bytes
        {"%ED%A0%80", 400},          // a lone high surrogate
        {"%ED%BF%BF", 400},          // a lone low surrogate
        {"%F4%90%80%80", 400},       // above U+10FFFF
        {"%C3%A9t%C3%A9", 200},      // "été"
        {"%E6%97%A5%E6%9C%AC", 200}, // "日本"
        {"%F0%9F%93%81", 200},       // a folder emoji, U+1F4C1
        {"%ED%9F%BF", 200},          // U+D7FF, just below the surrogates
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeFolder(ann, std::string("/FOLDER/") + c.name), c.status) << c.name;
}

TEST_F(AccessTest, NamesAreEscapedInAnswers)
{
    const std::string name = "a<b>&\"c\".txt";
    ASSERT_EQ(upload(ann, "/FILE/a%3Cb%3E%26%22c%22.txt", "x"), 200);
    auto listing = get(ann, "/FOLDER").body;
    // The listing is XML, so the markup characters and the quotes of the name must come back as
    // entities.
    EXPECT_NE(listing.find("<Name>a&lt;b&gt;&amp;&quot;c&quot;.txt</Name>"), std::string::npos);
    auto csv = get(ann, "/SEARCH?filename=%3Cb").body;
    // The search answer is CSV, with other rules: the field is quoted and each inner quote
    // doubled, while "<" and "&" stay as they are.
    EXPECT_NE(csv.find("\"a<b>&\"\"c\"\".txt\""), std::string::npos) << csv;
}

} // namespace
} // namespace stowra::test

namespace stowra::test {
namespace {

TEST_F(AccessTest, HostileHeadersGetAnErrorAndTheServerStaysUp)
{
    struct Case {
        const char* name;
        Headers headers;
    } cases[] = {
        {"range garbage", {{"range", "bytes=abc-def"}}},
        {"range reversed", {{"range", "bytes=50-10"}}},
        {"range overflow", {{"range", "bytes=99999999999999999999999-"}}},
        {"huge header", {{"X-Junk", std::string(20000, 'j')}}},
        {"authorization junk", {{"Authorization", std::string(3000, ':')}}},
        {"if-modified-since junk", {{"If-Modified-Since", "yesterday-ish"}}},
    };
    // A header the server cannot use may be ignored (200), honoured in part (206) or refused
    // (4xx). A 5xx status fails the case. Since all cases go to the same server, a crash in one
    // would also show in those after it.
    for (const auto& c : cases) {
        Headers h = c.headers;
        bool hasAuth = false;
        for (const auto& [k, v] : h)
            hasAuth = hasAuth || k == "Authorization";
        // ann's authorization is added unless the case brings its own, so that the other headers
        // are tried on a request that is otherwise allowed.
        if (!hasAuth)
            h.emplace_back("Authorization", ann);
        auto r = server->request("GET", "/FILE/private.txt", h);
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_TRUE(r.status == 200 || r.status == 206 || (r.status >= 400 && r.status < 500))
            << c.name << " " << r.status;
    }
    // A piece whose body is longer than its range is refused without touching the file.
    auto bad = server->request("PUT", "/FILE/private.txt?md5=" + md5Hex("xx") + "&size=2",
                               {{"Authorization", ann}, {"x-qrv-file-write-range", "0-0"}}, "xx");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(get(ann, "/FILE/private.txt").body, "ann's own");
}

} // namespace
} // namespace stowra::test
