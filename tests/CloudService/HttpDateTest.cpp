/*
 * Checks that HttpDate writes one date form in GMT, reads several forms, and gives no value for a
 * malformed text. The helper at builds the expected times from calendar numbers in UTC, so the
 * local time zone plays no part.
 */
#include <gtest/gtest.h>

#include "CloudService/formats/HttpDate.h"

namespace stowra {
namespace {

using namespace std::chrono;

HttpDate::TimePoint at(int y, unsigned m, unsigned d, int hh, int mm, int ss)
{
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(HttpDateTest, FormatsInGmtWithEnglishNames)
{
    EXPECT_EQ(HttpDate::format(at(2013, 3, 5, 7, 8, 9)), "Tue, 05 Mar 2013 07:08:09 GMT");
    // The 999 milliseconds are cut off; rounding up would carry the date into 1 March.
    EXPECT_EQ(HttpDate::format(at(2000, 2, 29, 23, 59, 59) + milliseconds(999)), "Tue, 29 Feb 2000 23:59:59 GMT");
    // This time lies 86399 seconds before 1970, so its count is negative and must still split into
    // the right day and a positive time of day.
    EXPECT_EQ(HttpDate::format(at(1969, 12, 31, 0, 0, 1)), "Wed, 31 Dec 1969 00:00:01 GMT");
}

struct ParseCase {
    const char* text;
    std::optional<HttpDate::TimePoint> expected;
};

TEST(HttpDateTest, ParsesTheThreeFormsAndRejectsTheRest)
{
    const auto t = at(2013, 3, 5, 7, 8, 9);
    // 16:08:09 at +0900 is 07:08:09 GMT. Of the two-digit years, 13 reads as 2013 and 99 as 1999.
    const ParseCase cases[] = {
        {"Tue, 05 Mar 2013 07:08:09 GMT", t},
        {"Tue, 5 Mar 2013 07:08:09 GMT", t},
        {"Tue, 05 Mar 2013 16:08:09 +0900", t},
        {"Tuesday, 05-Mar-13 07:08:09 GMT", t},
        {"Friday, 05-Mar-99 07:08:09 GMT", at(1999, 3, 5, 7, 8, 9)},
        {"Tue Mar  5 07:08:09 2013", t},
        {"Tue Mar 5 07:08:09 2013", t},
        {"", std::nullopt},
        {"Tue, 05 Mar 2013 07:08:09", std::nullopt}, // no zone
        {"Tue, 05 Mar 2013 07:08:09 GMT trailing", std::nullopt},
        {"Tue, 31 Feb 2013 07:08:09 GMT", std::nullopt}, // no such day
        {"Tue, 05 Foo 2013 07:08:09 GMT", std::nullopt},
        {"Tue, 05 Mar 2013 25:08:09 GMT", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpDate::parse(c.text), c.expected) << c.text;
}

TEST(HttpDateTest, FormatThenParseRoundTrips)
{
    // The times are whole seconds, since the text carries nothing smaller.
    for (const auto t : {at(1970, 1, 1, 0, 0, 0), at(2024, 2, 29, 12, 0, 0), at(2099, 12, 31, 23, 59, 59)})
        EXPECT_EQ(HttpDate::parse(HttpDate::format(t)), t);
}

} // namespace
} // namespace stowra
