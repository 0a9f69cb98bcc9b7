/*
 * Checks that ListingStreamReader gives the same records however an answer is split, and that it
 * refuses broken answers and document types. ListingReader's reading of the whole fixture is the
 * reference, and describe turns records into text so that two lists compare in one step.
 * readInPieces keeps the order of calls: feed until the text is used up, then finish, then
 * takeRecords, leaving at the first error. The last test runs an HTTP server that counts requests,
 * to show that no outside entity is loaded.
 */
#include <gtest/gtest.h>

#include "CloudService/readers/ListingReader.h"
#include "CloudService/readers/ListingStreamReader.h"
#include "tests/support/ScriptedHttpServer.h"

namespace stowra {
namespace {

const std::string kNs = "http://answers.test/xml/2010-07-07";

// Every field the reader fills, in one line, so two readings compare as texts.
std::string describe(const FileInfoList& records)
{
    std::string out;
    // A missing value is written as a dash and an empty one as two quotes, so the two never
    // compare as equal.
    auto text = [&](const fileInformation::Text& t) {
        out += t ? "'" + *t + "'" : "-";
        out += '|';
    };
    for (const auto& r : records) {
        for (const auto* t : {&r->displayName,      &r->uk,           &r->folderid,
                              &r->fatherid,         &r->author,       &r->deviceid,
                              &r->lastModifiedTime, &r->timestamp,    &r->fullPath,
                              &r->ownername,        &r->creationdate, &r->owner,
                              &r->authorname,       &r->lockUserId,   &r->lockUserName,
                              &r->lockStartTime,    &r->actionType,   &r->actionFileType,
                              &r->actionProgress,   &r->actionSrc,    &r->actionDest})
            text(*t);
        out += std::to_string(r->fileType) + "|" + std::to_string(r->fileSize) + "|" + std::to_string(r->isEmpty) +
               std::to_string(r->isReadOnly) + std::to_string(r->isManager) + "|" + std::to_string(r->canEdit) + "|" +
               std::to_string(r->editpermission) + "|" + std::to_string(r->offlineflg) + "|" +
               std::to_string(r->expiretime) + "\n";
    }
    return out;
}

// Entities, character references, CDATA, a prefixed child, UTF-8 of several bytes, a nested
// Contents inside a column and one in a foreign namespace: everything a split could cut through.
const std::string kFixture =
    "<?xml version='1.0' encoding='UTF-8'?><ListBucketResult xmlns='" + kNs +
    "' xmlns:p='urn:other'><Contents><Name>a &amp; b &#x263A; \xC3\xA9t\xC3\xA9.txt</Name>"
    "<p:Name>prefixed</p:Name><Size>5000000000</Size><Type>folder</Type><isEmpty>YES</isEmpty>"
    "<fullpath><![CDATA[/x/<a>]]>&lt;y&gt;</fullpath><isowner>1</isowner><expiretime>99999999999</expiretime>"
    "<owner>ann<Contents><Name>inner</Name></Contents></owner><Name>second</Name></Contents>"
    "<p:Contents><Name>foreign</Name></p:Contents><Folder><Contents><Size>-4</Size><isReadOnly>true</isReadOnly>"
    "<LastModified>Tue, 05 Mar 2013 07:08:09 GMT</LastModified></Contents></Folder></ListBucketResult>";

std::optional<XmlError> readInPieces(const std::string& document, std::size_t cut, FileInfoList& out)
{
    ListingStreamReader reader(kNs);
    // substr shortens the last piece when fewer than cut bytes are left. cut must be above 0 for a
    // document with text, or the loop would not advance; an empty document goes straight to
    // finish.
    for (std::size_t at = 0; at < document.size(); at += cut)
        if (auto error = reader.feed(std::string_view(document).substr(at, cut)))
            return error;
    if (auto error = reader.finish())
        return error;
    // out is set only after finish succeeds, so a failed reading leaves the caller's list
    // untouched even when some records were already complete.
    out = reader.takeRecords();
    return std::nullopt;
}

TEST(ListingStreamReaderTest, AnswersSplitAnywhereGiveTheSameRecords)
{
    FileInfoList whole;
    ASSERT_EQ(ListingReader::read(kFixture, kNs, whole), std::nullopt);
    // The three are the outer Contents, the one inside its owner column and the one inside Folder;
    // the prefixed p:Contents is in another namespace and does not count.
    ASSERT_EQ(whole.size(), 3u);
    // The character reference &#x263A; becomes the bytes E2 98 BA. Neither the prefixed Name nor
    // the later one called second replaces this value.
    EXPECT_EQ(whole[0]->displayName, "a & b \xE2\x98\xBA \xC3\xA9t\xC3\xA9.txt");
    // The CDATA part and the escaped text after it are joined into one value.
    EXPECT_EQ(whole[0]->fullPath, "/x/<a><y>");
    EXPECT_EQ(whole[0]->owner, "anninner"); // a column's text holds its descendants' text
    EXPECT_EQ(whole[0]->fileSize, 5000000000u);
    // The inner Contents ends before the outer one but comes after it here, so records stand in
    // the order in which their elements start.
    EXPECT_EQ(whole[1]->displayName, "inner");
    // The Size of -4 gives 0 and not a huge unsigned number.
    EXPECT_EQ(whole[2]->fileSize, 0u);
    EXPECT_TRUE(whole[2]->isReadOnly);
    const std::string expected = describe(whole);

    FileInfoList bytewise;
    // Single bytes split tags, entities and multi-byte characters all in one reading; the loop
    // below then tries one cut at each position, which leaves longer pieces.
    ASSERT_EQ(readInPieces(kFixture, 1, bytewise), std::nullopt);
    EXPECT_EQ(describe(bytewise), expected);
    for (std::size_t cut = 1; cut < kFixture.size(); ++cut) {
        ListingStreamReader reader(kNs);
        ASSERT_EQ(reader.feed(std::string_view(kFixture).substr(0, cut)), std::nullopt) << cut;
        ASSERT_EQ(reader.feed(std::string_view(kFixture).substr(cut)), std::nullopt) << cut;
        ASSERT_EQ(reader.finish(), std::nullopt) << cut;
        EXPECT_EQ(describe(reader.takeRecords()), expected) << "split at byte " << cut;
    }
}

TEST(ListingStreamReaderTest, BrokenOrTruncatedAnswersFailWhereverTheyAreCut)
{
    // Each text breaks in its own way: an hr never closed, a closing root tag missing its last 5
    // bytes, text without any element, a declaration without a root, and a Name closed by the
    // wrong tag.
    const std::string answers[] = {
        "<html><body><h1>502 Bad Gateway</h1><hr></body></html>",
        kFixture.substr(0, kFixture.size() - 5),
        "plain text",
        "<?xml version='1.0'?>",
        "<ListBucketResult xmlns='" + kNs + "'><Contents><Name>x</Contents></ListBucketResult>",
    };
    for (const auto& answer : answers) {
        // An error may show up in feed or only in finish, so both the smallest pieces and the
        // whole text are tried.
        for (const std::size_t cut : {std::size_t{1}, answer.size()}) {
            FileInfoList out;
            const auto error = readInPieces(answer, cut, out);
            ASSERT_TRUE(error) << answer;
            EXPECT_NE(error->code, 0) << answer;
            EXPECT_FALSE(error->message.empty()) << answer;
        }
    }
    FileInfoList out;
    // An empty answer is an error too, not a listing without records.
    EXPECT_TRUE(ListingReader::read("", kNs, out));
}

TEST(ListingStreamReaderTest, DocumentTypesAreRefusedAndNothingIsFetched)
{
    test::ScriptedHttpServer server;
    // The DTD is really served, so an attempt to load it would succeed and be counted.
    server.route("GET", "/evil.dtd", test::ScriptedResponse{200, {}, "<!ENTITY x 'FETCHED'>"});
    std::string bomb = "<!DOCTYPE r [<!ENTITY lol 'lol'>";
    std::string previous = "lol";
    // Each level names the one below it ten times, so expanding lol9 in full would give 10 to the
    // power of 9 copies of lol from a short document.
    for (int level = 1; level <= 9; ++level) {
        bomb += "<!ENTITY lol" + std::to_string(level) + " '";
        for (int i = 0; i < 10; ++i)
            bomb += "&" + previous + ";";
        bomb += "'>";
        previous = "lol" + std::to_string(level);
    }
    bomb += "]><r xmlns='" + kNs + "'><Contents><Name>&" + previous + ";</Name></Contents></r>";
    // The last document declares no entity, so the document type alone must be enough for a
    // refusal.
    const std::string documents[] = {
        bomb,
        "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/hostname'>]><r xmlns='" + kNs +
            "'><Contents><Name>&x;</Name></Contents></r>",
        "<!DOCTYPE r SYSTEM '" + server.baseUrl() + "/evil.dtd'><r><Contents><Name>&x;</Name></Contents></r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + server.baseUrl() + "/evil.dtd'> %p;]><r>&x;</r>",
        "<!DOCTYPE r><r/>",
    };
    for (const auto& document : documents) {
        FileInfoList out;
        // Pieces of 7 bytes split the opening "<!DOCTYPE" after "<!DOCTY", so the refusal cannot
        // rely on seeing the word in one piece.
        const auto error = readInPieces(document, 7, out);
        ASSERT_TRUE(error) << document;
        EXPECT_NE(error->code, 0);
        EXPECT_TRUE(out.empty());
    }
    // Two of the documents point to this server, so a count of zero shows that they were refused
    // before anything was requested.
    EXPECT_EQ(server.requestCount(), 0u);
}

} // namespace
} // namespace stowra
