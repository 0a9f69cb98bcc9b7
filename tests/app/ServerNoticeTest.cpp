/*
 * Checks that an XML error answer is read into a dictionary of known fields, and that unusable
 * input gives nullopt instead of an empty or partial dictionary.
 */
#include "app/ServerNotice.h"

#include <gtest/gtest.h>

namespace stowra {
namespace {

TEST(ServerNoticeTest, ReadsTheErrorAnswer)
{
    auto notice = ServerNotice::read(
        "<?xml version=\"1.0\"?><Error><Code>AccountLocked</Code><Message>Locked &amp; out</Message>"
        "<RequestId>42</RequestId><Other>x</Other></Error>");
    ASSERT_TRUE(notice);
    // Other is left out, so four child elements give three entries.
    EXPECT_EQ(notice->size(), 3u);
    EXPECT_EQ(notice->at("Code").toText(), "AccountLocked");
    EXPECT_EQ(notice->at("Message").toText(), "Locked & out");
    EXPECT_EQ(notice->at("RequestId").toText(), "42");

    auto partial = ServerNotice::read("<Error><Message>only this</Message></Error>");
    ASSERT_TRUE(partial);
    // A missing element has no entry at all, so callers must check before using at.
    EXPECT_EQ(partial->count("Code"), 0u);
    // An entity that would read a local file is never expanded: its document type is refused.
    EXPECT_EQ(
        ServerNotice::read("<!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Error><Code>&x;</Code></Error>"),
        std::nullopt);
    EXPECT_EQ(ServerNotice::read(""), std::nullopt);
    EXPECT_EQ(ServerNotice::read("<html>not closed"), std::nullopt);
    // Well-formed, but refused because Code sits one level too deep.
    EXPECT_EQ(ServerNotice::read("<Error><Nested><Code>1</Code></Nested></Error>"), std::nullopt);
}

} // namespace
} // namespace stowra
