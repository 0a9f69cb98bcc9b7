/*
 * Reads a Content-Range value step by step: outer blanks come off, the unit is checked, the rest
 * is split at the first slash, then total and span are read as separate numbers. A step that fails
 * ends the reading with no value, so a caller never gets a half-filled range.
 */
#include "CloudService/formats/ContentRange.h"

#include <charconv>

namespace stowra {
namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Digits only: a sign or a blank inside a number makes the header unusable.
std::optional<std::uint64_t> number(std::string_view s)
{
    std::uint64_t value = 0;
    if (s.empty())
        return std::nullopt;
    // Reading stops at the first non-digit, so the end check is what refuses "12x"; a value beyond
    // 64 bits comes back as an error.
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ContentRange> ContentRange::parse(std::string_view header)
{
    std::string_view s = trimmed(header);
    constexpr std::string_view unit = "bytes";
    // The size test comes first so that the character after the unit exists to be looked at.
    if (s.size() <= unit.size() || s.substr(0, unit.size()) != unit ||
        (s[unit.size()] != ' ' && s[unit.size()] != '\t'))
        return std::nullopt;
    s = trimmed(s.substr(unit.size()));
    const auto slash = s.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view span = s.substr(0, slash);
    const std::string_view size = s.substr(slash + 1);

    ContentRange range;
    if (size != "*") {
        range.total = number(size);
        if (!range.total)
            return std::nullopt;
    }
    if (span == "*")
        return range.total ? std::optional<ContentRange>(range) : std::nullopt;
    const auto dash = span.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    range.first = number(span.substr(0, dash));
    range.last = number(span.substr(dash + 1));
    // The last position is inclusive: "0-99/100" passes, "0-100/100" does not.
    if (!range.first || !range.last || *range.last < *range.first || (range.total && *range.last >= *range.total))
        return std::nullopt;
    return range;
}

} // namespace stowra
