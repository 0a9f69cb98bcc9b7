/*
 * Turns argv into a ServerOptions, option by option, and holds the help and version texts. parse
 * writes into out as it goes, so after a failure out may already carry the values of earlier
 * options. --help and --version stop parsing the same way a mistake does: the result is false and
 * the text to print is in error. A repeated option overwrites its earlier value, and checks that
 * span two options wait until the loop is done.
 */
#include "devserver/ServerOptions.h"

#include "devserver/Text.h"

namespace stowra::devserver {

namespace {

// "HOST:PORT" or "[V6]:PORT"; port 0 picks a free one.
bool parseHostPort(const std::string& text, std::string& host, int& port)
{
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080".
    auto colon = text.rfind(':');
    auto number = colon == std::string::npos ? std::nullopt : Text::parseInt(text.substr(colon + 1));
    // Checked before anything is assigned, so a refused text leaves host and port as they were.
    if (!number || *number < 0 || *number > 65535)
        return false;
    host = text.substr(0, colon);
    // The brackets only delimit the address, so "[::1]" becomes "::1"; a bare "[]" is left as it
    // is.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    port = static_cast<int>(*number);
    return true;
}

} // namespace

std::string ServerOptions::usage()
{
    return "usage: stowra-devserver [--data DIR] [--listen HOST:PORT] [--login-port PORT] [--port-file FILE]\n"
           "                        [--admin-listen HOST:PORT] [--admin-port-file FILE]\n"
           "                        [--tls [--cert FILE --key FILE]] [--demo [--demo-password P]]\n"
           "                        [--xml-namespace URI]\n"
           "                        [--app-key KEY] [--threads N] [--max-request BYTES]\n"
           "                        [--pbkdf2-iterations N] [--session-idle SECONDS] [--session-max SECONDS]\n"
           "       stowra-devserver --version | --help\n";
}

std::string ServerOptions::version() { return std::string("stowra-devserver ") + STOWRA_DEVSERVER_VERSION + "\n"; }

bool ServerOptions::parse(int argc, char** argv, ServerOptions& out, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the value and moves the loop's own index past it, so that the
        // value is not read as an option in the next turn. It is taken whatever it looks like:
        // "--data --tls" sets the folder to "--tls".
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = a + " needs a value\n" + usage();
                return false;
            }
            into = argv[++i];
            return true;
        };
        // Holds the raw text of options that are checked or converted before they reach out.
        std::string v;
        if (a == "--help" || a == "-h") {
            error = usage();
            return false;
        } else if (a == "--version") {
            error = version();
            return false;
        } else if (a == "--data") {
            if (!value(out.dataDir))
                return false;
        } else if (a == "--listen") {
            if (!value(v))
                return false;
            if (!parseHostPort(v, out.host, out.port)) {
                error = "--listen takes HOST:PORT\n";
                return false;
            }
        } else if (a == "--admin-listen") {
            if (!value(v))
                return false;
            if (!parseHostPort(v, out.adminHost, out.adminPort)) {
                error = "--admin-listen takes HOST:PORT\n";
                return false;
            }
        } else if (a == "--admin-port-file") {
            if (!value(out.adminPortFile))
                return false;
        } else if (a == "--login-port") {
            if (!value(v))
                return false;
            // 0 is accepted and differs from leaving the option out, which keeps loginPort empty.
            auto port = Text::parseInt(v);
            if (!port || *port < 0 || *port > 65535) {
                error = "--login-port takes a port number\n";
                return false;
            }
            out.loginPort = static_cast<int>(*port);
        } else if (a == "--port-file") {
            if (!value(out.portFile))
                return false;
        } else if (a == "--tls") {
            out.tls = true;
        } else if (a == "--cert") {
            if (!value(out.certFile))
                return false;
        } else if (a == "--key") {
            if (!value(out.keyFile))
                return false;
        } else if (a == "--demo") {
            out.demo = true;
        } else if (a == "--demo-password") {
            if (!value(out.demoPassword))
                return false;
        } else if (a == "--xml-namespace") {
            if (!value(out.xmlNamespace))
                return false;
        } else if (a == "--app-key") {
            if (!value(out.appKey))
                return false;
        } else if (a == "--threads") {
            if (!value(v))
                return false;
            auto n = Text::parseInt(v);
            // The range is tested on the 64-bit number, before the cast to int: 4294967298 is
            // refused here, where a cast alone would typically turn it into 2.
            if (!n || *n < 2 || *n > 1024) {
                error = "--threads takes 2 to 1024\n";
                return false;
            }
            out.threads = static_cast<int>(*n);
        } else if (a == "--max-request") {
            if (!value(v))
                return false;
            auto n = Text::parseInt(v);
            // Only a lower bound is needed, as the field is 64 bits wide and nothing is narrowed.
            if (!n || *n < 1024) {
                error = "--max-request takes a byte count of at least 1024\n";
                return false;
            }
            out.maxRequestBytes = *n;
        } else if (a == "--pbkdf2-iterations") {
            if (!value(v))
                return false;
            auto n = Text::parseInt(v);
            // The upper bound fits an int, so the cast below keeps the value.
            if (!n || *n < 1 || *n > 100000000) {
                error = "--pbkdf2-iterations takes 1 to 100000000\n";
                return false;
            }
            out.passwordIterations = static_cast<int>(*n);
        } else if (a == "--session-idle" || a == "--session-max") {
            if (!value(v))
                return false;
            // Both session options share this check; the name in a then picks the field and
            // appears in the message.
            auto n = Text::parseInt(v);
            if (!n || *n < 1) {
                error = a + " takes a number of seconds\n";
                return false;
            }
            (a == "--session-idle" ? out.sessionIdleSeconds : out.sessionMaxSeconds) = *n;
        } else if (a == "--crash-point") {
            // Any name is taken unchecked, and usage() does not list the option.
            if (!value(out.crashPoint))
                return false;
        } else {
            error = "unknown option " + a + "\n" + usage();
            return false;
        }
    }
    // Compared after the loop so that the two may come in either order. The sides differ exactly
    // when one of them is empty; both empty is accepted.
    if (out.certFile.empty() != out.keyFile.empty()) {
        error = "--cert and --key go together\n";
        return false;
    }
    return true;
}

} // namespace stowra::devserver
