// Error value: a domain text and an integer code.
#pragma once

#include <optional>
#include <string>

namespace stowra {

inline constexpr const char* kCloudServiceErrorDomain = "CloudServiceErrorDomain";
// Local file failures; the code is the errno value.
inline constexpr const char* kFileSystemErrorDomain = "FileSystemErrorDomain";

struct ErrorValue {
    std::string domain;
    int code = 0;
    bool operator==(const ErrorValue&) const = default;
};

using OptionalError = std::optional<ErrorValue>;

} // namespace stowra
