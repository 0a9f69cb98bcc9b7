#include "platform/SystemProxy.h"

#include <charconv>
#include <cstdlib>

namespace stowra {

namespace {

std::optional<std::string> processEnv(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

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

} // namespace

std::optional<SystemProxySetting> SystemProxy::parseProxyUrl(const std::string& url)
{
    std::string_view rest(url);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\n' || rest.back() == '\r'))
        rest.remove_suffix(1);

    std::int32_t defaultPort = 1080;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        std::string_view name = rest.substr(0, scheme);
        if (name == "https" || name == "HTTPS")
            defaultPort = 443;
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));

    SystemProxySetting setting;
    // The password may itself hold '@' when not escaped; the host follows the last one.
    if (auto at = rest.rfind('@'); at != std::string_view::npos) {
        std::string_view credentials = rest.substr(0, at);
        rest.remove_prefix(at + 1);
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
    if (!port.empty()) {
        std::int32_t value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value <= 0 || value > 65535)
            return std::nullopt;
        setting.port = value;
    }
    return setting;
}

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
