// The identifier a device registers with: prefix + the uppercase MD5 of baseUUID + local time
// "yyyyMMddHHmmss" + "StowraClient", so "dc09" and 32 hexadecimal digits with the usual prefix.
//
// Thread: stateless.
#pragma once

#include <chrono>
#include <string>

namespace stowra {

class DeviceIdentifier {
public:
    static std::string make(const std::string& prefix, const std::string& baseUUID);
    static std::string make(const std::string& prefix, const std::string& baseUUID,
                            std::chrono::system_clock::time_point now);
};

} // namespace stowra
