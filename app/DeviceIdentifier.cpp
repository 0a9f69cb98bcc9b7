/*
 * Builds a device identifier by hashing the base UUID with a time stamp; the overload with `now`
 * makes the result repeatable.
 */
#include "app/DeviceIdentifier.h"

#include <cctype>
#include <ctime>

#include "platform/Crypto.h"

namespace stowra {

std::string DeviceIdentifier::make(const std::string& prefix, const std::string& baseUUID)
{
    return make(prefix, baseUUID, std::chrono::system_clock::now());
}

std::string DeviceIdentifier::make(const std::string& prefix, const std::string& baseUUID,
                                   std::chrono::system_clock::time_point now)
{
    // The stamp counts whole seconds, so equal arguments within the same second give the same
    // identifier.
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    std::string digest = Crypto::md5Hex(baseUUID + stamp + "StowraClient");
    for (char& c : digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return prefix + digest;
}

} // namespace stowra
