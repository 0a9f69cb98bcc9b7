/*
 * Joins four strings into one comma-separated text and splits such a text again. The reader takes
 * the character after a backslash as it stands, which undoes what the writer escaped.
 */
#include "CloudService/formats/CredentialsText.h"

#include <vector>

namespace stowra {
namespace {

void appendEscaped(std::string& out, std::string_view value)
{
    for (const char c : value) {
        if (c == ',' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
}

} // namespace

std::string CredentialsText::make(std::string_view first, std::string_view second, std::string_view third,
                                  std::string_view fourth)
{
    std::string out;
    out.reserve(first.size() + second.size() + third.size() + fourth.size() + 8);
    appendEscaped(out, first);
    out.push_back(',');
    appendEscaped(out, second);
    out.push_back(',');
    appendEscaped(out, third);
    out.push_back(',');
    appendEscaped(out, fourth);
    return out;
}

std::optional<CredentialsText::Parts> CredentialsText::parse(std::string_view text)
{
    // One empty value is there from the start, so back() is valid at once and two commas in a row
    // give an empty value.
    std::vector<std::string> values(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash that ends the text has nothing to escape and is kept as an ordinary
        // character.
        if (c == '\\' && i + 1 < text.size()) {
            values.back().push_back(text[++i]);
        } else if (c == ',') {
            values.emplace_back();
        } else {
            values.back().push_back(c);
        }
    }
    if (values.size() < 4)
        return std::nullopt;
    return Parts{std::move(values[0]), std::move(values[1]), std::move(values[2]), std::move(values[3])};
}

} // namespace stowra
