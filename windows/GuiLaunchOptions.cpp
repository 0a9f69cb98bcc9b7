/*
 * Turns the argument vector into a GuiLaunchOptions value and later writes its connection settings
 * into the configuration. parse() walks the arguments once from left to right: its own options are
 * matched first, with endpoint() checking the addresses, and whatever is left goes to
 * qtOptionLength(), which tells how many arguments to skip for Qt. The first mistake ends the walk
 * with an error text and no options. apply() writes only what was given, so other settings keep
 * their configured values.
 */
#include "windows/GuiLaunchOptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "app/ConfigInfo.h"

namespace stowra {
namespace {

// "host:port", "[v6]:port"; the port 1 to 65535.
std::optional<GuiLaunchOptions::Endpoint> endpoint(const std::string& text)
{
    // The last colon separates the port, so the colons of an IPv6 host stay with the host:
    // "[::1]:8080" splits into "[::1]" and "8080", and the brackets then come off to leave "::1".
    const std::size_t colon = text.rfind(':');
    // An empty host (":80") or an empty port ("host:") is refused here.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::int64_t port = 0;
    const char* begin = text.data() + colon + 1;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, port);
    // from_chars stops at the first character that is not part of the number, so "80x" leaves ptr
    // short of end and is refused. With 64 bits, 70000 is read in full and fails the range test; a
    // number too long even for that sets ec.
    if (ec != std::errc() || ptr != end || port < 1 || port > 65535)
        return std::nullopt;
    return GuiLaunchOptions::Endpoint{host, port};
}

// Qt's command-line options, without their leading dash; Qt takes them with one dash or two.
constexpr std::array<std::string_view, 13> kQtOptionsWithValue{
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "name",          "style",
    "stylesheet"};
constexpr std::array<std::string_view, 8> kQtFlags{"reverse", "widgetcount",   "nograb",  "dograb",
                                                   "sync",    "qmljsdebugger", "dialogs", "fontengine"};

// How many arguments a Qt option at arguments[i] takes up (1 or 2); 0 when it is not Qt's.
std::size_t qtOptionLength(const std::vector<std::string>& arguments, std::size_t i)
{
    std::string_view argument = arguments[i];
    if (argument.size() < 2 || argument[0] != '-')
        return 0;
    // "--style=Fusion" becomes "style=Fusion": the name is "style", the value is inline and the
    // option takes one argument, where "-style Fusion" takes two.
    argument.remove_prefix(argument.rfind("--", 0) == 0 ? 2 : 1);
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const bool inlineValue = equals != std::string_view::npos;
    // An option that lacks its value at the end of the line counts as one argument, so the
    // caller's index stays within the vector.
    if (std::find(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(), name) != kQtOptionsWithValue.end())
        return inlineValue || i + 1 >= arguments.size() ? 1 : 2;
    // -qmljsdebugger=port, -dialogs=none, -fontengine=freetype carry their value after "=".
    if (std::find(kQtFlags.begin(), kQtFlags.end(), name) != kQtFlags.end())
        return 1;
    return 0;
}

} // namespace

std::optional<GuiLaunchOptions> GuiLaunchOptions::parse(const std::vector<std::string>& arguments, std::string& error)
{
    GuiLaunchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument as it stands, even one with a leading dash, and moves i onto it
        // so that the loop does not read it again as an option.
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
            (argument == "--company" ? options.company
             : argument == "--user"  ? options.user
                                     : options.screenshotFolder) = text;
        } else if (argument == "--help" || argument == "-h") {
            // The walk goes on after this flag, so a mistake further along still makes parse()
            // fail.
            options.help = true;
        } else if (argument == "--version" || argument == "-V") {
            options.version = true;
        } else if (const std::size_t length = qtOptionLength(arguments, i)) {
            // The loop's own ++i covers one argument, so only a separate value (length 2) needs an
            // extra step.
            i += length - 1;
        } else {
            error = argument.rfind("-", 0) == 0 ? "unknown option " + argument
                                                : "unexpected argument \"" + argument + "\"";
            return std::nullopt;
        }
    }
    return options;
}

std::string GuiLaunchOptions::usage()
{
    return "usage: stowra [--server HOST:PORT] [--login-server HOST:PORT] [--http|--https]\n"
           "              [--company CODE] [--user NAME] [--screenshot FOLDER]\n"
           "       stowra --version | --help\n"
           "  --server          storage server, stored in the configuration (also the login server\n"
           "                    unless --login-server is given)\n"
           "  --http, --https   scheme of both servers\n"
           "  --company CODE    put into the login window\n"
           "  --user NAME       put into the login window\n"
           "  --screenshot      writes login.png (and, with STOWRA_PASSWORD set, a refused sign-in,\n"
           "                    then signs in and writes the other windows), then quits\n"
           "  --version, -V     show the version\n"
           "  --help, -h        show this text\n"
           "Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n";
}

std::string GuiLaunchOptions::versionText() { return "stowra " STOWRA_VERSION "\n"; }

bool GuiLaunchOptions::apply(ConfigInfo& config) const
{
    auto lock = config.lock();
    // Set whenever an option was given; the old value is not compared.
    bool changed = false;
    if (server) {
        config.serverIP = server->host;
        config.serverPort = server->port;
        changed = true;
    }
    // With --server alone both pairs get the same endpoint; with --login-server alone the storage
    // server stays as configured.
    if (const std::optional<Endpoint>& login = loginServer ? loginServer : server) {
        config.loginServerIP = login->host;
        config.loginServerPort = login->port;
        changed = true;
    }
    // Tests whether a scheme was given, not which one: --http holds false and must still be
    // stored.
    if (useHttps) {
        config.useHttps = *useHttps;
        changed = true;
    }
    return changed;
}

} // namespace stowra
