/*
 * Converts text of a named charset to UTF-8 and extracts that name from a Content-Type value.
 * toUtf8() tries the built-in cases first, then iconv, and finally Latin-1, which can decode any
 * byte, so it always returns a text. sanitizeUtf8() is a separate step for bytes that claim to be
 * UTF-8: it keeps valid sequences and replaces the rest with U+FFFD. The functions keep no state
 * between calls.
 */
#include "platform/TextEncoding.h"

#include <cerrno>
#include <iconv.h>

namespace stowra {

namespace {

// Folds ASCII letters only and ignores the locale, so charset names compare the same everywhere.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool isUtf8Name(std::string_view c)
{
    return TextEncoding::equalsIgnoringCase(c, "utf-8") || TextEncoding::equalsIgnoringCase(c, "utf8");
}

// The ASCII names belong here because Latin-1 has the same characters in its first 128 codes.
bool isLatin1Name(std::string_view c)
{
    for (std::string_view n : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "us-ascii", "ascii",
                               "iso-ir-100", "cp819", "ibm819"})
        if (TextEncoding::equalsIgnoringCase(c, n))
            return true;
    return false;
}

// Converts with iconv; none when the charset is unknown to it. Invalid input bytes become U+FFFD.
std::optional<std::string> iconvToUtf8(std::string_view bytes, const std::string& charset)
{
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() * 2);
    // iconv's interface takes a non-const pointer, though it only reads the input.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Whatever was converted before an error is kept first, so that a replacement character
        // lands in the right place.
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (r == static_cast<size_t>(-1)) {
            // Only the output buffer was full; iconv has moved in and inLeft past the converted
            // part, and the next turn goes on from there.
            if (errno == E2BIG)
                continue;
            // EILSEQ or a truncated sequence at the end: replace one byte and go on.
            out += "\xEF\xBF\xBD";
            // Skipping a byte on each error is what makes the loop end on input that iconv
            // refuses.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

bool TextEncoding::equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Walks the parameters after the first ';' and returns the first charset without its quotes. The
// media type is not looked at, and an empty charset ends the search with none.
std::optional<std::string> TextEncoding::charsetOfContentType(std::string_view contentType)
{
    size_t pos = contentType.find(';');
    while (pos != std::string_view::npos) {
        std::string_view rest = contentType.substr(pos + 1);
        size_t next = rest.find(';');
        std::string_view param = trim(rest.substr(0, next));
        size_t eq = param.find('=');
        if (eq != std::string_view::npos && equalsIgnoringCase(trim(param.substr(0, eq)), "charset")) {
            std::string_view value = trim(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (value.empty())
                return std::nullopt;
            return std::string(value);
        }
        // next counts from the start of rest, which is pos + 1. In "a/b;x=1;charset=y" pos is 3
        // and next is 3, giving 7, the second semicolon.
        pos = next == std::string_view::npos ? next : pos + 1 + next;
    }
    return std::nullopt;
}

// Each byte is its own code point, so those from 0x80 up become two bytes: 0xE9 gives 0xC0 | 3 =
// 0xC3 and 0x80 | 0x29 = 0xA9.
std::string TextEncoding::latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string TextEncoding::sanitizeUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        // The lead byte sets the length, its payload bits and the smallest code point that needs
        // this length. 0xC0, 0xC1 and bytes above 0xF4 cannot start a valid sequence, so len stays
        // 0.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        // Tested before the loop below, so a sequence cut off at the end is never read past the
        // input.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, values beyond Unicode and surrogates: E0 80 80 decodes to 0,
        // below the minimum 0x800, and ED A0 80 to 0xD800.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a good character after a broken start survives: E2 41
            // becomes U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

std::string TextEncoding::toUtf8(std::string_view bytes, std::string_view charset)
{
    // Bytes already named UTF-8 are copied unchanged, without the check that sanitizeUtf8() makes.
    if (isUtf8Name(charset))
        return std::string(bytes);
    if (isLatin1Name(charset))
        return latin1ToUtf8(bytes);
    if (auto converted = iconvToUtf8(bytes, std::string(charset)))
        return *converted;
    // Reached when iconv does not know the charset name.
    return latin1ToUtf8(bytes);
}

} // namespace stowra
