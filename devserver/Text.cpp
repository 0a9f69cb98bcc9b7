/*
 * Converts text between its plain form and the forms that requests and answers use: XML, CSV,
 * percent escapes, HTTP dates, decimal numbers and checked UTF-8. The writers return a plain
 * string. The readers give nullopt or false at the first thing that does not fit, so a caller must
 * test the result before using it. The month table serves both writing and reading of dates.
 */
#include "devserver/Text.h"

#include <cstring>
#include <limits>

namespace stowra::devserver {

namespace {

// Indexed by tm_wday, where 0 is Sunday. HTTP wants English names whatever the locale, so strftime
// is not used.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Gives 0 to 15, or -1 for any other character, so callers must test before combining digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Compares three letters without regard to case, so "MAR" gives 2. The result fits tm_mon, which
// counts from 0.
int monthIndex(const char* m)
{
    for (int i = 0; i < 12; ++i)
        if (strncasecmp(m, kMonths[i], 3) == 0)
            return i;
    return -1;
}

} // namespace

std::string Text::xmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    appendXmlEscaped(out, text);
    return out;
}

void Text::appendXmlEscaped(std::string& out, const std::string& text)
{
    std::size_t plain = 0; // start of the run of characters that go out as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        const char* entity = nullptr;
        switch (c) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        default:
            // Control characters cannot appear in XML 1.0 at all; names never hold them, other texts drop them.
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                continue;
        }
        // Reached only for an escaped or a dropped character: the plain run before it goes out
        // first, then the entity if there is one. For "a<b" this appends "a" and "&lt;", and the
        // append after the loop adds "b".
        out.append(text, plain, i - plain);
        if (entity)
            out += entity;
        plain = i + 1;
    }
    out.append(text, plain, text.size() - plain);
}

std::string Text::csvField(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\"\"";
        else
            out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::optional<std::string> Text::percentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be there: "%41" becomes "A", while a text ending in "%4" is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string Text::percentEncode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The slash stays as it is, so a whole path can be encoded in one call. A space becomes
        // %20, and each byte of a longer UTF-8 character gets an escape of its own.
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string Text::httpDate(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Tries three date forms in turn. The first two are taken once everything up to the seconds was
// read, so the zone may be missing; its text is not looked at and the time counts as GMT.
std::optional<std::time_t> Text::parseHttpDate(const std::string& text)
{
    std::tm tm{};
    char day[16] = {0}, mon[8] = {0}, zone[8] = {0};
    int d = 0, y = 0, h = 0, mi = 0, s = 0;
    // "Tue, 05 Mar 2013 07:08:09 GMT"
    if (std::sscanf(text.c_str(), "%15[A-Za-z], %d %3s %d %d:%d:%d %7s", day, &d, mon, &y, &h, &mi, &s, zone) >= 7) {
        // "Tuesday, 05-Mar-13 07:08:09 GMT"
    } else if (std::sscanf(text.c_str(), "%15[A-Za-z], %d-%3s-%d %d:%d:%d %7s", day, &d, mon, &y, &h, &mi, &s, zone) >=
               7) {
        // Two-digit years split at 70: 13 becomes 2013 and 94 becomes 1994.
        y += y < 70 ? 2000 : 1900;
        // "Tue Mar  5 07:08:09 2013"
    } else if (std::sscanf(text.c_str(), "%15[A-Za-z] %3s %d %d:%d:%d %d", day, mon, &d, &h, &mi, &s, &y) == 7) {
    } else {
        return std::nullopt;
    }
    int m = monthIndex(mon);
    // Second 60 is let through for a leap second; timegm carries it into the next minute.
    if (m < 0 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1900 || y > 9999)
        return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = m;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm takes the fields as UTC; mktime would apply the server's own time zone.
    return timegm(&tm);
}

std::optional<std::int64_t> Text::parseInt(const std::string& text)
{
    // Twenty characters are a sign and nineteen digits, the longest a 64-bit value can be; the
    // test in the loop decides about the digits themselves.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
        if (text.size() == 1)
            return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Tested before multiplying, because signed overflow is undefined. After
        // 922337203685477580 a further digit 7 still passes and an 8 is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

bool Text::isValidUtf8(const std::string& text)
{
    // Shortest forms only, no surrogates, nothing above U+10FFFF: two spellings of one name would be two
    // names to the database and one to the people reading them.
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte tell how many bytes follow: 110 one, 1110 two, 11110
        // three. A continuation byte in this place gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0))
            return false;
        // Keeps the payload bits of the lead byte: the mask is 0x1f, 0x0f or 0x07 for one, two or
        // three further bytes.
        std::uint32_t cp = extra == 0 ? c : c & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2)
                return false;
            cp = (cp << 6) | (next & 0x3f);
        }
        static const std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // The bytes C0 AF, for example, decode to 0x2f, which is below 0x80, so this long spelling
        // of a slash is refused.
        if (cp < kSmallest[extra] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff)
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

} // namespace stowra::devserver
