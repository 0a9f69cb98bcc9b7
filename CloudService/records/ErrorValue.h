// Error value: a domain text and an integer code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace stowra {

inline constexpr const char* kCloudServiceErrorDomain = "CloudServiceErrorDomain";
// Local file failures; the code is the errno value.
inline constexpr const char* kFileSystemErrorDomain = "FileSystemErrorDomain";
// Answers the client could not take as what it asked for; the code is the HTTP status.
inline constexpr const char* kHttpStatusErrorDomain = "HttpStatusErrorDomain";
// CloudServiceErrorDomain code of a transport failure in which the server's certificate failed the
// check (2 stands for every other transport failure).
inline constexpr int kCertificateRejectedErrorCode = 4;

struct ErrorValue {
    ErrorValue() = default;
    // A file-system error without a reason of its own gets the system's text for its errno.
    ErrorValue(std::string errorDomain, int errorCode, std::string why = {})
        : domain(std::move(errorDomain)), code(errorCode), reason(std::move(why))
    {
        if (reason.empty() && code != 0 && std::string_view(domain) == kFileSystemErrorDomain)
            reason = std::generic_category().message(code);
    }

    std::string domain;
    int code = 0;
    // What went wrong in words, from the system or the HTTP client ("No space left on device",
    // "timed out after 60 s", "connection cut after 3145728 bytes"); empty when nothing more is known.
    std::string reason;
    bool operator==(const ErrorValue&) const = default;
};

using OptionalError = std::optional<ErrorValue>;

} // namespace stowra
