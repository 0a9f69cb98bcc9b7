/*
 * Pins how AnswerText reads and escapes text, with fixed input and expected output and no engine
 * behind it. The number and flag cases fix that malformed input gives a value instead of an error.
 * The between cases keep an empty match apart from no match, and the rest fix the exact escaped or
 * replaced text.
 */
#include <gtest/gtest.h>

#include <limits>

#include "CloudService/formats/AnswerText.h"

namespace stowra {
namespace {

TEST(AnswerTextTest, DecimalsSkipSpaceReadLeadingDigitsAndSaturate)
{
    struct Case {
        const char* text;
        std::int32_t as32;
        std::int64_t as64;
    };
    // The two widths saturate separately: 5000000000 fits in 64 bits but becomes 2147483647 in 32,
    // not the 705032704 that cutting off the high bits would leave. A sign must touch its digits,
    // so "- 5" is 0.
    const Case cases[] = {
        {"42", 42, 42},
        {"  \t-17abc", -17, -17},
        {"+8", 8, 8},
        {"", 0, 0},
        {"x12", 0, 0},
        {"- 5", 0, 0},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", std::numeric_limits<std::int32_t>::max(), 2147483648LL},
        {"-2147483648", std::numeric_limits<std::int32_t>::min(), -2147483648LL},
        {"-2147483649", std::numeric_limits<std::int32_t>::min(), -2147483649LL},
        {"5000000000", std::numeric_limits<std::int32_t>::max(), 5000000000LL},
        {"99999999999999999999", std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max()},
        {"-99999999999999999999", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnswerText::decimal32(c.text), c.as32) << c.text;
        EXPECT_EQ(AnswerText::decimal64(c.text), c.as64) << c.text;
    }
}

TEST(AnswerTextTest, FlagFollowsTheFirstSignificantCharacter)
{
    // Blanks, a sign and leading zeros do not decide: "007" is true through its 7, while "-0" has
    // nothing left and is false.
    for (const char* yes : {"true", "YES", "1", "  y", "T", "007", "-3", "+9x"})
        EXPECT_TRUE(AnswerText::flag(yes)) << yes;
    for (const char* no : {"", "0", "000", "false", "no", "N", " ", "-0", "abc"})
        EXPECT_FALSE(AnswerText::flag(no)) << no;
}

TEST(AnswerTextTest, BetweenTakesFirstBeginAndFirstEndAfterIt)
{
    EXPECT_EQ(AnswerText::between("<Code>A</Code><Code>B</Code>", "<Code>", "</Code>"), "A");
    // The end mark is looked for after the begin mark, so a stray one in front does not hide A.
    EXPECT_EQ(AnswerText::between("</Code><Code>A</Code>", "<Code>", "</Code>"), "A");
    EXPECT_EQ(AnswerText::between("<Code></Code>", "<Code>", "</Code>"), "");
    EXPECT_EQ(AnswerText::between("<code>A</code>", "<Code>", "</Code>"), std::nullopt);
    EXPECT_EQ(AnswerText::between("<Code>A", "<Code>", "</Code>"), std::nullopt);
    EXPECT_EQ(AnswerText::between("", "<Code>", "</Code>"), std::nullopt);
}

TEST(AnswerTextTest, PercentEscapeKeepsReservedAndEscapesTheRest)
{
    EXPECT_EQ(AnswerText::percentEscape("/FOLDER/a b?x=1&y#z"), "/FOLDER/a%20b%3Fx=1&y%23z");
    EXPECT_EQ(AnswerText::percentEscape("100%\"<>"), "100%25%22%3C%3E");
    EXPECT_EQ(AnswerText::percentEscape("\xE6\x97\xA5"), "%E6%97%A5"); // a Japanese letter
    EXPECT_EQ(AnswerText::headerEscape("Ann Lee/x:y?a-b=c.d_e"), "Ann%20Lee%2Fx%3Ay%3Fa%2Db%3Dc%2Ed_e");
}

TEST(AnswerTextTest, ReplaceAllReplacesEveryOccurrence)
{
    EXPECT_EQ(AnswerText::replaceAll("/FILE/SHAREFOLDER/x/FILE/SHAREFOLDER", "FILE/SHAREFOLDER", "SHAREFILE"),
              "/SHAREFILE/x/SHAREFILE");
    // Inserted text is not searched again; "aa" would otherwise match for ever.
    EXPECT_EQ(AnswerText::replaceAll("aaa", "a", "aa"), "aaaaaa");
}

} // namespace
} // namespace stowra
