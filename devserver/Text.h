// Text helpers of the server's answers: escaping for XML, HTML and CSV, percent-decoding, RFC 1123 dates
// and strict decimal reading. Stateless; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace stowra::devserver {

class Text {
public:
    static std::string xmlEscape(const std::string& text);
    // The same, appended to out (a long document is written without a string per field).
    static void appendXmlEscaped(std::string& out, const std::string& text);
    static std::string htmlEscape(const std::string& text) { return xmlEscape(text); }
    // A CSV field, always quoted, quotes doubled.
    static std::string csvField(const std::string& text);
    // Decodes %XX; an invalid escape leaves nothing (so it is refused by the caller).
    static std::optional<std::string> percentDecode(const std::string& text);
    static std::string percentEncode(const std::string& text);
    static std::string httpDate(std::time_t t);
    static std::optional<std::time_t> parseHttpDate(const std::string& text);
    // Whole text must be an optional "-" and digits within 64 bits.
    static std::optional<std::int64_t> parseInt(const std::string& text);
    static bool isValidUtf8(const std::string& text);
};

} // namespace stowra::devserver
