/*
 * Converts optional server texts to JSON values, turning whatever is absent or cannot be read into
 * null instead of raising an error.
 */
#include "cli/CliJson.h"

#include <charconv>
#include <cstdint>
#include <ctime>

#include "CloudService/formats/HttpDate.h"

namespace stowra {

using json = nlohmann::json;

json CliJson::text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

json CliJson::number(const std::optional<std::string>& value)
{
    if (!value || value->empty())
        return nullptr;
    std::int64_t number = 0;
    const char* end = value->data() + value->size();
    auto [at, ec] = std::from_chars(value->data(), end, number);
    // from_chars skips no blanks and stops at the first character that does not fit: "12a" leaves
    // at before end and gives null, as do " 12", "+12" and a value beyond 64 bits. "-5" is
    // accepted.
    if (ec != std::errc() || at != end)
        return nullptr;
    return number;
}

json CliJson::isoDate(const std::optional<std::string>& value)
{
    if (!value)
        return nullptr;
    const auto time = HttpDate::parse(*value);
    if (!time)
        return nullptr;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*time);
    std::tm parts{};
    if (!gmtime_r(&seconds, &parts))
        return nullptr;
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return nullptr;
    return std::string(text);
}

void CliJson::setDate(json& object, const std::string& name, const std::optional<std::string>& serverText)
{
    // The two fields fail separately: an unreadable date leaves null here while the server's text
    // is still kept beside it.
    object[name] = isoDate(serverText);
    object[name + "Text"] = text(serverText);
}

} // namespace stowra
