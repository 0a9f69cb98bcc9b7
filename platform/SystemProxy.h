// The system's proxy for HTTP or HTTPS as the user's environment states it: https_proxy /
// http_proxy (or their upper-case forms), a URL that may carry user:password@ before the host,
// with no_proxy (or NO_PROXY) naming the hosts reached directly. forUrl() decides for one request,
// and asks the desktop's settings (DesktopProxy) when the environment names no proxy for its scheme.
//
// Thread: stateless; reads the environment of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/SystemProxySetting.h"

namespace stowra {

class SystemProxy {
public:
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;

    // None when no proxy is set for that protocol (or its URL has no host).
    static std::optional<SystemProxySetting> httpProxy();
    static std::optional<SystemProxySetting> httpsProxy();

    // The same with the variables read through `env` (tests).
    static std::optional<SystemProxySetting> httpProxy(const Environment& env);
    static std::optional<SystemProxySetting> httpsProxy(const Environment& env);

    // The proxy for one request to url: the environment's for the URL's scheme unless no_proxy
    // names its host; without such a variable, the desktop's. None: connect directly.
    static std::optional<SystemProxySetting> forUrl(const std::string& url);
    // The environment's part alone, through env: set when it decides (a proxy, or direct because
    // no_proxy names the host), none when it has no variable for the scheme.
    static std::optional<std::optional<SystemProxySetting>> fromEnvironment(const std::string& url,
                                                                            const Environment& env);
    // Whether a no_proxy list ("*", or host names and domains separated by commas or spaces, a
    // leading dot optional, any ":port" ignored) names host.
    static bool bypasses(const std::string& noProxy, const std::string& host);
    // The host of an http(s) URL, without brackets or port; "" when it has none.
    static std::string hostOf(const std::string& url);

    // Parses "[scheme://][user[:password]@]host[:port][/...]"; user and password are
    // percent-decoded. Without a port the proxy's usual one is taken: 443 for an https:// proxy,
    // 1080 otherwise (what libcurl assumes for the same variable).
    static std::optional<SystemProxySetting> parseProxyUrl(const std::string& url);
};

} // namespace stowra
