// The client's own text for a result code, for failures that no operation alert has explained
// (sign-in, uploads, path look-ups). Texts come from the localized strings table.
#pragma once

#include <optional>
#include <string>

#include "CloudService/records/ErrorValue.h"

namespace stowra {

class CliMessages {
public:
    static std::string forResult(int resultCode);
    // text followed by the cause in words, " (connection refused)", when the error names one.
    static std::string withCause(const std::string& text, const OptionalError& cause);
    // Whether text already tells the cause (perhaps as the start of a sentence).
    static bool names(const std::string& text, const std::string& cause);
    // For a certificate that failed the check: the reason and how to trust a company certificate.
    static std::optional<std::string> certificateAdvice(const OptionalError& cause);
    // The text of a key, or fallback when the table lacks the key.
    static std::string textOr(const std::string& key, const std::string& fallback);
};

} // namespace stowra
