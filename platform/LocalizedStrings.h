// The application's localized strings table (resources/strings/<lang>.json: key to text).
#pragma once

#include <string>

namespace stowra {

class LocalizedStrings {
public:
    // Text of the key in the current language; the key itself where it is missing.
    static std::string text(const std::string& key);
    // Selects the table ("en", "ja"); English when the language has no table.
    static void setLanguage(const std::string& language);
    static std::string language();
    // Folder that holds strings/*.json; STOWRA_RESOURCES overrides the built-in location.
    static std::string resourcesDirectory();
};

// Shorthand for LocalizedStrings::text.
inline std::string L(const std::string& key) { return LocalizedStrings::text(key); }

} // namespace stowra
