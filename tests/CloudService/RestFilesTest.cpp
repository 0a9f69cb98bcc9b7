/*
 * Runs the storage adaptor against a scripted HTTP server and checks both sides of a call: the
 * requests the server recorded, and the result, buffers and detail error the caller gets. A test
 * scripts its routes first, calls the adaptor, then reads the recorded requests. Tests that loop
 * over a table clear routes or requests between rounds, so that one round neither answers nor is
 * counted for the next. Result 1 means success; for other results the tests also pin what must
 * stay as it was. Single file pieces come first, then listings and searches put together from
 * several ranges, then uploads with their conflicts, waits and locks.
 */
#include <thread>

#include "tests/support/CaseName.h"
#include "CloudService/formats/CsvReader.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/formats/XmlDocument.h"
#include "tests/CloudService/RestAdaptorFixture.h"

namespace stowra::test {
namespace {

// Taken from default settings rather than written out, so the listings built here follow a change
// of that default.
const std::string kNs = ProtocolSettings{}.answerNamespace;

// Entry i is named "file i.txt" and has size i, so one entry is enough to show that order and
// content survived: the last of 500 must report 499 bytes. With zero entries the root element is
// simply empty.
std::string listingOf(int entries)
{
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?><ListBucketResult xmlns='" + kNs + "'>";
    for (int i = 0; i < entries; ++i)
        xml += "<Contents><Name>file " + std::to_string(i) + ".txt</Name><Type>file</Type><Size>" + std::to_string(i) +
               "</Size></Contents>";
    return xml + "</ListBucketResult>";
}

// Fills in the arguments these tests do not vary. The default range is the first MiB, bytes 0 to
// 1048575. The buffer is handed over as a shared pointer, so the caller's own pointer shows what
// the adaptor stored.
int get(RestStorageServiceAdaptor& a, const std::string& path, BytesPtr data, std::int64_t start = 0,
        std::int64_t length = 1048576, OptionsPtr option = nullptr, std::optional<TimePoint> since = std::nullopt,
        RangeAnswer* answer = nullptr)
{
    return a.get(path, std::move(data), "file", start, length, nullptr, 0, 0, std::move(option), since, answer);
}

TEST_F(RestAdaptorTest, RangedGetAsksForItsPieceWithItsHeaders)
{
    // The content ends at 3000 bytes, far before the range asked for below, yet the call must
    // succeed: a piece that begins past the end is empty, not an error.
    server.route("GET", "*",
                 [](const RecordedRequest& r) { return ScriptedResponse::rangedBody(r, std::string(3000, 'z')); });
    const auto since = HttpDate::parse("Tue, 05 Mar 2013 07:08:09 GMT");
    auto data = makeBytes();
    ASSERT_EQ(
        get(*adaptor, "/FILE/SHAREFOLDER/x/a.txt", data, 1048576, 1048576, makeOptions({{"timestamp", "77"}}), since),
        1);
    const RecordedRequest r = onlyRequest();
    // The path is rewritten on its way out: /FILE/SHAREFOLDER/ becomes the single prefix
    // /SHAREFILE/, and the rest is kept.
    EXPECT_EQ(r.target, "/SHAREFILE/x/a.txt");
    // Both ends are inclusive, so the last byte is start + length - 1: 1048576 + 1048576 - 1 =
    // 2097151.
    EXPECT_EQ(r.header("range"), "bytes=1048576-2097151");
    EXPECT_EQ(r.header("x-qrv-timestamp"), "77");
    EXPECT_EQ(r.header("If-Modified-Since"), "Tue, 05 Mar 2013 07:08:09 GMT");
    // Searches carry this header; a plain read must go out without it.
    EXPECT_EQ(r.header("x-qrv-css-version"), std::nullopt);
    EXPECT_EQ(r.header("x-qrv-app-type"), "file");
}

TEST_F(RestAdaptorTest, RangedGetReplacesTheBufferWithThePiece)
{
    server.route("GET", "/FILE/a",
                 [](const RecordedRequest& r) { return ScriptedResponse::rangedBody(r, "0123456789"); });
    auto data = makeBytes({'o', 'l', 'd'});
    // Offset 2 and length 4 cover bytes 2 to 5. The buffer starts with other content because
    // appending would give "old2345", which an empty buffer could not tell from replacing.
    ASSERT_EQ(get(*adaptor, "/FILE/a", data, 2, 4), 1);
    EXPECT_EQ(textOf(*data), "2345");
}

TEST_F(RestAdaptorTest, NotModifiedLeavesTheBufferUntouched)
{
    server.route("GET", "/FILE/a", ScriptedResponse{304});
    auto data = makeBytes({'c'});
    // A 304 has its own result, 6, apart from success and failure, so a caller can keep the copy
    // it already holds. The time passed in is what makes the request conditional.
    EXPECT_EQ(get(*adaptor, "/FILE/a", data, 0, 10, nullptr, std::chrono::system_clock::now()), 6);
    EXPECT_EQ(textOf(*data), "c");
}

TEST_F(RestAdaptorTest, RangedGetOfACutAnswerIsAFailure)
{
    ScriptedResponse cut{200, {}, std::string(1000, 'x')};
    // The server drops the connection after 10 of 1000 bytes. Those 10 must not reach the buffer
    // even though the status was 200, because a caller could not tell them from a short file; only
    // the detail error mentions them.
    cut.cutAfterBodyBytes = 10;
    server.route("GET", "/FILE/a", cut);
    auto data = makeBytes({'c'});
    EXPECT_EQ(get(*adaptor, "/FILE/a", data), 2);
    EXPECT_EQ(textOf(*data), "c");
    ASSERT_TRUE(adaptor->storageDetailErr());
    EXPECT_EQ(adaptor->storageDetailErr()->reason, "connection cut after 10 bytes");
}

// What a file piece must be: the range asked for, clipped at the file's end, or nothing past it.
struct PieceCase {
    const char* name;
    std::int64_t start;
    std::int64_t length;
    std::optional<ScriptedResponse> answer; // none: the content's own ranges
    int result;
    // The file size the caller must be told on success. It has no value when the server sends the
    // whole file in a 200 without a Content-Range.
    std::optional<std::uint64_t> total;
    std::string body;   // on success
    std::string reason; // on failure
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class RestPieceTest : public RestAdaptorTest, public testing::WithParamInterface<PieceCase> {};

TEST_P(RestPieceTest, AcceptsOnlyTheRangeAskedFor)
{
    const PieceCase& c = GetParam();
    const std::string content = "0123456789";
    // The handler refers to c and content instead of copying them, so it must not run once this
    // test body has returned.
    server.route("GET", "/FILE/a", [&](const RecordedRequest& r) {
        return c.answer ? *c.answer : ScriptedResponse::rangedBody(r, content);
    });
    auto data = makeBytes({'o', 'l', 'd'});
    RangeAnswer answer;
    // A stale size from an earlier call. Success must overwrite it even when the answer names no
    // size: the 200 case expects no value, not 12345.
    answer.total = 12345;
    EXPECT_EQ(get(*adaptor, "/FILE/a", data, c.start, c.length, nullptr, std::nullopt, &answer), c.result);
    if (c.result == 1) {
        EXPECT_EQ(textOf(*data), c.body);
        EXPECT_EQ(answer.total, c.total);
    } else {
        // Every refused answer leaves the old buffer whole, including those whose body did arrive
        // completely.
        EXPECT_EQ(textOf(*data), "old");
        ASSERT_TRUE(adaptor->storageDetailErr());
        EXPECT_EQ(adaptor->storageDetailErr()->reason, c.reason);
    }
}

// Takes the range and the body separately, so that a case can make them contradict each other,
// such as a header naming 4 bytes over a body of 2.
ScriptedResponse partial(std::string range, std::string body)
{
    return ScriptedResponse{206, {{"Content-Range", std::move(range)}}, std::move(body)};
}

// A 200 is taken only for a piece starting at 0; for start 4 its body would put byte 0 where byte
// 4 belongs. A 206 must name the range asked for, clipped at the file's end: start 8 in a file of
// 10 bytes gives "89". It must also name the file's size and hold as many bytes as its range says.
// Start 10 of 10 is an empty success, but a 416 for start 2 of 10 contradicts itself and fails.
INSTANTIATE_TEST_SUITE_P(
    Pieces, RestPieceTest,
    testing::Values(PieceCase{"InnerPiece", 2, 4, std::nullopt, 1, 10, "2345", ""},
                    PieceCase{"LastPieceClippedAtTheEnd", 8, 1048576, std::nullopt, 1, 10, "89", ""},
                    PieceCase{"NothingLeftPastTheEnd", 10, 1048576, std::nullopt, 1, 10, "", ""},
                    PieceCase{"WholeFileFromTheStart", 0, 1048576, ScriptedResponse{200, {}, "whole"}, 1, std::nullopt,
                              "whole", ""},
                    PieceCase{"WholeFileForALaterPiece", 4, 4, ScriptedResponse{200, {}, "0123456789"}, 2, std::nullopt,
                              "", "the server ignored the requested range"},
                    PieceCase{"OtherRangeThanAsked", 2, 4, partial("bytes 0-3/10", "0123"), 2, std::nullopt, "",
                              "the server answered bytes 0-3 to a request for bytes 2-5"},
                    PieceCase{"FewerBytesThanItsRangeNames", 0, 4, partial("bytes 0-3/10", "01"), 2, std::nullopt, "",
                              "the answer held 2 bytes of 4"},
                    PieceCase{"RangeWithoutTheFileSize", 0, 4, partial("bytes 0-3/*", "0123"), 2, std::nullopt, "",
                              "the server answered 206 without the range and size of the file"},
                    PieceCase{"FarLongerThanAsked", 0, 4, partial("bytes 0-3/10", std::string(300000, 'x')), 2,
                              std::nullopt, "", "the answer held more than the 4 bytes asked for"},
                    PieceCase{"RefusedRangeInsideTheFile", 2, 4,
                              ScriptedResponse{416, {{"Content-Range", "bytes */10"}}}, 2, std::nullopt, "",
                              "the server refused the range from byte 2"}),
    CaseName());

// Listing.

class RestListingTest : public RestAdaptorTest {
protected:
    // The document is captured by value because the route is used after this call returns, when a
    // temporary passed in is gone. Each request gets only the range it names, so the adaptor has
    // to ask again for whatever lies beyond its piece.
    void serve(const std::string& path, const std::string& document)
    {
        server.route("GET", path,
                     [document](const RecordedRequest& r) { return ScriptedResponse::rangedBody(r, document); });
    }
};

TEST_F(RestListingTest, OneRequestWhenTheAnswerFitsInAPiece)
{
    serve("/FOLDER/x", listingOf(3));
    auto out = std::make_shared<FileInfoList>();
    ASSERT_EQ(adaptor->ls("/FOLDER/x", out, makeOptions({{"timestamp", "5"}})), 1);
    ASSERT_EQ(out->size(), 3u);
    EXPECT_EQ((*out)[2]->displayName, "file 2.txt");
    const RecordedRequest r = onlyRequest();
    EXPECT_EQ(r.header("x-qrv-app-type"), "folder");
    // With maxDownloadSize left alone the first range covers one MiB. The listing is shorter than
    // that, and a short piece ends the reading without a second request.
    EXPECT_EQ(r.header("range"), "bytes=0-1048575");
    EXPECT_EQ(r.header("x-qrv-timestamp"), "5");
}

TEST_F(RestListingTest, LargeAnswerIsReadInFurtherRanges)
{
    const std::string document = listingOf(500);
    config->maxDownloadSize = 1000;
    serve("/FOLDER/big", document);
    auto out = std::make_shared<FileInfoList>();
    ASSERT_EQ(adaptor->ls("/FOLDER/big", out, nullptr), 1);
    ASSERT_EQ(out->size(), 500u);
    EXPECT_EQ((*out)[499]->fileSize, 499u);
    const auto requests = server.requests();
    // Rounds up: 2500 bytes would take three requests, the last of them short. The ranges follow
    // each other without gap or overlap, so the second starts at byte 1000.
    ASSERT_EQ(requests.size(), (document.size() + 999) / 1000);
    EXPECT_EQ(requests[1].header("range"), "bytes=1000-1999");
}

TEST_F(RestListingTest, AnswerEndingOnAPieceBoundaryStopsAtTheEmptyRange)
{
    std::string document = listingOf(2);
    // Rounds the length up to a multiple of 100, so 230 bytes would become 300, and the last piece
    // is exactly full.
    document.resize(((document.size() + 99) / 100) * 100, ' '); // trailing blanks are still XML
    config->maxDownloadSize = 100;
    serve("/FOLDER/x", document);
    auto out = std::make_shared<FileInfoList>();
    ASSERT_EQ(adaptor->ls("/FOLDER/x", out, nullptr), 1);
    EXPECT_EQ(out->size(), 2u);
    // A full piece does not show that it is the last one, so one more range is requested. Its 416
    // has to be taken as the end of the document, not as a failed listing.
    EXPECT_EQ(server.requestCount(), document.size() / 100 + 1); // the last one answered 416
}

TEST_F(RestListingTest, ServerIgnoringRangesIsReadOnce)
{
    // The 200 brings the whole document although 100 bytes were asked for. Asking for the next
    // range would bring the same beginning again, so a single request has to yield all 40 entries.
    server.route("GET", "/FOLDER/x", ScriptedResponse{200, {}, listingOf(40)});
    config->maxDownloadSize = 100;
    auto out = std::make_shared<FileInfoList>();
    ASSERT_EQ(adaptor->ls("/FOLDER/x", out, nullptr), 1);
    EXPECT_EQ(out->size(), 40u);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(RestListingTest, AnswerBeyondTheLimitIsRefused)
{
    // A change to settings is followed by rebuild() to reach the adaptor, while maxDownloadSize on
    // the shared config can be changed afterwards and still counts.
    settings.maxAnswerBytes = 5000;
    rebuild();
    config->maxDownloadSize = 1000;
    serve("/FOLDER/x", listingOf(500));
    auto out = std::make_shared<FileInfoList>();
    EXPECT_EQ(adaptor->ls("/FOLDER/x", out, nullptr), 2);
    EXPECT_TRUE(out->empty());
    // Five pieces of 1000 bytes reach the limit of 5000 and the sixth goes past it. The limit must
    // therefore be checked while pieces arrive, not after the whole document has been fetched. A
    // document given up halfway yields no entries.
    EXPECT_LE(server.requestCount(), 6u);
}

TEST_F(RestListingTest, UnreadableAnswersAndFailedRequests)
{
    // The html element is never closed, so the parser rejects the page and the detail error
    // carries the parser's own domain. A 404 is reported by its status instead, and a root without
    // entries is an ordinary empty listing.
    server.route("GET", "/FOLDER/html", ScriptedResponse{200, {}, "<html><body>Proxy error</body>"});
    server.route("GET", "/FOLDER/gone", ScriptedResponse{404});
    server.route("GET", "/FOLDER/empty", ScriptedResponse{200, {}, "<ListBucketResult xmlns='" + kNs + "'/>"});
    auto out = std::make_shared<FileInfoList>();
    EXPECT_EQ(adaptor->ls("/FOLDER/html", out, nullptr), 2);
    ASSERT_TRUE(adaptor->storageDetailErr());
    EXPECT_EQ(adaptor->storageDetailErr()->domain, XmlDocument::kErrorDomain);
    EXPECT_EQ(adaptor->ls("/FOLDER/gone", out, nullptr), 9);
    EXPECT_EQ(adaptor->ls("/FOLDER/empty", out, nullptr), 1);
    // One list served all three calls, so this also shows that the two failures added nothing to
    // it.
    EXPECT_TRUE(out->empty());
}

// Search.

std::string searchRow(const std::string& name)
{
    // Fifteen columns ended by CR LF. The name appears in the third, ninth and thirteenth; the
    // thirteenth is the one that comes back as uk. A row is 52 characters plus three times the
    // length of the name.
    return "0,lm," + name + ",10,file,au,Au,cd,/x/" + name + ",own,Own,ts,/FILE/x/" + name + ",0,x\r\n";
}

TEST_F(RestListingTest, SearchReadsRowsInRangesWithTheSearchHeader)
{
    std::string answer;
    for (int i = 0; i < 50; ++i)
        answer += searchRow("hit" + std::to_string(i));
    // The 50 rows make 3320 bytes, which takes seven ranges. The second range ends at byte 1023,
    // inside the row of hit15, so the start of a row has to be carried over to the next piece.
    config->maxDownloadSize = 512;
    serve("/SEARCH/x", answer);
    auto out = std::make_shared<FileInfoList>();
    ASSERT_EQ(adaptor->search("/SEARCH/x?filename=hit", out), 1);
    ASSERT_EQ(out->size(), 50u);
    EXPECT_EQ((*out)[49]->uk, "/FILE/x/hit49");
    const auto requests = server.requests();
    // Without a second request the loop below would not show that later ranges repeat the search
    // header and the query string.
    ASSERT_GT(requests.size(), 1u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("x-qrv-css-version"), "4.0.0");
        EXPECT_EQ(r.target, "/SEARCH/x?filename=hit");
    }
}

TEST_F(RestListingTest, SearchWithAShortRowFailsButKeepsEarlierRows)
{
    // The blank line between the first two rows is skipped and is no short row. The row with two
    // columns ends the search as a failure: the two rows before it stay in the list, and the good
    // row after it is not read.
    serve("/SHARESEARCH/x", searchRow("a") + "\r\n" + searchRow("b") + "only,two\r\n" + searchRow("c"));
    auto out = std::make_shared<FileInfoList>();
    EXPECT_EQ(adaptor->search("/SHARESEARCH/x?authname=ann", out), 2);
    EXPECT_EQ(out->size(), 2u);
    EXPECT_EQ(onlyRequest().header("x-qrv-css-version"), "4.0.0");

    // A quote still open at the end of the answer is a fault of the CSV text itself, so the detail
    // error comes from the reader's domain.
    serve("/SEARCH/bad", searchRow("a") + "1,\"open");
    out->clear();
    EXPECT_EQ(adaptor->search("/SEARCH/bad", out), 2);
    ASSERT_TRUE(adaptor->storageDetailErr());
    EXPECT_EQ(adaptor->storageDetailErr()->domain, CsvReader::kErrorDomain);
}

// The answer is read as it arrives: a short row early ends the reading without asking for the
// rest, and a request failing midway appends nothing of what came before it.
TEST_F(RestListingTest, SearchReadInRangesStopsAtAShortRowAndKeepsNothingOfAFailedRequest)
{
    std::string answer = searchRow("a") + "only,two\r\n";
    for (int i = 0; i < 50; ++i)
        answer += searchRow("hit" + std::to_string(i));
    // The good row of 55 bytes and the short one of 10 both lie within the first 512 bytes, so a
    // single request is enough to find the fault.
    config->maxDownloadSize = 512;
    serve("/SEARCH/short", answer);
    auto out = std::make_shared<FileInfoList>();
    EXPECT_EQ(adaptor->search("/SEARCH/short", out), 2);
    EXPECT_EQ(out->size(), 1u);
    EXPECT_EQ(server.requestCount(), 1u);

    server.route("GET", "/SEARCH/cut", [answer = answer.substr(searchRow("a").size() + 11)](const RecordedRequest& r) {
        // The first range succeeds and already holds several complete rows; a later one gets a
        // 503. The empty list below shows that rows are held back while requests still follow.
        // This differs from a short row, which keeps the rows before it.
        return r.header("range").value_or("").rfind("bytes=0-", 0) == 0 ? ScriptedResponse::rangedBody(r, answer)
                                                                        : ScriptedResponse{503};
    });
    out->clear();
    EXPECT_NE(adaptor->search("/SEARCH/cut", out), 1);
    EXPECT_TRUE(out->empty());
}

// Uploads.

class RestUploadTest : public RestAdaptorTest {
protected:
    // The offset goes by reference because the adaptor may move it to where the server says the
    // upload stands. The piece length and the total are independent, so a test can send one small
    // piece of a large file.
    int put(std::int64_t& offset, std::uint64_t total, std::size_t pieceLength, OptionsPtr option = nullptr,
            int post = 0, const std::string& type = "file", const std::string& path = "/FILE/x/a.txt")
    {
        auto piece = std::make_shared<const Bytes>(pieceLength, 'u');
        return adaptor->put(path, offset, total, std::string(32, 'a'), piece, type, post, nullptr, std::move(option));
    }
};

TEST_F(RestUploadTest, PiecesAnnounceTheirInclusiveRange)
{
    server.route("*", "/FILE/*", ScriptedResponse{200});
    const std::uint64_t total = 2621440;
    std::int64_t offset = 0;
    for (std::size_t length : {1048576u, 1048576u, 524288u}) {
        ASSERT_EQ(put(offset, total, length), 1);
        // A successful put leaves the offset where it was; moving on to the next piece is up to
        // the caller.
        offset += static_cast<std::int64_t>(length);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("x-qrv-file-write-range"), "0-1048575");
    EXPECT_EQ(requests[1].header("x-qrv-file-write-range"), "1048576-2097151");
    // The last piece is shorter and ends at the total less one: 2097152 + 524288 - 1 = 2621439.
    EXPECT_EQ(requests[2].header("x-qrv-file-write-range"), "2097152-2621439");
    EXPECT_EQ(requests[2].body.size(), 524288u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/FILE/x/a.txt?md5=" + std::string(32, 'a') + "&size=2621440");
    EXPECT_EQ(requests[0].header("x-qrv-uptype"), std::nullopt);
}

TEST_F(RestUploadTest, AttributeHeadersAreEscapedWhereNamesTravel)
{
    server.route("*", "*", ScriptedResponse{201});
    std::int64_t offset = 0;
    auto option = makeOptions({{"ownername", "Ann Lee/日本"},
                               {"authorname", "A/B C"},
                               {"owner", "ann"},
                               {"author", "bob"},
                               {"creationdate", "Tue, 05 Mar 2013 07:08:09 GMT"},
                               {"timestamp", "12"},
                               {"modifydate", "Wed, 06 Mar 2013 07:08:09 GMT"},
                               {"editpermission", "1"}});
    // The post argument of 1 turns the request into a POST and adds the uptype header, which a PUT
    // goes without.
    ASSERT_EQ(put(offset, 0, 0, option, 1, "folder", "/FOLDER/x/new"), 1);
    const RecordedRequest r = onlyRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/FOLDER/x/new");
    EXPECT_EQ(r.header("x-qrv-uptype"), "2");
    EXPECT_EQ(r.header("x-qrv-file-write-range"), std::nullopt); // nothing to place in an empty file
    // Display names may hold any character, so they travel as percent-encoded UTF-8. The slash is
    // escaped too, and a space becomes %20, not a plus sign. The dates below keep their spaces,
    // commas and colons.
    EXPECT_EQ(r.header("x-qrv-ownername"), "Ann%20Lee%2F%E6%97%A5%E6%9C%AC");
    EXPECT_EQ(r.header("x-qrv-authorname"), "A%2FB%20C");
    EXPECT_EQ(r.header("x-qrv-owner"), "ann");
    EXPECT_EQ(r.header("x-qrv-author"), "bob");
    EXPECT_EQ(r.header("x-qrv-creationdate"), "Tue, 05 Mar 2013 07:08:09 GMT");
    EXPECT_EQ(r.header("x-qrv-timestamp"), "12");
    EXPECT_EQ(r.header("x-qrv-modifydate"), "Wed, 06 Mar 2013 07:08:09 GMT");
    EXPECT_EQ(r.header("x-qrv-editpermission"), "1");
    EXPECT_EQ(r.header("x-qrv-app-type"), "folder");
}

TEST_F(RestUploadTest, EditPermissionRule)
{
    server.route("*", "*", ScriptedResponse{200});
    struct Case {
        OptionsPtr option;
        std::optional<std::string> header;
    };
    // The texts "0" and "1" are sent as given, and another text drops the header altogether. A
    // missing option, or one that is not a text, counts as "0".
    const Case cases[] = {
        {nullptr, "0"},
        {makeOptions(), "0"},
        {makeOptions({{"editpermission", "1"}}), "1"},
        {makeOptions({{"editpermission", "0"}}), "0"},
        {makeOptions({{"editpermission", "2"}}), std::nullopt},
        {makeOptions({{"editpermission", 1}}), "0"}, // not a text
    };
    for (const auto& c : cases) {
        server.clearRequests();
        std::int64_t offset = 0;
        ASSERT_EQ(put(offset, 1, 1, c.option), 1);
        EXPECT_EQ(onlyRequest().header("x-qrv-editpermission"), c.header);
        // A modification date goes out even when the options give none.
        EXPECT_TRUE(onlyRequest().header("x-qrv-modifydate"));
    }
}

TEST_F(RestUploadTest, ConflictAnswers)
{
    struct Case {
        const char* body;
        int expected;
        // Whether the body must be readable through errResponseString() afterwards.
        bool kept;
    };
    // The root element counts as well as the code. ResourceChanged inside LockFileResult gives 5
    // and keeps the body, which names a user; inside Error the same code gives 14 and keeps
    // nothing. An unknown code or an empty body falls back to 5.
    const Case cases[] = {
        {"<LockFileResult><Code>ResourceChanged</Code><UserName>Bob</UserName></LockFileResult>", 5, true},
        {"<Error><Code>ResourceChanged</Code></Error>", 14, false},
        {"<Error><Code>FileStatusError_isCopySource</Code></Error>", 23, false},
        {"<Error><Code>FileStatusError_isCopyDest</Code></Error>", 24, false},
        {"<Error><Code>Other</Code></Error>", 5, false},
        {"", 5, false},
    };
    for (const auto& c : cases) {
        server.clearRoutes();
        server.route("*", "*", ScriptedResponse{409, {}, c.body});
        // Otherwise the body kept by the first case would still be there when the second expects
        // none.
        adaptor->setErrResponseString(std::nullopt);
        std::int64_t offset = 0;
        EXPECT_EQ(put(offset, 1, 1), c.expected) << c.body;
        EXPECT_EQ(adaptor->errResponseString(), c.kept ? std::optional<std::string>(c.body) : std::nullopt);
    }
}

TEST_F(RestUploadTest, OtherAnswers)
{
    // Pairs of status and result. Here 502 has no result of its own and ends as the general
    // failure 2.
    const std::pair<int, int> cases[] = {{406, 25}, {413, 11}, {507, 8}, {410, 22}, {502, 2}, {400, 27}};
    for (const auto& [status, expected] : cases) {
        server.clearRoutes();
        server.route("*", "*", ScriptedResponse{status});
        std::int64_t offset = 0;
        EXPECT_EQ(put(offset, 1, 1), expected) << status;
    }
}

TEST_F(RestUploadTest, OnlyAStoredAnswerCountsAndAnythingElseSaysWhatCame)
{
    struct Case {
        ScriptedResponse answer;
        int expected;
        std::optional<ErrorValue> error; // domain and code; the reason is checked apart
        const char* reason;
    };
    // The inclusive range of 10 bytes from offset 2097152. Each failure has to name it, so that
    // the message tells which part of a large file was not stored.
    const std::string piece = "the piece at bytes 2097152-2097161";
    // Only 200 and 201 count as stored; the other 2xx answers do not confirm that the piece was
    // written. A 200 cut off after 3 bytes of its body fails as well, and its error carries the
    // service's domain with code 2 instead of an HTTP status.
    const Case cases[] = {
        {ScriptedResponse{200}, 1, std::nullopt, ""},
        {ScriptedResponse{201}, 1, std::nullopt, ""},
        {ScriptedResponse{202}, 2, ErrorValue{kHttpStatusErrorDomain, 202}, "the server answered 202 to "},
        {ScriptedResponse{204}, 2, ErrorValue{kHttpStatusErrorDomain, 204}, "the server answered 204 to "},
        {ScriptedResponse{206}, 2, ErrorValue{kHttpStatusErrorDomain, 206}, "the server answered 206 to "},
        {ScriptedResponse{303, {{"Location", "/elsewhere"}}}, 2, ErrorValue{kHttpStatusErrorDomain, 303},
         "the server answered 303 to "},
        {ScriptedResponse{429, {{"Retry-After", "1"}}}, 2, ErrorValue{kHttpStatusErrorDomain, 429},
         "the server answered 429 to "},
        {ScriptedResponse{200, {}, "<UploadStatus>"}.cutAfter(3), 2, ErrorValue{kCloudServiceErrorDomain, 2},
         "sending "},
    };
    for (const auto& c : cases) {
        server.clearRoutes();
        server.route("*", "*", c.answer);
        // A success does not clear an earlier detail error, so each round has to start without
        // one.
        adaptor->setStorageDetailErr(std::nullopt);
        std::int64_t offset = 2097152;
        EXPECT_EQ(put(offset, 3000000, 10), c.expected) << c.answer.status;
        EXPECT_EQ(offset, 2097152);
        const OptionalError error = adaptor->storageDetailErr();
        ASSERT_EQ(error.has_value(), c.error.has_value()) << c.answer.status;
        if (!error)
            continue;
        EXPECT_EQ(error->domain, c.error->domain);
        EXPECT_EQ(error->code, c.error->code);
        // rfind with position 0 can match only at the start, which makes it a prefix test; the
        // piece may be named anywhere after that.
        EXPECT_EQ(error->reason.rfind(c.reason, 0), 0u) << error->reason;
        EXPECT_NE(error->reason.find(piece), std::string::npos) << error->reason;
    }
}

TEST_F(RestUploadTest, StoredFileSizeComesFromTheFirstBytesRange)
{
    struct Case {
        ScriptedResponse answer;
        int expected;
        std::int64_t size;
    };
    // The size is read from behind the slash. 3221225472 is 3 GiB, more than a signed 32-bit
    // number holds. A file without a first byte answers 416 with size 0, which is a success. When
    // the range is ignored, the length of the body is the size. An answer that names no size fails
    // rather than passing for 0.
    const Case cases[] = {
        {ScriptedResponse{206, {{"Content-Range", "bytes 0-0/3221225472"}}, "x"}, 1, 3221225472LL},
        {ScriptedResponse{416, {{"Content-Range", "bytes */0"}}}, 1, 0}, // an empty file
        {ScriptedResponse{200, {}, "whole"}, 1, 5},                      // the range was ignored
        {ScriptedResponse{206, {{"Content-Range", "bytes 0-0/*"}}, "x"}, 2, -1},
        {ScriptedResponse{206, {}, "x"}, 2, -1},
        {ScriptedResponse{404}, 9, -1},
    };
    for (const auto& c : cases) {
        server.clearRoutes();
        server.clearRequests();
        server.route("GET", "/FILE/x/*", c.answer);
        // No valid size, so a failed query can be seen to leave the variable alone.
        std::int64_t size = -1;
        EXPECT_EQ(adaptor->getStoredFileSize("/FILE/x/a.txt", size), c.expected) << c.answer.status;
        EXPECT_EQ(size, c.size) << c.answer.status;
        EXPECT_EQ(onlyRequest().target, "/FILE/x/a.txt");
        EXPECT_EQ(onlyRequest().header("range"), "bytes=0-0");
    }
}

TEST_F(RestUploadTest, DifferentStoredLengthMovesTheOffsetAfterTheGrowingWait)
{
    // The header names the length the server already holds. The adaptor takes it as the new
    // offset, waits, and returns 12 so that the caller sends again from there.
    server.route("*", "*", ScriptedResponse{416, {{"X-Qrv-Offset-In-Database", "3221225472"}}});
    std::vector<std::int64_t> offsets;
    for (int i = 0; i < 3; ++i) {
        std::int64_t offset = 1048576;
        EXPECT_EQ(put(offset, 4000000000u, 10), 12);
        offsets.push_back(offset);
    }
    EXPECT_EQ(offsets, (std::vector<std::int64_t>(3, 3221225472LL))); // past 2 GiB, kept whole
    // The wait grows with each 416 in a row, even though each came from a separate put call, so
    // the adaptor keeps the count between calls.
    EXPECT_EQ(sleeper->waits, (std::vector<int>{6, 60, 120}));

    // Any other answer starts the series again.
    server.enqueue("*", "*", ScriptedResponse{200});
    std::int64_t offset = 0;
    // The queued 200 is used once, then the standing 416 answers again. The wait after it is 6
    // again, not the next step after 120.
    EXPECT_EQ(put(offset, 10, 10), 1);
    EXPECT_EQ(put(offset, 10, 10), 12);
    EXPECT_EQ(sleeper->waits.back(), 6);
}

TEST_F(RestUploadTest, CancelDuringTheRetryWaitEndsTheUpload)
{
    server.route("*", "*", ScriptedResponse{416, {{"X-Qrv-Offset-In-Database", "5"}}});
    sleeper->cancelAt = 1;
    std::int64_t offset = 0;
    EXPECT_EQ(put(offset, 10, 10), 4);
    // The offset is moved before the wait begins, so a cancelled upload still leaves the server's
    // position behind for a later attempt.
    EXPECT_EQ(offset, 5);
    // The flag is shared between requests; left raised, it would end the next one too.
    EXPECT_FALSE(requestCancelFlag().load());
}

TEST_F(RestUploadTest, StatusQueryReadsTheServersOffset)
{
    // A missing or empty offset element means that nothing has been stored yet, and is not an
    // error.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"<r><offset>1048576</offset></r>", 1048576}, {"<r></r>", 0}, {"<r><offset></offset></r>", 0}};
    for (const auto& [body, expected] : cases) {
        server.clearRoutes();
        server.clearRequests();
        server.route("GET", "/FILE/x/a.txt", ScriptedResponse{200, {}, body});
        std::int64_t uploaded = -1;
        ASSERT_EQ(adaptor->getCurrentPutStatus("/FILE/x/a.txt", 10, "abc", "file", 0, uploaded), 1);
        EXPECT_EQ(uploaded, expected) << body;
        EXPECT_EQ(onlyRequest().target, "/FILE/x/a.txt?md5=abc");
        EXPECT_EQ(onlyRequest().header("range"), "bytes=0-10239");
        // The query goes out as "folder" although the call says "file". It asks for the first
        // 10240 bytes, room enough for the short status document.
        EXPECT_EQ(onlyRequest().header("x-qrv-app-type"), "folder");
    }
    server.clearRequests();
    std::int64_t uploaded = -1;
    // This call is answered without the server: success, with nothing uploaded so far.
    EXPECT_EQ(adaptor->getCurrentPutStatus("/FOLDER/x", 0, "abc", "folder", 1, uploaded), 1);
    EXPECT_EQ(uploaded, 0);
    EXPECT_EQ(server.requestCount(), 0u);

    server.route("GET", "/FILE/gone", ScriptedResponse{410});
    EXPECT_EQ(adaptor->getCurrentPutStatus("/FILE/gone", 10, "abc", "file", 0, uploaded), 22);
}

TEST_F(RestUploadTest, LockTravelsAsAnEmptyPutWithItsHeaders)
{
    server.route("PUT", "/LOCKFILE/*", ScriptedResponse{200});
    std::int64_t offset = 0;
    auto option = makeOptions(
        {{"x-qrv-lock-userid", "ann"}, {"x-qrv-lock-username", "Ann Lee"}, {"x-qrv-lock-flg", "0"}});
    // A lock uses the upload path with zero length, so it needs no call of its own. Its options
    // are keyed by the header names themselves. Of the three, the user name is escaped like other
    // display names, and the default edit permission is added as in any upload.
    ASSERT_EQ(put(offset, 0, 0, option, 0, "file", "/LOCKFILE/x/a.txt"), 1);
    const RecordedRequest r = onlyRequest();
    EXPECT_EQ(r.header("x-qrv-lock-userid"), "ann");
    EXPECT_EQ(r.header("x-qrv-lock-username"), "Ann%20Lee");
    EXPECT_EQ(r.header("x-qrv-lock-flg"), "0");
    EXPECT_EQ(r.header("x-qrv-editpermission"), "0");
    EXPECT_TRUE(r.body.empty());
}

} // namespace
} // namespace stowra::test
