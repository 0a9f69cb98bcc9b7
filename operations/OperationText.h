// Small text helpers of the operations: dates for request options, names listed one per line,
// and filling the one placeholder of a localized format.
//
// Thread: plain functions, any thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace stowra {

class OperationText {
public:
    // "Sun, 06 Nov 1994 08:49:37 GMT", always in English whatever the locale.
    static std::string rfc1123(std::chrono::system_clock::time_point time);
    static std::string rfc1123Now() { return rfc1123(std::chrono::system_clock::now()); }
    // A key escaped for a request path (Path::urlPathFromPath: "?", "#" and "%" inside names
    // escaped, "/" kept); call it once per key and append any query after it. With extra
    // characters it escapes header values and query values.
    static std::string urlPath(const std::string& path);
    static std::string urlPath(const std::string& path, const std::string& alsoEscaped);
    // Names separated by line breaks, none after the last.
    static std::string lines(const std::vector<std::string>& names);
    // Replaces the first "%@" (or "%s") of format by value; appends it when there is none.
    // The four values of a login or password change in the form the adaptor splits again.
    static std::string credentials(const std::string& first, const std::string& second, const std::string& third,
                                   const std::string& fourth);
    static std::string fill(const std::string& format, const std::string& value);
};

} // namespace stowra
