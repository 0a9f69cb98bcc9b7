// The signed-in user a storage request acts for, and the company rules that come with it. Value type.
#pragma once

#include <cstdint>
#include <string>

namespace stowra::devserver {

struct Account {
    std::int64_t userId = 0;
    std::int64_t companyId = 0;
    std::string companyCode;
    std::string userName; // the user id the client compares with owners
    std::string displayName;
    std::string userKey;
    std::int64_t quota = 0;
    bool suspended = false;
    bool requireDevice = false;
    bool autoRegisterDevice = false;
    std::string deviceId; // of this request

    std::string area() const { return "u" + std::to_string(userId); }
};

} // namespace stowra::devserver
