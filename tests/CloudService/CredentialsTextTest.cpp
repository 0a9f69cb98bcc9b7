/*
 * Checks that four credential values joined into one comma-separated text come back unchanged, and
 * that texts with too few values are refused. Commas and backslashes inside a value are escaped by
 * make and restored by parse.
 */
#include <gtest/gtest.h>

#include "CloudService/formats/CredentialsText.h"

namespace stowra {
namespace {

TEST(CredentialsTextTest, AnyPasswordSurvivesTheRoundTrip)
{
    // A password ending in a backslash sits right before a separating comma, so an unescaped
    // backslash would swallow that comma.
    const char* passwords[] = {"", "plain", "a,b", ",,,", "back\\slash", "\\,", "end\\", "日本語,パス"};
    for (const char* password : passwords) {
        const auto parts = CredentialsText::parse(CredentialsText::make("C01", "user,name", password, "DEV-1"));
        ASSERT_TRUE(parts) << password;
        EXPECT_EQ((*parts)[0], "C01");
        EXPECT_EQ((*parts)[1], "user,name");
        EXPECT_EQ((*parts)[2], password);
        EXPECT_EQ((*parts)[3], "DEV-1");
    }
}

TEST(CredentialsTextTest, PlainCommaJoinStillReads)
{
    const auto parts = CredentialsText::parse("C01,alice,,DEV");
    ASSERT_TRUE(parts);
    EXPECT_EQ(*parts, (CredentialsText::Parts{"C01", "alice", "", "DEV"}));
    const auto extra = CredentialsText::parse("a,b,c,d,e");
    ASSERT_TRUE(extra);
    // A fifth value is dropped and not joined to the fourth, which stays d.
    EXPECT_EQ((*extra)[3], "d");
}

TEST(CredentialsTextTest, FewerThanFourValuesAreRefused)
{
    // The last text has three commas, but one is escaped, so it holds three values: a, b and
    // "c,d".
    for (const char* text : {"", "a", "a,b", "a,b,c", "a,b,c\\,d"})
        EXPECT_FALSE(CredentialsText::parse(text)) << text;
}

} // namespace
} // namespace stowra
