// Reading the answers the operations interpret themselves: publish results, print result texts,
// pictures.
#include <gtest/gtest.h>

#include "operations/StorageServiceLogic.h"
#include "operations/ThumbnailImage.h"
#include "platform/LocalizedStrings.h"

namespace stowra {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(AnswerReadingTest, PublishAnswerKeepsOnlyWhatIsThere)
{
    auto values = StorageServiceLogic::parsePublishXMLData(
        bytesOf("<?xml version=\"1.0\"?><r><valid-day>7</valid-day><download-key>K</download-key>"
                "<download-key>second</download-key></r>"));
    // Two entries from three elements: the repeated download-key adds none and its first value "K"
    // stays. The absent password has no entry at all, rather than an empty one.
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values["validDay"].toText(), "7");
    EXPECT_EQ(values["downloadUrl"].toText(), "K");
    EXPECT_EQ(values.count("downloadPassword"), 0u);

    // Unreadable and empty answers both give an empty result, not an exception.
    EXPECT_TRUE(StorageServiceLogic::parsePublishXMLData(bytesOf("not xml")).empty());
    EXPECT_TRUE(StorageServiceLogic::parsePublishXMLData(Bytes()).empty());
    // A document type with entities is refused rather than expanded.
    EXPECT_TRUE(
        StorageServiceLogic::parsePublishXMLData(
            bytesOf("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]><r><valid-day>&a;</valid-day></r>"))
            .empty());
}

TEST(AnswerReadingTest, PrintResultTextFollowsTheServiceCode)
{
    // The first field is the service's code, the second its own message; either can be missing
    // from an answer.
    struct Case {
        std::optional<std::string> code, own;
        std::string expected;
    };
    // The service's own text is used only for -1, and only when it is not empty. Other negative
    // codes have a fixed text or, like -9, are named in the message. Zero, positive, missing and
    // non-numeric codes all count as success, so "abc" reads like "0".
    const Case cases[] = {
        {"-1", "service says no", "service says no"},
        {"-1", "", L("message_can_not_login_print_for_sever_access_error")},
        {"-2", std::nullopt, L("message_can_not_plan_for_big_file_size")},
        {"-3", std::nullopt, L("message_can_not_plan_for_not_existed_file")},
        {"-4", std::nullopt, L("message_can_not_plan_for_max_plans")},
        {"-9", std::nullopt, "Unknown type: -9"},
        {"12", std::nullopt, L("message_file_print_login_success")},
        {"0", "ignored", L("message_file_print_login_success")},
        {std::nullopt, std::nullopt, L("message_file_print_login_success")},
        {"abc", std::nullopt, L("message_file_print_login_success")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StorageServiceLogic::netPrintResultText(c.code, c.own), c.expected) << c.code.value_or("(none)");
}

TEST(AnswerReadingTest, PicturesAreRecognisedBySignatureWithTheirSize)
{
    // Signature, chunk length 13, IHDR, then width 120 and height 90. The data ends there, so the
    // size must come from the header alone.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                 'I',  'H', 'D', 'R', 0,    0,    0,    120,  0, 0, 0, 90};
    auto image = ThumbnailImage::fromBytes(makeBytes(png));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), ThumbnailImage::Format::Png);
    EXPECT_EQ(image->width(), 120u);
    EXPECT_EQ(image->height(), 90u);

    // SOI, an APP0 segment, then a baseline frame of 64 x 32.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 32, 0, 64, 3, 0, 0, 0};
    // The APP0 length of 4 includes its own two bytes, so skipping it lands on FF C0. A frame
    // stores the height (0, 32) before the width (0, 64), and unequal sides would expose a swap.
    image = ThumbnailImage::fromBytes(makeBytes(jpeg));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 64u);
    EXPECT_EQ(image->height(), 32u);

    // A JPEG cut inside its markers still counts as one, without a size.
    image = ThumbnailImage::fromBytes(makeBytes(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0xFF}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 0u);

    // Data without a known signature, empty data and a null pointer all give no picture, unlike
    // the cut JPEG above.
    EXPECT_FALSE(ThumbnailImage::fromBytes(makeBytes(bytesOf("<html>not found</html>"))));
    EXPECT_FALSE(ThumbnailImage::fromBytes(makeBytes()));
    EXPECT_FALSE(ThumbnailImage::fromBytes(nullptr));
}

} // namespace
} // namespace stowra
