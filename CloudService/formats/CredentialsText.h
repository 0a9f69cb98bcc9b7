// The credentials text a sign-in or password-change command carries: four values joined by
// commas (login: company code, user name, password, device identifier; password change: company
// code, user name, current password, new password). Inside a value a backslash escapes the next
// character, so "\," is a comma of the value and "\\" a backslash: any password survives intact.
// Plain values without commas or backslashes read the same as a simple comma join.
// Pure functions: safe on any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace stowra {

class CredentialsText {
public:
    using Parts = std::array<std::string, 4>;

    static std::string make(std::string_view first, std::string_view second, std::string_view third,
                            std::string_view fourth);
    // The first four values, or none when the text holds fewer than four.
    static std::optional<Parts> parse(std::string_view text);
};

} // namespace stowra
