/*
 * Converts a field between typed value and text by its type name; the match is exact, so "Integer"
 * is handled as plain text.
 */
#include "app/TypedFieldText.h"

#include "CloudService/formats/AnswerText.h"

namespace stowra {

OptionValue TypedFieldText::toText(const OptionValue& value, const std::string& type)
{
    if (type == "integer")
        return OptionValue(std::to_string(value.toInteger()));
    return value;
}

OptionValue TypedFieldText::toValue(const std::string& text, const std::string& type)
{
    if (type == "integer")
        return OptionValue(AnswerText::decimal64(text));
    return OptionValue(text);
}

} // namespace stowra
