/*
 * Asks libproxy which proxy the desktop uses for a URL and hands back the first HTTP one that
 * parses. A lookup goes through one process-wide answer cache built around the libproxy query, and
 * that query takes the lock before it touches the shared factory. A build without
 * STOWRA_HAVE_LIBPROXY gets the same two entry points with fixed answers.
 */
#include "platform/DesktopProxy.h"

#include <mutex>
#include <string_view>

#include "platform/ProxyAnswerCache.h"
#include "platform/SystemProxy.h"

#ifdef STOWRA_HAVE_LIBPROXY
#include <proxy.h>
#endif

namespace stowra {

#ifdef STOWRA_HAVE_LIBPROXY

namespace {

std::mutex& factoryLock()
{
    static std::mutex lock;
    return lock;
}

// Made on first use and kept for the process: libproxy caches the desktop's settings in it.
pxProxyFactory* factory()
{
    static pxProxyFactory* const made = px_proxy_factory_new();
    return made;
}

std::optional<SystemProxySetting> askLibproxy(const std::string& url)
{
    std::lock_guard guard(factoryLock());
    pxProxyFactory* proxies = factory();
    if (!proxies)
        return std::nullopt;
    char** answer = px_proxy_factory_get_proxies(proxies, url.c_str());
    if (!answer)
        return std::nullopt;
    std::optional<SystemProxySetting> chosen;
    // In the desktop's order; "direct://" ends the search, as libproxy means it.
    for (char** entry = answer; *entry && !chosen; ++entry) {
        const std::string_view text(*entry);
        if (text.rfind("direct://", 0) == 0)
            break;
        if (text.rfind("http://", 0) == 0)
            chosen = SystemProxy::parseProxyUrl(std::string(text));
    }
    // The list belongs to this caller and must be freed however the search ended, which is why the
    // loop breaks instead of returning.
    px_proxy_factory_free_proxies(answer);
    return chosen;
}

} // namespace

std::optional<SystemProxySetting> DesktopProxy::forUrl(const std::string& url)
{
    static ProxyAnswerCache answers(askLibproxy);
    return answers.forUrl(url);
}

bool DesktopProxy::available() { return true; }

#else

std::optional<SystemProxySetting> DesktopProxy::forUrl(const std::string&) { return std::nullopt; }
bool DesktopProxy::available() { return false; }

#endif

} // namespace stowra
