// Conversions of answer bytes into UTF-8 text.
//
// Thread: stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stowra {

class TextEncoding {
public:
    // The charset parameter of a Content-Type value ("text/xml; charset=\"UTF-8\"" gives "UTF-8").
    static std::optional<std::string> charsetOfContentType(std::string_view contentType);
    // Every byte is one code point U+0000..U+00FF.
    static std::string latin1ToUtf8(std::string_view bytes);
    // Valid UTF-8 stays as it is; each invalid sequence becomes U+FFFD.
    static std::string sanitizeUtf8(std::string_view bytes);
    // Bytes in the named charset as UTF-8. ISO 8859-1 (and US-ASCII) and UTF-8 are handled here;
    // other charsets go through iconv, and an unknown charset is read as ISO 8859-1.
    static std::string toUtf8(std::string_view bytes, std::string_view charset);
    static bool equalsIgnoringCase(std::string_view a, std::string_view b);
};

} // namespace stowra
