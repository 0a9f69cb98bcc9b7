#include "windows/GuiLaunchOptions.h"

#include <charconv>

#include "app/ConfigInfo.h"

namespace stowra {
namespace {

// "host:port", "[v6]:port"; the port 1 to 65535.
std::optional<GuiLaunchOptions::Endpoint> endpoint(const std::string& text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::int64_t port = 0;
    const char* begin = text.data() + colon + 1;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, port);
    if (ec != std::errc() || ptr != end || port < 1 || port > 65535)
        return std::nullopt;
    return GuiLaunchOptions::Endpoint{host, port};
}

} // namespace

std::optional<GuiLaunchOptions> GuiLaunchOptions::parse(const std::vector<std::string>& arguments, std::string& error)
{
    GuiLaunchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return false;
            }
            into = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "--server" || argument == "--login-server") {
            if (!value(text))
                return std::nullopt;
            auto parsed = endpoint(text);
            if (!parsed) {
                error = argument + " takes HOST:PORT, not \"" + text + "\"";
                return std::nullopt;
            }
            (argument == "--server" ? options.server : options.loginServer) = parsed;
        } else if (argument == "--http") {
            options.useHttps = false;
        } else if (argument == "--https") {
            options.useHttps = true;
        } else if (argument == "--company" || argument == "--user" || argument == "--screenshot") {
            if (!value(text))
                return std::nullopt;
            (argument == "--company" ? options.company : argument == "--user" ? options.user : options.screenshotFolder) =
                text;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        }
    }
    return options;
}

std::string GuiLaunchOptions::usage()
{
    return "usage: stowra [--server HOST:PORT] [--login-server HOST:PORT] [--http|--https]\n"
           "              [--company CODE] [--user NAME] [--screenshot FOLDER]\n"
           "  --server          storage server, stored in the configuration (also the login server\n"
           "                    unless --login-server is given)\n"
           "  --http, --https   scheme of both servers\n"
           "  --company, --user put into the login window\n"
           "  --screenshot      writes login.png (and, with STOWRA_PASSWORD set, signs in and writes\n"
           "                    files.png), then quits\n";
}

bool GuiLaunchOptions::apply(ConfigInfo& config) const
{
    auto lock = config.lock();
    bool changed = false;
    if (server) {
        config.serverIP = server->host;
        config.serverPort = server->port;
        changed = true;
    }
    if (const std::optional<Endpoint>& login = loginServer ? loginServer : server) {
        config.loginServerIP = login->host;
        config.loginServerPort = login->port;
        changed = true;
    }
    if (useHttps) {
        config.useHttps = *useHttps;
        changed = true;
    }
    return changed;
}

} // namespace stowra
