/*
 * Kills the development server at chosen points of an upload's last piece and checks that the file
 * is then either whole or absent, and also checks the limits on quota, open uploads and request
 * size. In a crash run the server is restarted with a crash point, two pieces are stored, and the
 * last is sent on a second thread. A marker file shows that the server has reached the point, and
 * only then is it killed and restarted. Download, folder listing and upload offset must afterwards
 * all agree on one state.
 */
#include "StorageFixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace stowra::test {
namespace {

// 1 MiB. The crash upload of 2 * 1048576 + 4096 = 2101248 bytes therefore takes two full pieces
// and a short last one.
constexpr std::size_t kPiece = 1048576;

class UploadSafetyTest : public StorageFixture {
protected:
    // The status query names the content by its md5 and answers with the byte to continue from.
    // "0" stands both for an upload with nothing stored and for a file stored in full, so callers
    // check the file as well.
    std::string offsetOf(const std::string& key, const std::string& data) const
    {
        return firstElement(get(ann, key + "?md5=" + md5Hex(data), {{"range", "bytes=0-10239"}}).body, "offset");
    }
};

struct CrashCase {
    const char* point; // where the server holds the last piece until it is killed
    bool replacing;    // the upload replaces an existing file
    bool committed;    // the new content is the file's after the restart
};

class UploadCrashTest : public UploadSafetyTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(UploadCrashTest, KilledDuringTheLastPieceTheFileIsWholeOrAbsent)
{
    const CrashCase c = GetParam();
    const std::string key = "/FILE/crash.bin";
    const std::string old = patternBytes(5000, 1);
    const std::string data = patternBytes(2 * kPiece + 4096, 11);
    // The old file goes in before the crash point is set, because its own upload would otherwise
    // be held there too.
    if (c.replacing) {
        ASSERT_EQ(upload(ann, key, old), 200);
    }
    ASSERT_TRUE(server->crashAndRestart({"--crash-point", c.point})) << server->startError();
    const std::string method = c.replacing ? "PUT" : "POST";
    ASSERT_EQ(putPiece(ann, method, key, data, 0, kPiece).status, 200);
    ASSERT_EQ(putPiece(ann, method, key, data, kPiece, kPiece).status, 200);
    // The held request gets no answer until the server dies, so it needs its own thread. Its reply
    // is not checked.
    std::thread last([&] { putPiece(ann, method, key, data, 2 * kPiece, 4096); });
    ASSERT_TRUE(waitForFile(server->dataDir() + "/data/held-at-" + c.point));
    // This restart sets no crash point, so the resumed last piece below can finish. The kill also
    // ends the held request, which lets the join return.
    ASSERT_TRUE(server->crashAndRestart()) << server->startError();
    last.join();

    auto file = get(ann, key);
    std::string size = firstElement(contentsOf(get(ann, "/FOLDER").body, "crash.bin"), "Size");
    if (c.committed) {
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(md5Hex(file.body), md5Hex(data));
        EXPECT_EQ(size, std::to_string(data.size()));
        EXPECT_EQ(offsetOf(key, data), "0");
        return;
    }
    // Not committed: the old state whole, and the status query reports no more than the stored pieces.
    if (c.replacing) {
        EXPECT_EQ(file.body, old);
        EXPECT_EQ(size, std::to_string(old.size()));
    } else {
        EXPECT_EQ(file.status, 404);
        EXPECT_TRUE(size.empty());
    }
    // The offset is 2097152 even though the held piece had arrived: a piece that was not committed
    // must be sent again.
    ASSERT_EQ(offsetOf(key, data), std::to_string(2 * kPiece));
    // The client resumes from there and the file completes.
    ASSERT_EQ(putPiece(ann, method, key, data, 2 * kPiece, 4096).status, 200);
    EXPECT_EQ(md5Hex(get(ann, key).body), md5Hex(data));
}

// The commit lies between "checked" and "recorded": the first two points leave the old state, the
// last two the new one, whether creating or replacing.
INSTANTIATE_TEST_SUITE_P(Points, UploadCrashTest,
                         ::testing::Values(CrashCase{"received", false, false}, CrashCase{"checked", false, false},
                                           CrashCase{"recorded", false, true}, CrashCase{"moved", false, true},
                                           CrashCase{"received", true, false}, CrashCase{"checked", true, false},
                                           CrashCase{"recorded", true, true}, CrashCase{"moved", true, true}),
                         [](const auto& info) {
                             return std::string(info.param.point) + (info.param.replacing ? "Replacing" : "Creating");
                         });

TEST_F(UploadSafetyTest, UnfinishedUploadsCountAgainstTheQuotaAndAreCapped)
{
    ASSERT_TRUE(server->addUser(kCompany, "cat", "cat-secret", "Cat", 3 * kPiece));
    auto cat = server->signIn(kCompany, "cat", "cat-secret").authorization;
    const std::string a = patternBytes(2 * kPiece, 2), b = patternBytes(2 * kPiece, 3);
    ASSERT_EQ(putPiece(cat, "POST", "/FILE/a.bin", a, 0, kPiece).status, 200);
    // a holds 2 MiB of the 3 MiB: b does not fit beside it, even though nothing is stored yet.
    EXPECT_EQ(putPiece(cat, "POST", "/FILE/b.bin", b, 0, kPiece).status, 507);
    // a's own next piece is not held against itself.
    EXPECT_EQ(putPiece(cat, "POST", "/FILE/a.bin", a, kPiece, kPiece).status, 200);

    // a.bin is complete and b.bin was refused, so no upload is open when the cap of two takes
    // effect.
    ASSERT_TRUE(server->setLimits("{\"maxOpenUploads\":2}"));
    const std::string big = patternBytes(2 * kPiece, 4);
    ASSERT_EQ(putPiece(ann, "POST", "/FILE/1.bin", big, 0, kPiece).status, 200);
    ASSERT_EQ(putPiece(ann, "POST", "/FILE/2.bin", big, 0, kPiece).status, 200);
    auto third = putPiece(ann, "POST", "/FILE/3.bin", big, 0, kPiece);
    EXPECT_EQ(third.status, 507);
    EXPECT_EQ(firstElement(third.body, "Code"), "TooManyUploads");
    // The last piece of 1.bin closes that upload, so the open count falls from two to one and
    // 3.bin is let in.
    ASSERT_EQ(putPiece(ann, "POST", "/FILE/1.bin", big, kPiece, kPiece).status, 200);
    EXPECT_EQ(putPiece(ann, "POST", "/FILE/3.bin", big, 0, kPiece).status, 200);
}

TEST_F(UploadSafetyTest, RequestSizeLimitHoldsForChunkedBodies)
{
    startServer(DevServer::Options{.extraArgs = {"--max-request", "65536"}});
    const std::string data = patternBytes(200000, 6);
    const std::string target = "/FILE/chunked.bin?md5=" + md5Hex(data) + "&size=" + std::to_string(data.size());
    // A chunked body carries no Content-Length, so the limit must hold without that header.
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        Headers headers{{"Authorization", ann}, {"x-qrv-uptype", "2"}, {"x-qrv-file-write-range", "0-199999"}};
        if (chunked)
            headers.emplace_back("Transfer-Encoding", "chunked");
        EXPECT_EQ(server->request("POST", target, headers, data).status, 413);
    }
    // The refusal leaves neither a file nor a stored part to resume from.
    EXPECT_EQ(get(ann, "/FILE/chunked.bin").status, 404);
    EXPECT_EQ(firstElement(get(ann, "/FILE/chunked.bin?md5=" + md5Hex(data)).body, "offset"), "0");
    EXPECT_EQ(upload(ann, "/FILE/small.bin", patternBytes(60000)), 200);
}

} // namespace
} // namespace stowra::test
