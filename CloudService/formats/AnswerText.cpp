/*
 * Stateless helpers that scan text from the front and stop at the first character that does not
 * fit, without reporting an error. Numbers saturate instead of overflowing, and escaping works
 * byte by byte, so a multi-byte UTF-8 character becomes several escapes.
 */
#include "CloudService/formats/AnswerText.h"

#include <limits>

namespace stowra {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

template <typename Int>
Int readDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate towards the sign so that the most negative value is reachable.
    constexpr Int maxValue = std::numeric_limits<Int>::max();
    constexpr Int minValue = std::numeric_limits<Int>::min();
    Int value = 0;
    // The limit is tested before multiplying, since signed overflow is undefined. In 32 bits,
    // after 214748364 a 7 passes, as (2147483647 - 7) / 10 is 214748364, but an 8 lowers that
    // bound to 214748363 and the maximum is returned. Below zero, division rounds towards zero, so
    // -2147483648 is still reached digit by digit.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            if (value < (minValue + digit) / 10)
                return minValue;
            value = value * 10 - digit;
        } else {
            if (value > (maxValue - digit) / 10)
                return maxValue;
            value = value * 10 + digit;
        }
    }
    return value;
}

// Characters that stand for themselves inside a path segment, "/" kept as the separator. "?" and
// "#" would end the path and "%" would start an escape, so a name holding them is escaped.
bool staysInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
    case ';':
    case '/':
    case ':':
    case '@':
    case '&':
    case '=':
    case '+':
    case '$':
    case ',':
        return true;
    default:
        return false;
    }
}

} // namespace

std::int32_t AnswerText::decimal32(std::string_view text) { return readDecimal<std::int32_t>(text); }

std::int64_t AnswerText::decimal64(std::string_view text) { return readDecimal<std::int64_t>(text); }

bool AnswerText::flag(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    // Empty text, a lone sign or only zeros end here as false; "007" goes on to its 7 and is true,
    // while "0.5" stops at the point and is false.
    if (i == text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<std::string> AnswerText::between(std::string_view text, std::string_view beginMarker,
                                               std::string_view endMarker)
{
    const std::size_t begin = text.find(beginMarker);
    if (begin == std::string_view::npos)
        return std::nullopt;
    // Searching after the begin marker lets both markers be the same: "a|b|c" between "|" and "|"
    // gives "b". Adjacent markers give an empty string, not none.
    const std::size_t start = begin + beginMarker.size();
    const std::size_t end = text.find(endMarker, start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(start, end - start));
}

std::string AnswerText::percentEscape(std::string_view text, std::string_view extraToEscape)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 after the shift: 0xC3
        // becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (staysInPath(c) && extraToEscape.find(ch) == std::string_view::npos) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string AnswerText::replaceAll(std::string text, std::string_view from, std::string_view to)
{
    // An empty pattern matches at every position, so the loop below would never end.
    if (from.empty())
        return text;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continues behind the inserted text, so replacing "a" by "aa" does not match its own
        // output again.
        pos += to.size();
    }
    return text;
}

} // namespace stowra
