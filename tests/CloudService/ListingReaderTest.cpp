/*
 * Checks how ListingReader turns an XML listing into fileInformation records, one for each
 * Contents element in the answer namespace. The helper listing wraps a fragment in a root that
 * declares the namespace, and read parses the result and expects no error. Tests that need another
 * root, a list already holding records or a failure call ListingReader::read directly. Records are
 * appended to the caller's list, and a failure comes back as the return value.
 */
#include <gtest/gtest.h>

#include "CloudService/readers/ListingReader.h"

namespace stowra {
namespace {

const std::string kNs = "http://answers.test/xml/2010-07-07";

// The xmlns on the root applies to the unprefixed elements inside it, which puts the fragments in
// the answer namespace.
std::string listing(const std::string& contents)
{
    return "<?xml version='1.0' encoding='UTF-8'?><ListBucketResult xmlns='" + kNs + "'>" + contents +
           "</ListBucketResult>";
}

FileInfoList read(const std::string& contents)
{
    FileInfoList out;
    // ASSERT macros need a function returning void, so this records a failure and goes on; the
    // size checks in the tests then stop them before a missing record is used.
    EXPECT_EQ(ListingReader::read(listing(contents), kNs, out), std::nullopt);
    return out;
}

// Every element holds a value no other element of its kind holds, so two elements read into each
// other's fields fail; the second record turns the flags the other way.
TEST(ListingReaderTest, MapsEveryElementWithItsConversion)
{
    const auto records = read(
        "<Contents><Name>a b.txt</Name><resourcename>/FILE/x/a b.txt</resourcename><folderid>F1</folderid>"
        "<fatherid>F0</fatherid><author>u1</author><deviceid>D</deviceid><Type>file</Type><Size>5000000000</Size>"
        "<LastModified>Tue, 05 Mar 2013 07:08:09 GMT</LastModified><isEmpty>YES</isEmpty><isowner>1</isowner>"
        "<editpermission>2</editpermission><timestamp>42</timestamp><fullpath>/x/a b.txt</fullpath>"
        "<ownername>Ann</ownername><creationdate>c</creationdate><owner>ann</owner><authorname>Bob</authorname>"
        "<offlineflg>3</offlineflg><expiretime>99999999999</expiretime><isReadOnly>false</isReadOnly>"
        "<lockUserId>bob</lockUserId><lockUserName>Bob B</lockUserName><lockStartTime>t</lockStartTime>"
        "<actionType>COPY</actionType><actionFileType>1</actionFileType><actionProgress>50</actionProgress>"
        "<actionSrc>s</actionSrc><actionDest>d</actionDest><isManager>1</isManager></Contents>"
        "<Contents><isEmpty>NO</isEmpty><isReadOnly>true</isReadOnly><isManager>1</isManager></Contents>");
    ASSERT_EQ(records.size(), 2u);
    const fileInformation& r = *records[0];
    EXPECT_EQ(r.displayName, "a b.txt");
    // The value comes from resourcename, which the field name does not show.
    EXPECT_EQ(r.uk, "/FILE/x/a b.txt");
    EXPECT_EQ(r.folderid, "F1");
    EXPECT_EQ(r.fatherid, "F0");
    EXPECT_EQ(r.author, "u1");
    EXPECT_EQ(r.deviceid, "D");
    EXPECT_EQ(r.fileType, 0u);
    // The value is above 4294967295, the most that 32 bits can hold, so a narrower field or
    // conversion would lose part of it.
    EXPECT_EQ(r.fileSize, 5000000000u); // kept whole
    EXPECT_EQ(r.lastModifiedTime, "Tue, 05 Mar 2013 07:08:09 GMT");
    EXPECT_TRUE(r.isEmpty);
    // The isowner element fills this field; editpermission has a field of its own.
    EXPECT_EQ(r.canEdit, 1);
    EXPECT_EQ(r.editpermission, 2);
    // Stays text, unlike expiretime, which becomes a number.
    EXPECT_EQ(r.timestamp, "42");
    EXPECT_EQ(r.fullPath, "/x/a b.txt");
    EXPECT_EQ(r.ownername, "Ann");
    EXPECT_EQ(r.creationdate, "c");
    EXPECT_EQ(r.owner, "ann");
    EXPECT_EQ(r.authorname, "Bob");
    EXPECT_EQ(r.offlineflg, 3);
    // 99999999999 does not fit a signed 32-bit number, so the result is the largest one and not a
    // wrapped value.
    EXPECT_EQ(r.expiretime, 2147483647); // saturated
    EXPECT_FALSE(r.isReadOnly);
    EXPECT_EQ(r.lockUserId, "bob");
    EXPECT_EQ(r.lockUserName, "Bob B");
    EXPECT_EQ(r.lockStartTime, "t");
    EXPECT_EQ(r.actionType, "COPY");
    EXPECT_EQ(r.actionFileType, "1");
    EXPECT_EQ(r.actionProgress, "50");
    EXPECT_EQ(r.actionSrc, "s");
    EXPECT_EQ(r.actionDest, "d");
    EXPECT_TRUE(r.isManager);
    EXPECT_FALSE(r.fileId); // no element fills it
    EXPECT_FALSE(records[1]->isEmpty);
    EXPECT_TRUE(records[1]->isReadOnly);
    EXPECT_TRUE(records[1]->isManager);
}

TEST(ListingReaderTest, MissingElementsKeepDefaultsAndTheFirstOfTwoWins)
{
    const auto records = read("<Contents><Name>first</Name><Name>second</Name><Type>Folder</Type></Contents>"
                              "<Contents><Type>folder</Type><isEmpty>0</isEmpty></Contents>");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->displayName, "first");
    EXPECT_EQ(records[0]->fileType, 0u); // the comparison is exact
    // A missing element leaves the field without a value, which is not the same as an empty text.
    EXPECT_FALSE(records[0]->uk);
    // The default of -1 keeps a missing number apart from a 0 that was sent.
    EXPECT_EQ(records[0]->offlineflg, -1);
    EXPECT_EQ(records[0]->expiretime, -1);
    EXPECT_EQ(records[1]->fileType, 1u);
    EXPECT_FALSE(records[1]->isEmpty);
    EXPECT_FALSE(records[1]->displayName);
}

TEST(ListingReaderTest, FlagsFollowTheBooleanRule)
{
    // A single letter t is enough for true, and a blank before it does no harm.
    for (const char* yes : {"true", "YES", "1", " t"}) {
        const auto r = read(std::string("<Contents><isEmpty>") + yes + "</isEmpty></Contents>");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0]->isEmpty) << yes;
    }
    // An empty element counts as false, just like the written forms.
    for (const char* no : {"false", "NO", "0", ""}) {
        const auto r = read(std::string("<Contents><isEmpty>") + no + "</isEmpty></Contents>");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_FALSE(r[0]->isEmpty) << no;
    }
}

TEST(ListingReaderTest, OnlyContentsOfTheAnswerNamespaceCount)
{
    EXPECT_TRUE(read("").empty());
    FileInfoList out;
    // These elements are in no namespace, so the well-formed text gives neither an error nor a
    // record.
    EXPECT_EQ(ListingReader::read("<r><Contents><Name>x</Name></Contents></r>", kNs, out), std::nullopt);
    EXPECT_TRUE(out.empty());
    // Nested Contents are found wherever they are; the reader appends to what the caller has.
    out.push_back(std::make_shared<fileInformation>());
    // The record put in by hand must stay at index 0, so the new one is looked for at index 1.
    EXPECT_EQ(ListingReader::read(listing("<Folder><Contents><Name>deep</Name></Contents></Folder>"), kNs, out),
              std::nullopt);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1]->displayName, "deep");
}

TEST(ListingReaderTest, AnHtmlErrorPageIsAnErrorAndAppendsNothing)
{
    FileInfoList out;
    // The hr element is never closed, so the page is not well-formed XML. Without the error, a
    // failed request would look like an empty folder.
    const auto error = ListingReader::read("<html><body><h1>502 Bad Gateway</h1><hr></body></html>", kNs, out);
    ASSERT_TRUE(error);
    EXPECT_NE(error->code, 0);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace stowra
