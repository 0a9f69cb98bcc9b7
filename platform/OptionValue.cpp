/*
 * Converts a stored text, integer or flag to the form the caller asks for, testing the held type
 * first so that the last std::get cannot throw.
 */
#include "platform/OptionValue.h"

#include <charconv>

namespace stowra {

std::string OptionValue::toText() const
{
    if (auto* t = std::get_if<std::string>(&value_))
        return *t;
    if (auto* n = std::get_if<std::int64_t>(&value_))
        return std::to_string(*n);
    return std::get<bool>(value_) ? "1" : "0";
}

std::int64_t OptionValue::toInteger() const
{
    if (auto* n = std::get_if<std::int64_t>(&value_))
        return *n;
    if (auto* b = std::get_if<bool>(&value_))
        return *b ? 1 : 0;
    const std::string& t = std::get<std::string>(value_);
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    if (i < t.size() && t[i] == '+')
        ++i;
    // from_chars takes neither leading blanks nor a plus sign, hence the skipping above. It stops
    // at the first non-digit, so " +12px" gives 12; without digits or on overflow out stays 0.
    std::int64_t out = 0;
    std::from_chars(t.data() + i, t.data() + t.size(), out);
    return out;
}

bool OptionValue::toFlag() const
{
    if (auto* b = std::get_if<bool>(&value_))
        return *b;
    if (auto* n = std::get_if<std::int64_t>(&value_))
        return *n != 0;
    const std::string& t = std::get<std::string>(value_);
    if (t.empty())
        return false;
    // Only the first character counts: "yes" and "10" are true, while "no", "01" and " 1" are
    // false.
    char c = t[0];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<std::string> optionText(const OptionsPtr& options, const std::string& key)
{
    if (!options)
        return std::nullopt;
    auto it = options->find(key);
    if (it == options->end())
        return std::nullopt;
    return it->second.toText();
}

} // namespace stowra
