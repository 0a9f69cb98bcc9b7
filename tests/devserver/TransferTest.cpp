/*
 * Sends uploads, downloads, listings, searches, thumbnails and injected faults to the test server
 * and checks statuses, headers and bytes. An upload is a series of pieces that name the same key,
 * digest and size; the server keeps what has arrived, reports its length to a GET with ?md5=, and
 * serves the file once the content is complete and matches. Within a test the order of requests
 * matters, because each one acts on what the earlier ones left in the server. Most tests run on
 * the fixture's server, while the thumbnail test starts a demo server of its own.
 */
#include "StorageFixture.h"

#include <filesystem>
#include <thread>

namespace stowra::test {
namespace {

using TransferTest = StorageFixture;

TEST_F(TransferTest, UploadedFileReadsBackInRangedPieces)
{
    // Two and a half pieces. The loop below stops at a short piece, so the size must not be a
    // multiple of 1048576: the request after a full last piece would get 416 and fail the 206
    // check.
    const std::string data = patternBytes(2 * 1048576 + 524288);
    ASSERT_EQ(upload(ann, "/FILE/big.bin", data), 200);

    std::string joined;
    for (std::size_t start = 0;; start += 1048576) {
        auto r = get(ann, "/FILE/big.bin",
                     {{"range", "bytes=" + std::to_string(start) + "-" + std::to_string(start + 1048575)}});
        ASSERT_EQ(r.status, 206);
        // The expected end comes from the bytes received, not from the range asked for. The third
        // piece asks up to 3145727 and must report "bytes 2097152-2621439/2621440".
        EXPECT_EQ(r.headers["content-range"], "bytes " + std::to_string(start) + "-" +
                                                  std::to_string(start + r.body.size() - 1) + "/" +
                                                  std::to_string(data.size()));
        joined += r.body;
        if (r.body.size() < 1048576)
            break;
    }
    EXPECT_EQ(joined.size(), data.size());
    EXPECT_EQ(md5Hex(joined), md5Hex(data));

    // Past the end: an empty 416, so a reader that goes on while pieces are full stops cleanly.
    auto past = get(ann, "/FILE/big.bin", {{"range", "bytes=9000000-9999999"}});
    EXPECT_EQ(past.status, 416);
    EXPECT_TRUE(past.body.empty());
    EXPECT_EQ(get(ann, "/FILE/big.bin").body.size(), data.size());
}

TEST_F(TransferTest, ListingAndSearchCarryEveryFieldTheClientReads)
{
    ASSERT_EQ(makeFolder(ann, "/FOLDER/Docs"), 200);
    // The %20 must be decoded by the server, as the name is looked up with a real blank below. The
    // comma is there for the quoting check of the search row.
    ASSERT_EQ(upload(ann, "/FILE/Docs/plan,%20final.txt", "p"), 200);
    auto listing = get(ann, "/FOLDER/Docs");
    EXPECT_NE(listing.body.find("<ListBucketResult xmlns=\"" + DevServer::namespaceUri() + "\">"), std::string::npos);
    std::string entry = contentsOf(listing.body, "plan, final.txt");
    ASSERT_FALSE(entry.empty());
    for (const char* name :
         {"Name",       "resourcename",   "folderid",       "fatherid",     "author",       "deviceid",
          "Type",       "Size",           "LastModified",   "isEmpty",      "isowner",      "editpermission",
          "timestamp",  "fullpath",       "ownername",      "creationdate", "owner",        "authorname",
          "offlineflg", "expiretime",     "isReadOnly",     "lockUserId",   "lockUserName", "lockStartTime",
          "actionType", "actionFileType", "actionProgress", "actionSrc",    "actionDest",   "isManager"})
        EXPECT_NE(entry.find(std::string("<") + name + ">"), std::string::npos) << name;
    // The resource name keeps its /FILE prefix while fullpath starts at the user's root.
    EXPECT_EQ(firstElement(entry, "resourcename"), "/FILE/Docs/plan, final.txt");
    EXPECT_EQ(firstElement(entry, "fullpath"), "/Docs/plan, final.txt");
    EXPECT_EQ(firstElement(entry, "Type"), "file");
    EXPECT_EQ(firstElement(entry, "Size"), "1");
    // Comes from the X-Device-Id header that the upload sent.
    EXPECT_EQ(firstElement(entry, "deviceid"), "dev-test");
    EXPECT_EQ(firstElement(contentsOf(get(ann, "/FOLDER").body, "Docs"), "Type"), "folder");

    // One search row: 23 quoted fields, the comma inside the name kept inside its field.
    auto csv = get(ann, "/SEARCH/Docs?filename=final").body;
    // The row must end in CRLF, which is then cut off so that only the fields are scanned.
    ASSERT_EQ(csv.substr(csv.size() - 2), "\r\n");
    // Starts at one because n fields have n - 1 separating commas.
    int fields = 1;
    bool quoted = false;
    for (char c : csv.substr(0, csv.size() - 2)) {
        // Each quote flips the state, and commas count only outside quotes. A doubled quote inside
        // a field flips it twice and so changes nothing.
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            ++fields;
    }
    EXPECT_EQ(fields, 23);
    EXPECT_NE(csv.find("\"plan, final.txt\""), std::string::npos);
    EXPECT_NE(csv.find("\"/FILE/Docs/plan, final.txt\""), std::string::npos);
    // No match gives an empty body, without even a heading row.
    EXPECT_TRUE(get(ann, "/SEARCH/Docs?filename=nomatch").body.empty());
    // A search without a folder also finds files in subfolders, and part of the author's name is
    // enough: "Archer" matches Ann Archer.
    EXPECT_NE(get(ann, "/SEARCH?authname=Archer").body.find("plan, final.txt"), std::string::npos);
}

TEST_F(TransferTest, RangeFormsOfAFile)
{
    ASSERT_EQ(upload(ann, "/FILE/digits.txt", "0123456789"), 200);
    // The file has 10 bytes, so valid offsets run from 0 to 9. An end past 9 is clipped, and a
    // suffix longer than the file gives all of it, still as 206. A start at 10 has no byte to
    // return and gets 416, with only the total in the header.
    struct Case {
        const char* range;
        long status;
        const char* body;
        const char* contentRange;
    } cases[] = {
        {"bytes=0-0", 206, "0", "bytes 0-0/10"},
        {"bytes=3-5", 206, "345", "bytes 3-5/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-4", 206, "6789", "bytes 6-9/10"},
        {"bytes=-40", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=5-1048575", 206, "56789", "bytes 5-9/10"},
        {"bytes=10-20", 416, "", "bytes */10"},
        {"bytes=2-3,6-7", 206, "23", "bytes 2-3/10"}, // several ranges: the first is answered
    };
    for (const auto& c : cases) {
        auto r = get(ann, "/FILE/digits.txt", {{"range", c.range}});
        EXPECT_EQ(r.status, c.status) << c.range;
        EXPECT_EQ(r.body, c.body) << c.range;
        EXPECT_EQ(r.headers["content-range"], c.contentRange) << c.range;
    }
}

TEST_F(TransferTest, ListingHonoursRangeLikeAFile)
{
    // The names alone come to more than 1200 characters, so the listing is sure to need more than
    // one range of 1000 bytes.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(upload(ann, "/FILE/file-with-a-longish-name-" + std::to_string(i) + ".txt", "x"), 200);
    auto whole = get(ann, "/FOLDER");
    ASSERT_EQ(whole.status, 200);
    std::string joined;
    for (std::size_t start = 0;; start += 1000) {
        auto r = get(ann, "/FOLDER", {{"range", "bytes=" + std::to_string(start) + "-" + std::to_string(start + 999)}});
        // Reached only if the listing's length is an exact multiple of 1000; otherwise the short
        // piece below ends the loop.
        if (r.status == 416)
            break;
        ASSERT_EQ(r.status, 206);
        joined += r.body;
        if (r.body.size() < 1000)
            break;
    }
    // The pieces come from separate requests, so they fit together only if the listing is the same
    // text each time.
    EXPECT_EQ(joined, whole.body);
}

TEST_F(TransferTest, InterruptedUploadResumesFromTheReportedOffset)
{
    const std::string data = patternBytes(3 * 1048576 + 1000, 3);
    const std::string key = "/FILE/resume.bin";
    ASSERT_EQ(putPiece(ann, "POST", key, data, 0, 1048576).status, 200);
    // The server cuts the second piece after 300000 bytes and keeps what it received.
    ASSERT_TRUE(
        server->addFault("{\"pattern\":\"^/FILE/resume\",\"method\":\"POST\",\"kind\":\"cut\",\"cutAfter\":300000}"));
    // The fault names no count and is used up by this one piece; the later POSTs to the same key
    // go through.
    EXPECT_NE(putPiece(ann, "POST", key, data, 1048576, 1048576).status, 200);

    // The digest is that of the whole file, which is how the server finds the unfinished upload.
    // The answer follows the range header like a download does, hence 206.
    auto status = get(ann, key + "?md5=" + md5Hex(data), {{"range", "bytes=0-10239"}});
    ASSERT_EQ(status.status, 206);
    std::size_t offset = std::stoul(firstElement(status.body, "offset"));
    EXPECT_EQ(offset, 1048576u + 300000u);

    // A piece from the wrong offset is refused with the stored length.
    auto wrong = putPiece(ann, "POST", key, data, 1048576, 1048576);
    EXPECT_EQ(wrong.status, 416);
    EXPECT_EQ(wrong.headers["x-qrv-offset-in-database"], std::to_string(offset));

    // Continues from 1348576 with pieces of 1048576 and 749576 bytes, reaching 3146728. The pieces
    // no longer start at multiples of 1 MiB, and the server has to accept that.
    while (offset < data.size()) {
        std::size_t n = std::min<std::size_t>(1048576, data.size() - offset);
        ASSERT_EQ(putPiece(ann, "POST", key, data, offset, n).status, 200);
        offset += n;
    }
    auto back = get(ann, key);
    EXPECT_EQ(md5Hex(back.body), md5Hex(data));
    // Done: nothing partial is left.
    EXPECT_EQ(firstElement(get(ann, key + "?md5=" + md5Hex(data)).body, "offset"), "0");
}

TEST_F(TransferTest, VanishedPartialFileRestartsTheUpload)
{
    const std::string data = patternBytes(2 * 1048576, 5);
    ASSERT_EQ(putPiece(ann, "POST", "/FILE/v.bin", data, 0, 1048576).status, 200);
    // Deletes the stored part directly on disk, so the server still expects 1048576 bytes that are
    // no longer there.
    for (const auto& entry : std::filesystem::directory_iterator(server->dataDir() + "/data/partial"))
        std::filesystem::remove(entry.path());
    EXPECT_EQ(putPiece(ann, "POST", "/FILE/v.bin", data, 1048576, 1048576).status, 410);
    // After the 410 the reported offset is zero again, so a client that asks will start from the
    // beginning.
    EXPECT_EQ(firstElement(get(ann, "/FILE/v.bin?md5=" + md5Hex(data)).body, "offset"), "0");
    EXPECT_EQ(upload(ann, "/FILE/v.bin", data), 200);
    EXPECT_EQ(md5Hex(get(ann, "/FILE/v.bin").body), md5Hex(data));
}

TEST_F(TransferTest, ContentNotMatchingItsDigestIsRefusedAndNotStored)
{
    std::string data = patternBytes(5000);
    std::string claimed = data;
    // Flips one bit, which gives a different digest for the same size, so the length cannot be the
    // reason for the refusal.
    claimed[10] ^= 1;
    // Written out by hand because putPiece takes the digest from the data it sends and could not
    // produce a mismatch. One piece covers all 5000 bytes, so the content is complete and can be
    // checked.
    auto r = server->request("POST", "/FILE/bad.bin?md5=" + md5Hex(claimed) + "&size=5000",
                             {{"Authorization", ann}, {"x-qrv-file-write-range", "0-4999"}}, data);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(get(ann, "/FILE/bad.bin").status, 404);
}

TEST_F(TransferTest, StaleVersionStampIsRefusedWithResourceChanged)
{
    const std::string key = "/SHAREFILE/Team/doc.txt";
    ASSERT_EQ(upload(ann, key, "one", true, {{"x-qrv-editpermission", "1"}}), 200);
    // The listing is where a client learns the version stamp it later sends back.
    std::string stamp = firstElement(contentsOf(get(ann, "/SHAREFOLDER/Team").body, "doc.txt"), "timestamp");
    ASSERT_FALSE(stamp.empty());
    // Ann saves her opened copy twice with the stamp it was opened with: her own versions do not conflict.
    ASSERT_EQ(upload(ann, key, "two", false, {{"x-qrv-timestamp", stamp}}), 200);
    ASSERT_EQ(upload(ann, key, "three", false, {{"x-qrv-timestamp", stamp}}), 200);
    // Read after ann's last save, so ben's stamp is current and his replacement is accepted.
    std::string benStamp = firstElement(contentsOf(get(ben, "/SHAREFOLDER/Team").body, "doc.txt"), "timestamp");
    ASSERT_EQ(upload(ben, key, "ben's", false, {{"x-qrv-timestamp", benStamp}}), 200);

    // Now a version of someone else is newer than ann's stamp.
    auto stale = putPiece(ann, "PUT", key, "four", 0, 4, {{"x-qrv-timestamp", stamp}});
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(firstElement(stale.body, "Code"), "ResourceChanged");
    // The refused content must not have touched the stored file.
    EXPECT_EQ(get(ann, key).body, "ben's");
    // A download piece of an older version than the stored one is refused too.
    EXPECT_EQ(get(ann, key, {{"x-qrv-timestamp", stamp}}).status, 409);
    std::string current = firstElement(contentsOf(get(ann, "/SHAREFOLDER/Team").body, "doc.txt"), "timestamp");
    EXPECT_EQ(get(ann, key, {{"x-qrv-timestamp", current}}).status, 200);
}

TEST_F(TransferTest, RefusalsOfUploads)
{
    // The last argument is the quota in bytes. 101 bytes do not fit, while exactly 100 do, which
    // also shows that the refused upload left no room reserved.
    ASSERT_TRUE(server->addUser(kCompany, "tiny", "tiny-secret", "Tiny", 100));
    auto tiny = server->signIn(kCompany, "tiny", "tiny-secret").authorization;
    EXPECT_EQ(upload(tiny, "/FILE/full.bin", std::string(101, 'x')), 507);
    EXPECT_EQ(upload(tiny, "/FILE/fits.bin", std::string(100, 'x')), 200);

    // A limit on the size of one file has its own status: 1001 bytes against 1000 gives 413, where
    // a full quota gave 507.
    ASSERT_TRUE(server->setLimits("{\"maxFileBytes\":1000}"));
    EXPECT_EQ(upload(ann, "/FILE/huge.bin", std::string(1001, 'x')), 413);
    // Replacing a file that is gone answers 410; the client then creates it instead.
    EXPECT_EQ(upload(ann, "/FILE/missing.txt", "abc", /*create=*/false), 410);
    EXPECT_EQ(upload(ann, "/FILE/missing.txt", "abc", /*create=*/true), 200);
    // Into a folder that does not exist.
    EXPECT_EQ(upload(ann, "/FILE/nowhere/a.txt", "abc"), 404);
}

TEST_F(TransferTest, EmptyFileAndFolderCreation)
{
    // Goes out as a single piece without a write range, since an empty file has no last byte to
    // name.
    EXPECT_EQ(upload(ann, "/FILE/empty.txt", ""), 200);
    auto r = get(ann, "/FILE/empty.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.empty());

    EXPECT_EQ(makeFolder(ann, "/FOLDER/Reports"), 200);
    // Creating the same folder again is a conflict, not a silent success.
    EXPECT_EQ(makeFolder(ann, "/FOLDER/Reports"), 409);
    // Missing parents are not created along the way: No does not exist, so Parent is refused.
    EXPECT_EQ(makeFolder(ann, "/FOLDER/No/Parent"), 404);
    EXPECT_EQ(upload(ann, "/FILE/Reports/q1.txt", "q1"), 200);
    auto listing = get(ann, "/FOLDER/Reports");
    EXPECT_EQ(firstElement(contentsOf(listing.body, "q1.txt"), "resourcename"), "/FILE/Reports/q1.txt");
    // Reports holds q1.txt by now, so the flag in its parent's listing must be "0".
    EXPECT_EQ(firstElement(contentsOf(get(ann, "/FOLDER").body, "Reports"), "isEmpty"), "0");
}

TEST_F(TransferTest, IfModifiedSinceAnswers304)
{
    ASSERT_EQ(upload(ann, "/FILE/c.txt", "cached"), 200);
    auto first = get(ann, "/FILE/c.txt");
    std::string modified = first.headers["last-modified"];
    ASSERT_FALSE(modified.empty());
    // The server's own Last-Modified value is sent back, so an equal time must count as unchanged.
    EXPECT_EQ(get(ann, "/FILE/c.txt", {{"If-Modified-Since", modified}}).status, 304);
    EXPECT_EQ(get(ann, "/FILE/c.txt", {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}).status, 200);
}

TEST_F(TransferTest, ThumbnailOfAPicture)
{
    // Needs the demo content, which the fixture's server is not started with, so a second server
    // runs beside it.
    DevServer::Options options;
    options.demo = true;
    DevServer demo(options);
    ASSERT_TRUE(demo.ok());
    auto s = demo.signIn("demo", "alice", "stowra-demo");
    ASSERT_EQ(s.status, 200);
    // The demo's pictures are 640 x 480: scaled into the box with their aspect ratio, always as PNG.
    struct Case {
        const char* key;
        // The smaller ratio decides the scale. 64x64 gives 64/640 = 0.1, so 64 x 48; 100x300 is
        // bound by its width, so 100 x 75; 320x120 is bound by its height at 120/480 = 0.25, so
        // 160 x 120.
        unsigned width, height;
    } cases[] = {{"/FILE/Photos/picture1.png?thumbnail=64x64", 64, 48},
                 {"/FILE/Photos/picture2.jpg?thumbnail=100x300", 100, 75},
                 {"/FILE/Photos/picture3.png?thumbnail=320x120", 160, 120}};
    for (const auto& c : cases) {
        auto r = demo.request("GET", c.key, {{"Authorization", s.authorization}});
        ASSERT_EQ(r.status, 200) << c.key;
        // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type,
        // then width and height with 4 each. The reads below depend on this.
        ASSERT_GE(r.body.size(), 24u) << c.key;
        EXPECT_EQ(r.body.compare(0, 4, "\x89PNG"), 0) << c.key;
        // PNG stores numbers with the highest byte first. The cast to unsigned char keeps bytes
        // from 0x80 up from turning negative and spoiling the upper bits.
        auto be32 = [&](std::size_t at) {
            unsigned v = 0;
            for (std::size_t i = 0; i < 4; ++i)
                v = v << 8 | static_cast<unsigned char>(r.body[at + i]);
            return v;
        };
        EXPECT_EQ(be32(16), c.width) << c.key; // IHDR width and height
        EXPECT_EQ(be32(20), c.height) << c.key;
        EXPECT_EQ(r.headers["x-qrv-thumbnail-length"], std::to_string(r.body.size()));
    }
    EXPECT_EQ(
        demo.request("GET", "/FILE/Documents/readme.txt?thumbnail=64x64", {{"Authorization", s.authorization}}).status,
        404);
}

TEST_F(TransferTest, ManyClientsAtOnceKeepTheirOwnFiles)
{
    std::vector<std::thread> clients;
    // Sized before any thread starts and never resized; each thread writes only its own element,
    // so no lock is needed.
    std::vector<std::string> results(8);
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it while threads run. Everything
        // else is captured by reference and outlives the threads, which are joined below.
        clients.emplace_back([&, i] {
            // Size and seed both depend on i, so content that ended up under another client's key
            // would be noticed. Client 0 sends exactly one full piece, the others a second one of
            // 4096 to 28672 bytes.
            std::string data = patternBytes(1048576 + 4096 * i, static_cast<unsigned>(i));
            std::string key = "/FILE/parallel-" + std::to_string(i) + ".bin";
            // Even numbers upload as ann and odd ones as ben, so each user has four uploads at
            // once.
            const std::string& who = i % 2 ? ben : ann;
            if (upload(who, key, data) != 200) {
                results[i] = "upload failed";
                return;
            }
            auto back = get(who, key);
            results[i] = back.body == data ? "ok" : "content differs";
        });
    }
    // All threads must have ended before their results are read.
    for (auto& t : clients)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(results[i], "ok") << i;
}

TEST_F(TransferTest, ArmedFaultAnswersForItsCountThenStops)
{
    // The anchors limit the fault to the bare root listing. Its count of 2 covers the next two
    // requests, and the third is answered normally.
    ASSERT_TRUE(server->addFault("{\"pattern\":\"^/FOLDER$\",\"kind\":\"status\",\"status\":500,\"count\":2,"
                                 "\"body\":\"<Error><Code>Boom</Code></Error>\"}"));
    EXPECT_EQ(get(ann, "/FOLDER").status, 500);
    EXPECT_EQ(get(ann, "/FOLDER").body, "<Error><Code>Boom</Code></Error>");
    EXPECT_EQ(get(ann, "/FOLDER").status, 200);

    ASSERT_EQ(upload(ann, "/FILE/cut.bin", patternBytes(200000)), 200);
    // Without a count the fault serves one request: the next download returns all 200000 bytes.
    ASSERT_TRUE(server->addFault("{\"pattern\":\"cut.bin\",\"kind\":\"cut\",\"cutAfter\":1000}"));
    auto cut = get(ann, "/FILE/cut.bin");
    // Status 0 stands for a request that brought no complete answer; the stall below ends the same
    // way.
    EXPECT_EQ(cut.status, 0); // the transfer broke off
    EXPECT_EQ(get(ann, "/FILE/cut.bin").body.size(), 200000u);

    // A stall holds the request, then drops it; a delay answers normally afterwards.
    ASSERT_TRUE(server->addFault("{\"pattern\":\"cut.bin\",\"kind\":\"stall\",\"delayMs\":200}"));
    EXPECT_EQ(get(ann, "/FILE/cut.bin").status, 0);
    ASSERT_TRUE(server->addFault("{\"pattern\":\"cut.bin\",\"kind\":\"delay\",\"delayMs\":50}"));
    EXPECT_EQ(get(ann, "/FILE/cut.bin").status, 200);
    // The pattern is a regular expression, and this one never closes its brackets, so it is
    // refused when the fault is added and not at a later request.
    EXPECT_FALSE(server->addFault("{\"pattern\":\"([\",\"kind\":\"status\"}"));

    // A pattern may single out the status query by its query text.
    ASSERT_TRUE(server->addFault("{\"pattern\":\"\\\\?md5=\",\"kind\":\"status\",\"status\":503}"));
    // A plain download has no query text, so it neither meets the fault nor uses it up.
    EXPECT_EQ(get(ann, "/FILE/cut.bin").status, 200);
    EXPECT_EQ(get(ann, "/FILE/cut.bin?md5=" + md5Hex("x")).status, 503);
}

} // namespace
} // namespace stowra::test
