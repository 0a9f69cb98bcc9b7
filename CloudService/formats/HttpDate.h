// RFC 1123 dates of request headers and the three date forms an answer may carry.
// Pure functions without locale or time-zone state: safe on any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace stowra {

class HttpDate {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // "Tue, 05 Mar 2013 07:08:09 GMT" (always GMT, English names, whole seconds).
    static std::string format(TimePoint time);
    static std::string now() { return format(std::chrono::system_clock::now()); }

    // Tries "Tue, 05 Mar 2013 07:08:09 GMT", then "Tuesday, 05-Mar-13 07:08:09 GMT", then the
    // asctime form "Tue Mar  5 07:08:09 2013"; the first that reads the whole text wins.
    static std::optional<TimePoint> parse(std::string_view text);
};

} // namespace stowra
