// The application's localized strings table (resources/strings/<lang>.json: key to text). The
// language comes from setLanguage(), else from LANGUAGE, LC_ALL, LC_MESSAGES or LANG (the first
// that is set; "ja..." gives Japanese, anything else English). A damaged table shows the keys.
// Messages are put together from its texts with fill() and lines().
//
// Thread: any; lookups are serialised by one lock and tables are loaded once.
#pragma once

#include <string>
#include <vector>

namespace stowra {

class LocalizedStrings {
public:
    // Text of the key in the current language; the key itself where it is missing.
    static std::string text(const std::string& key);
    // Selects the table ("en", "ja"); English when the language has no table.
    static void setLanguage(const std::string& language);
    static std::string language();
    // True when there is a table for the language as setLanguage() names it ("ja", not "ja_JP").
    static bool hasTable(const std::string& language);
    // Folder that holds strings/*.json (see ResourcesDirectory).
    static std::string resourcesDirectory();
    // Forgets the loaded tables and the chosen language (tests; after STOWRA_RESOURCES changed).
    static void reload();

    // Replaces the first "%@" (or "%s") of format by value; appends it when there is none.
    static std::string fill(const std::string& format, const std::string& value);
    // Names separated by line breaks, none after the last.
    static std::string lines(const std::vector<std::string>& names);
};

// Shorthand for LocalizedStrings::text.
inline std::string L(const std::string& key) { return LocalizedStrings::text(key); }

} // namespace stowra
