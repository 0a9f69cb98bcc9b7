// Error value: a domain text and an integer code.
#pragma once

#include <optional>
#include <string>

namespace stowra {

inline constexpr const char* kCloudServiceErrorDomain = "CloudServiceErrorDomain";

struct ErrorValue {
    std::string domain;
    int code = 0;
    bool operator==(const ErrorValue&) const = default;
};

using OptionalError = std::optional<ErrorValue>;

} // namespace stowra
