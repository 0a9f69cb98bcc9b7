/*
 * Chooses the proxy for a request from environment variables, falling back to the desktop's
 * settings. forUrl() passes the process environment to fromEnvironment(), which picks the variable
 * by the URL's scheme, checks the host against the no_proxy list with hostOf() and bypasses(), and
 * has parseProxyUrl() split the value. Variables are read through a function argument, so the same
 * logic runs on any source of values. Nothing is cached: each call reads the variables again.
 */
#include "platform/SystemProxy.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "platform/DesktopProxy.h"

namespace stowra {

namespace {

std::optional<std::string> processEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// The lower-case name wins. An empty value counts as unset, so an empty https_proxy still lets
// HTTPS_PROXY apply.
std::optional<std::string> firstSet(const SystemProxy::Environment& env, const char* lower, const char* upper)
{
    for (const char* name : {lower, upper}) {
        auto value = env(name);
        if (value && !value->empty())
            return value;
    }
    return std::nullopt;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns "p%40ss" into "p@ss" (4 * 16 + 0 = 64, the code of '@'). A '%' without two hex digits
// after it is kept literally, so "100%" stays as it is.
std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F would give where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

std::string SystemProxy::hostOf(const std::string& url)
{
    std::string_view rest(url);
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    // Cut before looking for '@', so that an '@' in the path or query is not taken for the end of
    // the credentials.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    // The colons inside brackets belong to an IPv6 address, so "[::1]:80" must give "::1" and not
    // be cut at its last colon.
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        return close == std::string_view::npos ? std::string() : lowered(rest.substr(1, close - 1));
    }
    return lowered(rest.substr(0, rest.rfind(':')));
}

bool SystemProxy::bypasses(const std::string& noProxy, const std::string& host)
{
    const std::string name = lowered(host);
    // An empty host is never bypassed, not even by "*".
    if (name.empty())
        return false;
    std::string_view rest(noProxy);
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of(", \t");
        std::string entry = lowered(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Comes up between neighbouring separators, as in "a, b", where both the comma and the
        // space end an entry.
        if (entry.empty())
            continue;
        if (entry == "*")
            return true;
        // Only a single colon marks a port. An unbracketed IPv6 address such as "::1" has more and
        // is compared whole.
        if (entry.front() == '[') {
            entry = entry.substr(1, entry.find(']') == std::string::npos ? std::string::npos : entry.find(']') - 1);
        } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
            entry.erase(entry.find(':')); // "host:port": the port is not compared
        }
        if (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        if (name == entry)
            return true;
        // A domain covers the names below it, never a name that only ends in the same letters.
        if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

// The outer optional says whether the environment decides, the inner one which proxy to use. A
// variable that is set but cannot be parsed still decides: the inner value is empty and forUrl()
// does not ask the desktop.
std::optional<std::optional<SystemProxySetting>> SystemProxy::fromEnvironment(const std::string& url,
                                                                              const Environment& env)
{
    const bool secure = lowered(url.substr(0, 8)) == "https://";
    const auto proxyUrl = secure ? firstSet(env, "https_proxy", "HTTPS_PROXY")
                                 : firstSet(env, "http_proxy", "HTTP_PROXY");
    if (!proxyUrl)
        return std::nullopt;
    // The typed empty value is needed: std::nullopt here would empty the outer optional and send
    // forUrl() on to the desktop's settings.
    if (const auto noProxy = firstSet(env, "no_proxy", "NO_PROXY"); noProxy && bypasses(*noProxy, hostOf(url)))
        return std::optional<SystemProxySetting>();
    return parseProxyUrl(*proxyUrl);
}

std::optional<SystemProxySetting> SystemProxy::forUrl(const std::string& url)
{
    if (auto decided = fromEnvironment(url, processEnv))
        return *decided;
    return DesktopProxy::forUrl(url);
}

std::optional<SystemProxySetting> SystemProxy::parseProxyUrl(const std::string& url)
{
    std::string_view rest(url);
    // Blanks around the value, or a line end left behind it, would otherwise end up in the host or
    // make the port invalid.
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\n' || rest.back() == '\r'))
        rest.remove_suffix(1);

    std::int32_t defaultPort = 1080;
    bool secure = false;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        secure = lowered(rest.substr(0, scheme)) == "https";
        if (secure)
            defaultPort = 443;
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));

    SystemProxySetting setting;
    // The password may itself hold '@' when not escaped; the host follows the last one.
    if (auto at = rest.rfind('@'); at != std::string_view::npos) {
        std::string_view credentials = rest.substr(0, at);
        rest.remove_prefix(at + 1);
        // The first colon separates, so "u:a:b" is user "u" with password "a:b". Decoding follows
        // the split, so an escaped %3A or %40 cannot act as a separator.
        auto colon = credentials.find(':');
        setting.user = percentDecode(credentials.substr(0, colon));
        if (colon != std::string_view::npos)
            setting.password = percentDecode(credentials.substr(colon + 1));
    }

    std::string_view host = rest;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(1, close - 1);
        // After the bracket only nothing or ":port" is accepted; "[::1]x" is refused.
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    setting.host = std::string(host);
    setting.port = defaultPort;
    setting.secure = secure;
    // An empty port, as in "host:", keeps the default.
    if (!port.empty()) {
        std::int32_t value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first character that is not part of the number, so the end check
        // refuses "80x". The range check refuses 0, negative numbers and 65536, while ec reports
        // values too large for the type.
        if (ec != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535)
            return std::nullopt;
        setting.port = value;
    }
    return setting;
}

// Looks at the variable alone: neither no_proxy nor the desktop's settings play a part here,
// unlike in forUrl().
std::optional<SystemProxySetting> SystemProxy::httpProxy(const Environment& env)
{
    auto url = firstSet(env, "http_proxy", "HTTP_PROXY");
    return url ? parseProxyUrl(*url) : std::nullopt;
}

std::optional<SystemProxySetting> SystemProxy::httpsProxy(const Environment& env)
{
    auto url = firstSet(env, "https_proxy", "HTTPS_PROXY");
    return url ? parseProxyUrl(*url) : std::nullopt;
}

std::optional<SystemProxySetting> SystemProxy::httpProxy() { return httpProxy(processEnv); }
std::optional<SystemProxySetting> SystemProxy::httpsProxy() { return httpsProxy(processEnv); }

} // namespace stowra
