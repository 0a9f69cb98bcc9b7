/*
 * Converts between time points and HTTP date text without the C library's locale or time zone.
 * Reading tries three layouts in turn; each runs a fresh Cursor over the whole text, fills a
 * Fields and leaves range checks and arithmetic to toTimePoint. Writing goes the other way, from
 * seconds since 1970 to a calendar date and a time of day in GMT.
 */
#include "CloudService/formats/HttpDate.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace stowra {
namespace {

constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // The year is counted from March, so that a leap day falls at its end; January and February
    // belong to the year before. For 1970-01-01 this gives year 1969, era 4, year of era 369, day
    // of year 306 and day of era 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be known to lie in 1 to 12, since it indexes the table.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// A small cursor over the text; every read either advances or fails.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool literal(std::string_view word)
    {
        // A mismatch leaves the position alone, which lets oneOf and zone try one word after
        // another at the same place.
        if (text_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }
    bool spaces() // one or more
    {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] == ' ')
            ++pos_;
        return pos_ > start;
    }
    bool number(int minDigits, int maxDigits, int& out)
    {
        int count = 0;
        int value = 0;
        // The digit limit keeps the value within an int and ends the field: a fifth digit of a
        // year stays unread and makes the next read fail. Unlike literal, a failed read may have
        // moved the position, so callers give up on the text then.
        while (pos_ < text_.size() && count < maxDigits && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++count;
        }
        out = value;
        return count >= minDigits;
    }
    template <std::size_t N>
    bool oneOf(const std::array<const char*, N>& words, int& index)
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (literal(words[i])) {
                index = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }
    // The zone: GMT, UTC, UT or Z, or a numeric offset such as +0900.
    bool zone(int& offsetSeconds)
    {
        offsetSeconds = 0;
        // UTC has to be tried before UT, or the "C" would be left over and the end check would
        // refuse the text.
        if (literal("GMT") || literal("UTC") || literal("UT") || literal("Z"))
            return true;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            const int sign = text_[pos_] == '-' ? -1 : 1;
            ++pos_;
            int hhmm = 0;
            if (!number(4, 4, hhmm))
                return false;
            // The four digits are split as hours and minutes: +0930 reads as 930, then 9 * 3600 +
            // 30 * 60 = 34200 seconds.
            offsetSeconds = sign * ((hhmm / 100) * 3600 + (hhmm % 100) * 60);
            return true;
        }
        return false;
    }
    bool atEnd() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offset = 0;
};

std::optional<HttpDate::TimePoint> toTimePoint(const Fields& f)
{
    // The month is tested before daysInMonth uses it. Second 60 is let through for leap seconds
    // and counts as the first second of the next minute.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 60)
        return std::nullopt;
    // Local time is ahead of GMT for a positive offset, so the offset is subtracted: 09:00:00
    // +0900 becomes 00:00:00 GMT.
    const std::int64_t seconds = daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 +
                                 f.second - f.offset;
    return HttpDate::TimePoint(std::chrono::seconds(seconds));
}

bool readTime(Cursor& c, Fields& f)
{
    return c.number(2, 2, f.hour) && c.literal(":") && c.number(2, 2, f.minute) && c.literal(":") &&
           c.number(2, 2, f.second);
}

// "EEE, dd MMM yyyy HH:mm:ss z"
std::optional<HttpDate::TimePoint> parseRfc1123(std::string_view text)
{
    Cursor c(text);
    Fields f;
    int index = 0;
    // The weekday must be a known name, but it plays no part in the result. oneOf stores a month
    // index from 0, hence the later step up by one.
    if (!c.oneOf(kShortDays, index) || !c.literal(",") || !c.spaces() || !c.number(1, 2, f.day) || !c.spaces() ||
        !c.oneOf(kMonths, f.month) || !c.spaces() || !c.number(4, 4, f.year) || !c.spaces() || !readTime(c, f) ||
        !c.spaces() || !c.zone(f.offset) || !c.atEnd())
        return std::nullopt;
    f.month += 1;
    return toTimePoint(f);
}

// "EEEE, dd-MMM-yy HH:mm:ss z"
std::optional<HttpDate::TimePoint> parseRfc850(std::string_view text)
{
    Cursor c(text);
    Fields f;
    int index = 0;
    if (!c.oneOf(kLongDays, index) || !c.literal(",") || !c.spaces() || !c.number(2, 2, f.day) || !c.literal("-") ||
        !c.oneOf(kMonths, f.month) || !c.literal("-") || !c.number(2, 2, f.year) || !c.spaces() || !readTime(c, f) ||
        !c.spaces() || !c.zone(f.offset) || !c.atEnd())
        return std::nullopt;
    f.month += 1;
    // Two-digit years: the common sliding rule puts 70-99 in the last century.
    f.year += f.year >= 70 ? 1900 : 2000;
    // The century must be in place by now, because the check of 29 February needs the full year.
    return toTimePoint(f);
}

// "EEE MMM d HH:mm:ss yyyy"
std::optional<HttpDate::TimePoint> parseAsctime(std::string_view text)
{
    Cursor c(text);
    Fields f;
    int index = 0;
    // This form names no zone, so the offset stays 0 and the time is taken as GMT. Repeated blanks
    // are accepted, as before a one-digit day.
    if (!c.oneOf(kShortDays, index) || !c.spaces() || !c.oneOf(kMonths, f.month) || !c.spaces() ||
        !c.number(1, 2, f.day) || !c.spaces() || !readTime(c, f) || !c.spaces() || !c.number(4, 4, f.year) ||
        !c.atEnd())
        return std::nullopt;
    f.month += 1;
    return toTimePoint(f);
}

} // namespace

std::string HttpDate::format(TimePoint time)
{
    // Rounding down, not toward zero, keeps times before 1970 in the right second. One millisecond
    // before the epoch gives -1, then day 0 and rest -1, which the correction turns into day -1
    // and 86399: 31 Dec 1969 23:59:59.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    // c_encoding counts from Sunday as 0, the order of kShortDays.
    const unsigned weekday = std::chrono::weekday{std::chrono::sys_days{std::chrono::days{days}}}.c_encoding();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04d %02d:%02d:%02d GMT", kShortDays[weekday],
                  static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()), static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60),
                  static_cast<int>(rest % 60));
    return buffer;
}

std::optional<HttpDate::TimePoint> HttpDate::parse(std::string_view text)
{
    // A long day name fails here at the comma, as "Tue" matches the start of "Tuesday" and a "d"
    // follows, so the text moves on to the next form.
    if (auto t = parseRfc1123(text))
        return t;
    if (auto t = parseRfc850(text))
        return t;
    return parseAsctime(text);
}

} // namespace stowra
