/*
 * Checks how a NetPrintInfo record is filled from a FileInfo element, written back to one, and
 * carried through a JSON archive. The XML tests parse a literal text and hand its root node to
 * xmlElement2Entity, which updates a record in place.
 */
#include "CloudService/records/NetPrintInfo.h"

#include <gtest/gtest.h>

#include "CloudService/formats/XmlDocument.h"

namespace stowra {
namespace {

// Owns the parsed document, so nodes from root() are valid while this object lives. Text that does
// not parse gives a null root.
struct XmlDoc {
    explicit XmlDoc(const std::string& text) : doc(XmlDocument::parse(text)) {}
    xmlNodePtr root() const { return doc ? doc->root() : nullptr; }
    std::optional<XmlDocument> doc;
};

TEST(NetPrintInfoTest, ReadsFirstChildOfEachNameAndFillsPrintFinishCount)
{
    XmlDoc xml("<FileInfo><Key>k1</Key><printID>P1</printID><printID>P2</printID>"
               "<fileName>a &amp; b.pdf</fileName><resultCode></resultCode></FileInfo>");
    // An empty element reads as an empty string, while an absent one leaves its field unset.
    // printFinishCount is the exception: it is absent here and still becomes "".
    NetPrintInfo info;
    info.xmlElement2Entity(xml.root());
    EXPECT_EQ(info.key, "k1");
    EXPECT_EQ(info.printID, "P1");
    EXPECT_EQ(info.fileName, "a & b.pdf");
    EXPECT_EQ(info.resultCode, "");
    EXPECT_EQ(info.printFinishCount, "");
    EXPECT_FALSE(info.endDate.has_value());
    EXPECT_FALSE(info.thumbnail.has_value());
}

TEST(NetPrintInfoTest, MissingChildKeepsEarlierValue)
{
    XmlDoc xml("<FileInfo><printFinishCount>2</printFinishCount></FileInfo>");
    NetPrintInfo info;
    // Set beforehand to show that reading overwrites just what the element contains.
    info.endDate = "kept";
    info.xmlElement2Entity(xml.root());
    EXPECT_EQ(info.endDate, "kept");
    EXPECT_EQ(info.printFinishCount, "2");
}

TEST(NetPrintInfoTest, XmlElementRoundTrip)
{
    NetPrintInfo info;
    info.key = "k";
    info.resultCode = "0";
    info.printID = "12345678";
    info.endDate = "2026/12/31";
    info.printFinishCount = "0";
    // The element belongs to the caller, who frees it with xmlFreeNode.
    xmlNodePtr element = info.entity2XmlElement();
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(element->name), "FileInfo");
    NetPrintInfo back;
    back.xmlElement2Entity(element);
    xmlFreeNode(element);
    EXPECT_EQ(back.key, "k");
    EXPECT_EQ(back.printID, "12345678");
    EXPECT_EQ(back.endDate, "2026/12/31");
    EXPECT_EQ(back.fileName, ""); // written as an empty element
}

TEST(NetPrintInfoTest, ArchiveRoundTripKeepsAllTenFields)
{
    // Each field gets its own value, so two fields swapped in the archive would fail the
    // comparison.
    NetPrintInfo info;
    info.key = "1";
    info.resultCode = "2";
    info.fileName = "3";
    info.printID = "4";
    info.uploadDate = "5";
    info.endDate = "6";
    info.thumbnail = "7";
    info.accessKey = "8";
    info.printableCount = "9";
    info.printFinishCount = "10";
    auto archive = info.toArchive();
    EXPECT_EQ(archive["kPrintFinishCountKey"], "10");
    auto back = NetPrintInfo::fromArchive(nlohmann::json::from_cbor(nlohmann::json::to_cbor(archive)));
    EXPECT_EQ(*back, info);
}

} // namespace
} // namespace stowra
