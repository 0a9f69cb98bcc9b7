/*
 * Replaces control characters with visible codes in a single pass over the bytes. line() and
 * lines() differ only in whether a line break survives.
 */
#include "cli/TerminalText.h"

#include <cstdio>

namespace stowra {
namespace {

void appendEscape(std::string& out, unsigned char byte)
{
    // Four characters such as \x1b plus the terminating null.
    char code[5];
    std::snprintf(code, sizeof code, "\\x%02x", byte);
    out += code;
}

} // namespace

std::string TerminalText::line(std::string_view text) { return escaped(text, false); }

std::string TerminalText::lines(std::string_view text) { return escaped(text, true); }

std::string TerminalText::escaped(std::string_view text, bool keepLineBreaks)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' && keepLineBreaks) {
            out.push_back('\n');
        } else if (byte < 0x20 || byte == 0x7f) {
            // Tabs and carriage returns are escaped here as well, in both modes.
            appendEscape(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // A C1 control in UTF-8 (U+009B is a second escape introducer on many terminals).
            appendEscape(out, byte);
            // Steps over the second byte, so that U+009B comes out as \xc2\x9b. Other UTF-8 text,
            // such as C2 A9, passes unchanged.
            appendEscape(out, static_cast<unsigned char>(text[++i]));
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

} // namespace stowra
