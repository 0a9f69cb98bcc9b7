// The policy headers the server sends with its answers: which notification each header posts and
// under which user-information key its value travels. Constant data: safe on any thread.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace stowra {

struct PolicyHeaderRow {
    std::string_view header;       // as the server names it; looked up ignoring case
    std::string_view notification; // posted when the header is present
    std::string_view valueKey;     // user-information key of the header's value
};

class PolicyHeaderTable {
public:
    // Every row, in the order in which notifications are posted.
    static std::span<const PolicyHeaderRow> rows();
    // Offline and cache-expiry header names kept from the application except on a button login
    // (compared exactly).
    static std::span<const std::string_view> withheldNames();

    // The one header that posts even when absent (with "1"), except on the probe's answer.
    static constexpr std::string_view kDefaultedHeader = "x-qrv-disableOfflineLog";
    static constexpr std::string_view kDefaultedValue = "1";
};

} // namespace stowra
