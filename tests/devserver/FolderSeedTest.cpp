// The admin "seed" request fills a folder with many files for benchmarks and tests, and a folder is
// made by a POST that carries no body at all.
#include "StorageFixture.h"

#include "tests/support/RawHttpConnection.h"

#include <algorithm>
#include <set>

namespace stowra::test {
namespace {

// Seeding goes through the test server's admin channel, while the results are read back with the
// ordinary requests of the user ann.
class FolderSeedTest : public StorageFixture {
protected:
    bool seed(const std::string& folder, long files, long size)
    {
        return server->seed(kCompany, "ann", folder, files, size);
    }
    // Collects the text of every "Name" element in listing order and keeps duplicates, so that a
    // caller can compare the count with that of a set. The ++pos steps past the tag just found;
    // without it find would return the same position for ever.
    std::vector<std::string> names(const std::string& listing)
    {
        std::vector<std::string> out;
        for (std::size_t pos = 0; (pos = listing.find("<Name>", pos)) != std::string::npos; ++pos)
            out.push_back(firstElement(listing.substr(pos), "Name"));
        return out;
    }
};

TEST_F(FolderSeedTest, CreatesTheFolderAndItsFilesOnce)
{
    ASSERT_TRUE(seed("/FOLDER/Bench/Big", 1200, 3));
    auto parent = get(ann, "/FOLDER/Bench").body;
    EXPECT_EQ(firstElement(contentsOf(parent, "Big"), "Type"), "folder");
    auto listing = get(ann, "/FOLDER/Bench/Big").body;
    auto seeded = names(listing);
    ASSERT_EQ(seeded.size(), 1200u);
    // The vector and the set have the same size only if no name occurs twice.
    EXPECT_EQ(std::set<std::string>(seeded.begin(), seeded.end()).size(), 1200u);
    EXPECT_EQ(seeded.front(), "file-000001.bin");
    EXPECT_EQ(firstElement(contentsOf(listing, "file-001200.bin"), "Size"), "3");
    EXPECT_EQ(firstElement(contentsOf(listing, "file-000007.bin"), "owner"), "ann");
    // Each file reads as its size in zero bytes, and one can be replaced without touching the others.
    EXPECT_EQ(get(ann, "/FILE/Bench/Big/file-000500.bin").body, std::string(3, '\0'));
    // The file already exists, so the upload is sent with its last argument false, as for other
    // replacements in these tests.
    ASSERT_EQ(upload(ann, "/FILE/Bench/Big/file-000500.bin", "changed", false), 200);
    EXPECT_EQ(get(ann, "/FILE/Bench/Big/file-000501.bin").body, std::string(3, '\0'));
    // 1199 files keep their 3 bytes and the replaced one holds the 7 of "changed": 3597 + 7 = 3604
    // bytes used, out of 10 GiB.
    EXPECT_EQ(get(ann, "/FOLDER").headers["x-qrv-storage"], std::to_string(1199 * 3 + 7) + "/10737418240");

    // The same names again are refused, and nothing of that request stays.
    EXPECT_FALSE(seed("/FOLDER/Bench/Big", 1300, 0));
    // Of the 1300 names 1200 exist already and 100 would be new, so a count above 1200 would mean
    // that part of the refused request was kept. The usage checked next would drop if existing
    // files had been overwritten with empty ones.
    EXPECT_EQ(names(get(ann, "/FOLDER/Bench/Big").body).size(), 1200u);
    EXPECT_EQ(get(ann, "/FOLDER").headers["x-qrv-storage"], std::to_string(1199 * 3 + 7) + "/10737418240");
}

TEST_F(FolderSeedTest, RefusesWhatItCannotMake)
{
    ASSERT_EQ(upload(ann, "/FILE/taken", "x"), 200);
    struct Case {
        const char* body;
    };
    // In order: a name held by a file, a path leading through a file, an unknown user, a shared
    // folder, the root itself, a negative count, a negative size and a count far too large.
    const Case cases[] = {
        {R"({"company":"acme","user":"ann","folder":"/FOLDER/taken","files":2,"size":0})"},
        {R"({"company":"acme","user":"ann","folder":"/FOLDER/taken/below","files":2,"size":0})"},
        {R"({"company":"acme","user":"nobody","folder":"/FOLDER/x","files":2,"size":0})"},
        {R"({"company":"acme","user":"ann","folder":"/SHAREFOLDER/Team/x","files":2,"size":0})"},
        {R"({"company":"acme","user":"ann","folder":"/FOLDER","files":2,"size":0})"},
        {R"({"company":"acme","user":"ann","folder":"/FOLDER/x","files":-1,"size":0})"},
        {R"({"company":"acme","user":"ann","folder":"/FOLDER/x","files":1,"size":-5})"},
        {R"({"company":"acme","user":"ann","folder":"/FOLDER/x","files":1000000000000,"size":0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_FALSE(server->admin("seed", c.body));
    }
    // The requests with a bad count or size named this folder for ann, so a 404 shows that they
    // were refused before the folder was made, or that it was taken back.
    EXPECT_EQ(get(ann, "/FOLDER/x").status, 404);
}

TEST(MakeFolderWithoutBody, AnswersSuccessAndKeepsTheConnection)
{
    DevServer server;
    ASSERT_TRUE(server.ok()) << server.startError();
    ASSERT_TRUE(server.addCompany("acme"));
    ASSERT_TRUE(server.addUser("acme", "ann", "ann-secret"));
    auto ann = server.signIn("acme", "ann", "ann-secret");
    ASSERT_EQ(ann.status, 200);
    // A raw connection sends exactly the bytes given, so no client library can add a
    // Content-Length of its own.
    RawHttpConnection c(server.port());
    ASSERT_TRUE(c.connected());
    // Neither Content-Length nor Transfer-Encoding: a request without a body.
    ASSERT_TRUE(c.send("POST /FOLDER/NoBody HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + ann.authorization +
                       "\r\nx-qrv-app-type: folder\r\nx-qrv-uptype: 2\r\n\r\n"));
    auto made = c.read();
    EXPECT_EQ(made.status, 200) << made.body;
    // Sent on the same connection: a server that still waited for a body, or had closed after the
    // first answer, would fail here.
    ASSERT_TRUE(c.send("GET /FOLDER HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + ann.authorization + "\r\n\r\n"));
    auto listing = c.read();
    EXPECT_EQ(listing.status, 200);
    EXPECT_EQ(firstElement(contentsOf(listing.body, "NoBody"), "Type"), "folder");
}

} // namespace
} // namespace stowra::test
