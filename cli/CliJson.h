// The value types of stowra-cli's JSON document, one rule for every command: texts the server left
// out are null, counts and sizes are numbers, flags are booleans, and a date is ISO 8601 UTC
// ("2026-12-21T03:55:18Z") beside the server's own text under the same name + "Text".
// The document carries kVersion; a change of a field's name or type raises it.
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace stowra {

class CliJson {
public:
    static constexpr int kVersion = 1;

    static nlohmann::json text(const std::optional<std::string>& value);
    // A decimal text as a number; null when absent or not a whole decimal number.
    static nlohmann::json number(const std::optional<std::string>& value);
    // An RFC 1123 date (or one of its older forms) as ISO 8601 UTC; null when absent or unreadable.
    static nlohmann::json isoDate(const std::optional<std::string>& value);
    // object[name] = the ISO date, object[name + "Text"] = the server's text (null when absent).
    static void setDate(nlohmann::json& object, const std::string& name, const std::optional<std::string>& serverText);
};

} // namespace stowra
