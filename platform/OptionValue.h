// Value type of option dictionaries and notification user information: text, integer or flag.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace stowra {

class OptionValue {
public:
    OptionValue() = default;
    OptionValue(std::string text) : value_(std::move(text)) {}
    OptionValue(const char* text) : value_(std::string(text)) {}
    OptionValue(std::int64_t number) : value_(number) {}
    OptionValue(int number) : value_(static_cast<std::int64_t>(number)) {}
    OptionValue(bool flag) : value_(flag) {}

    bool isText() const { return std::holds_alternative<std::string>(value_); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(value_); }
    bool isFlag() const { return std::holds_alternative<bool>(value_); }

    // Conversions in the manner of a loosely typed dictionary: a text is read as a decimal number,
    // a number is written as decimal text, a flag is 1 or 0.
    std::string toText() const;
    std::int64_t toInteger() const;
    bool toFlag() const;

    bool operator==(const OptionValue&) const = default;

    const std::variant<std::string, std::int64_t, bool>& raw() const { return value_; }

private:
    std::variant<std::string, std::int64_t, bool> value_{std::string()};
};

using OptionDictionary = std::map<std::string, OptionValue>;
// Mutable dictionaries are shared: a command's cmdOption may be the caller's dictionary itself.
using OptionsPtr = std::shared_ptr<OptionDictionary>;

inline OptionsPtr makeOptions(OptionDictionary values = {})
{
    return std::make_shared<OptionDictionary>(std::move(values));
}

// Text of a key, or none when the dictionary or the key is absent.
std::optional<std::string> optionText(const OptionsPtr& options, const std::string& key);

} // namespace stowra
