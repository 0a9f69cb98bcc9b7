/*
 * Turns text keys into messages of the current language, using JSON tables read on first use. The
 * chosen language and the loaded tables sit in one process-wide state behind one mutex: text()
 * settles the language, loads its table if it is not there yet and falls back to the key.
 * setLanguage() and reload() change that same state, so the next lookup follows them. fill() and
 * lines() work on their arguments alone.
 */
#include "platform/LocalizedStrings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/ResourcesDirectory.h"

namespace stowra {

namespace {

using Table = std::unordered_map<std::string, std::string>;

struct StringsState {
    std::mutex mutex;
    std::optional<std::string> language; // chosen on first use when not set
    std::map<std::string, Table> tables; // loaded lazily, per language
};

StringsState& state()
{
    static auto* s = new StringsState; // never destroyed: texts are looked up during exit too
    return *s;
}

// "ja_JP.UTF-8", "ja-JP", "JA" give "ja". Letters only, so a language never names another path.
std::string normalized(const std::string& language)
{
    std::string out;
    for (char c : language) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z')
            break;
        out += c;
    }
    return out;
}

std::string languageFromEnvironment()
{
    // The first non-empty variable decides alone: LANGUAGE=de with LANG=ja_JP gives "en", as the
    // later ones are not asked.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return normalized(value) == "ja" ? "ja" : "en";
    }
    return "en";
}

std::string tablePath(const std::string& language)
{
    return LocalizedStrings::resourcesDirectory() + "/strings/" + language + ".json";
}

// A missing or damaged table gives an empty one: every key then shows as itself.
Table loadTable(const std::string& language)
{
    Table table;
    std::ifstream in(tablePath(language));
    if (!in)
        return table;
    // With exceptions off, unparsable input gives a discarded value, which is_object() turns down
    // along with arrays and plain values.
    auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        std::fprintf(stderr, "Localized strings %s are damaged; keys are shown instead\n", tablePath(language).c_str());
        return table;
    }
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.value().is_string())
            table.emplace(it.key(), it.value().get<std::string>());
    return table;
}

// The caller must hold s.mutex: this may write the language, and the returned reference points
// into the shared state.
std::string& currentLanguage(StringsState& s)
{
    if (!s.language)
        s.language = languageFromEnvironment();
    return *s.language;
}

} // namespace

std::string LocalizedStrings::text(const std::string& key)
{
    StringsState& s = state();
    std::lock_guard lock(s.mutex);
    const std::string& language = currentLanguage(s);
    auto found = s.tables.find(language);
    // The file is read while the lock is held, so threads asking at the same time load it once. An
    // empty table is kept too, so a missing file is not tried again until reload().
    if (found == s.tables.end())
        found = s.tables.emplace(language, loadTable(language)).first;
    auto entry = found->second.find(key);
    return entry == found->second.end() ? key : entry->second;
}

void LocalizedStrings::setLanguage(const std::string& language)
{
    std::string chosen = normalized(language);
    if (!hasTable(chosen))
        chosen = "en";
    StringsState& s = state();
    std::lock_guard lock(s.mutex);
    s.language = chosen;
}

bool LocalizedStrings::hasTable(const std::string& language)
{
    const std::string name = normalized(language);
    // Comparing with the input turns down "ja_JP", whose normalized form "ja" differs from it.
    return !name.empty() && name == language && std::ifstream(tablePath(name)).good();
}

std::string LocalizedStrings::language()
{
    StringsState& s = state();
    std::lock_guard lock(s.mutex);
    return currentLanguage(s);
}

std::string LocalizedStrings::resourcesDirectory() { return ResourcesDirectory::path(); }

void LocalizedStrings::reload()
{
    StringsState& s = state();
    std::lock_guard lock(s.mutex);
    s.tables.clear();
    s.language.reset();
}

std::string LocalizedStrings::fill(const std::string& format, const std::string& value)
{
    // The whole format is searched for "%@" before "%s" is tried: "%s in %@" with "x" gives "%s in
    // x". Both placeholders are two characters long, hence at + 2.
    for (const char* placeholder : {"%@", "%s"}) {
        const auto at = format.find(placeholder);
        if (at != std::string::npos)
            return format.substr(0, at) + value + format.substr(at + 2);
    }
    return format + value;
}

std::string LocalizedStrings::lines(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            text += '\n';
        text += names[i];
    }
    return text;
}

} // namespace stowra
