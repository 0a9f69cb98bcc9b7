// The client's own text for a result code, for failures that no operation alert has explained
// (sign-in, uploads, path look-ups). Texts come from the localized strings table.
#pragma once

#include <string>

namespace stowra {

class CliMessages {
public:
    static std::string forResult(int resultCode);
    // The text of a key, or fallback when the table lacks the key.
    static std::string textOr(const std::string& key, const std::string& fallback);
};

} // namespace stowra
