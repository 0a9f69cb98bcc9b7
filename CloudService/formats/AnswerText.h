// Text rules of the protocol: reading numbers and flags out of answer texts, cutting a value out of
// an answer between two markers, and escaping texts for URLs and header values.
// Pure functions: safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stowra {

class AnswerText {
public:
    // Leading white space, an optional sign, then the leading digits; no digits give 0. The 32-bit
    // read saturates at the limits of the signed 32-bit range, the 64-bit read at those of 64 bits.
    static std::int32_t decimal32(std::string_view text);
    static std::int64_t decimal64(std::string_view text);

    // True when, after leading white space, an optional sign and leading zeros, the text begins
    // with Y, y, T, t or a digit 1 to 9.
    static bool flag(std::string_view text);

    // The text between the first begin marker and the first end marker after it (exact,
    // case-sensitive), or none when either is missing.
    static std::optional<std::string> between(std::string_view text, std::string_view beginMarker,
                                              std::string_view endMarker);

    // Percent-escapes UTF-8 text as a URL path: every byte that may not stand in a path segment
    // (space, quotes, angle brackets, "?", "#", "%", non-ASCII bytes and the like) becomes %XX;
    // letters, digits, "/" and the marks -_.!~*'();:@&=+$, stay, except those listed in
    // extraToEscape. A query goes after the escaped path, never through it.
    static std::string percentEscape(std::string_view text, std::string_view extraToEscape = {});

    // Header values carry user names and paths escaped with ":/?-=." as well, so that any script
    // travels in plain ASCII and a "/" arrives as %2F.
    static std::string headerEscape(std::string_view text) { return percentEscape(text, ":/?-=."); }

    static std::string replaceAll(std::string text, std::string_view from, std::string_view to);
};

} // namespace stowra
