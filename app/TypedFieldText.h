// The typed values of the XML-persisted records to and from their text, by the field's type name,
// and the empty-text test of an optional field.
//
// Thread: stateless.
#pragma once

#include <optional>
#include <string>

#include "platform/OptionValue.h"

namespace stowra {

class TypedFieldText {
public:
    static bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

    // "integer": a number as decimal text; any other type name leaves the value as it is.
    static OptionValue toText(const OptionValue& value, const std::string& type);
    // "integer": the text's 64-bit decimal value; "string" (and any other name): the text.
    static OptionValue toValue(const std::string& text, const std::string& type);
};

} // namespace stowra
