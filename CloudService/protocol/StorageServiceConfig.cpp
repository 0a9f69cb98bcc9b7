/*
 * Joins scheme, loginIP and loginPort into the login server's base URL.
 */
#include "CloudService/protocol/StorageServiceConfig.h"

namespace stowra {

std::string StorageServiceConfig::authenticationUrl() const
{
    return httpType() + "://" + loginIP.value_or("") + ":" + std::to_string(loginPort);
}

} // namespace stowra
