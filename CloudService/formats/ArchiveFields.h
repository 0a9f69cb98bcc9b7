// Reading and writing the fields of keyed archives (CBOR maps keyed by field name). Readers never
// throw: a key that is missing or holds the wrong kind of value leaves the field at its default,
// so a damaged archive loses only the fields it damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/OptionValue.h"

namespace stowra::archive {

using Json = nlohmann::json;

inline void putText(Json& j, const char* key, const std::optional<std::string>& value)
{
    if (value)
        j[key] = *value;
}

inline void readText(const Json& j, const char* key, std::optional<std::string>& out)
{
    auto it = j.find(key);
    if (it != j.end() && it->is_string())
        out = it->get<std::string>();
}

template <typename Int>
void readInt(const Json& j, const char* key, Int& out)
{
    auto it = j.find(key);
    if (it == j.end())
        return;
    if (it->is_number_unsigned())
        out = static_cast<Int>(it->get<std::uint64_t>());
    else if (it->is_number_integer())
        out = static_cast<Int>(it->get<std::int64_t>());
}

inline void readBool(const Json& j, const char* key, bool& out)
{
    auto it = j.find(key);
    if (it != j.end() && it->is_boolean())
        out = it->get<bool>();
}

inline void readFloat(const Json& j, const char* key, float& out)
{
    auto it = j.find(key);
    if (it != j.end() && it->is_number())
        out = it->get<float>();
}

inline Json fromOptionValue(const OptionValue& value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isFlag())
        return value.toFlag();
    return value.toText();
}

inline std::optional<OptionValue> toOptionValue(const Json& j)
{
    if (j.is_string())
        return OptionValue(j.get<std::string>());
    if (j.is_boolean())
        return OptionValue(j.get<bool>());
    if (j.is_number_integer())
        return OptionValue(j.get<std::int64_t>());
    return std::nullopt;
}

inline Json fromOptions(const OptionDictionary& options)
{
    Json j = Json::object();
    for (const auto& [key, value] : options)
        j[key] = fromOptionValue(value);
    return j;
}

inline OptionsPtr toOptions(const Json& j)
{
    auto options = makeOptions();
    if (!j.is_object())
        return options;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (auto value = toOptionValue(*it))
            (*options)[it.key()] = *value;
    return options;
}

} // namespace stowra::archive
