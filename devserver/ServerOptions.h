// Command-line options of stowra-devserver. Value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stowra::devserver {

struct ServerOptions {
    std::string dataDir = "stowra-devserver-data";
    std::string host = "127.0.0.1";
    int port = 0;                        // 0 picks a free port
    std::optional<int> loginPort;        // a second port for the login server, when wanted
    std::string portFile;                // receives the port, the login port and the admin port once listening
    std::string adminHost = "127.0.0.1"; // the admin interface's own listener
    int adminPort = 0;
    std::string adminPortFile; // receives the admin port alone
    bool tls = false;
    std::string certFile, keyFile; // default: a self-signed pair generated in the data folder
    bool demo = false;
    std::string demoPassword = "stowra-demo"; // the demo users' password
    std::string xmlNamespace = "http://stowra.invalid/xml/2010-07-07";
    std::string appKey; // "" accepts any well-formed application key
    int threads = 64;
    std::int64_t maxRequestBytes = 64LL << 20;
    int passwordIterations = 600000; // PBKDF2-HMAC-SHA256 rounds of new password hashes
    std::int64_t sessionIdleSeconds = 12 * 3600;
    std::int64_t sessionMaxSeconds = 7 * 86400;
    std::string crashPoint; // tests only: hold an upload's last piece here (see README)

    // Parses argv; false with a message (or the usage text for --help) in error.
    static bool parse(int argc, char** argv, ServerOptions& out, std::string& error);
    static std::string usage();
    static std::string version(); // "stowra-devserver <version>"
};

} // namespace stowra::devserver
