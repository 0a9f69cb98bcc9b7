// One-time process initialisation of libcurl (curl_global_init is not thread-safe on its own).
//
// Thread: any; the first caller initialises, the others wait for it.
#pragma once

namespace stowra {

class CurlGlobal {
public:
    static void ensureInitialized();
};

} // namespace stowra
