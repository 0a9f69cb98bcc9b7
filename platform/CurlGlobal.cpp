#include "platform/CurlGlobal.h"

#include <mutex>

#include <curl/curl.h>

namespace stowra {

void CurlGlobal::ensureInitialized()
{
    // Never cleaned up: threads may still hold handles while the process exits.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace stowra
