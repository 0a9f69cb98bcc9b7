// The system's proxy for HTTP or HTTPS as the user's environment states it: https_proxy /
// http_proxy (or their upper-case forms), a URL that may carry user:password@ before the host.
//
// Thread: stateless; reads the environment of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace stowra {

struct SystemProxySetting {
    std::string host;
    std::int32_t port = 0;
    std::string user;      // "" when the URL names none
    std::string password;  // "" when the URL names none
};

class SystemProxy {
public:
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;

    // None when no proxy is set for that protocol (or its URL has no host).
    static std::optional<SystemProxySetting> httpProxy();
    static std::optional<SystemProxySetting> httpsProxy();

    // The same with the variables read through `env` (tests).
    static std::optional<SystemProxySetting> httpProxy(const Environment& env);
    static std::optional<SystemProxySetting> httpsProxy(const Environment& env);

    // Parses "[scheme://][user[:password]@]host[:port][/...]"; user and password are
    // percent-decoded. Without a port the proxy's usual one is taken: 443 for an https:// proxy,
    // 1080 otherwise (what libcurl assumes for the same variable).
    static std::optional<SystemProxySetting> parseProxyUrl(const std::string& url);
};

} // namespace stowra
