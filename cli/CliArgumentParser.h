// Turns argv into CliOptions. Options may stand before or after the command; "--" ends them. Every
// failure is a usage error with a message that names the offending argument (exit status 64).
// A password is never taken from the arguments: it would show in the process list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace stowra {

struct CliParseResult {
    std::optional<CliOptions> options; // set on success
    std::string error;                 // usage error text otherwise
};

class CliArgumentParser {
public:
    static CliParseResult parse(const std::vector<std::string>& arguments);
    static CliParseResult parse(int argc, char** argv); // skips argv[0]

    // "host:port" with a port of 1..65535; "[v6]:port" for IPv6 literals.
    static std::optional<HostPort> parseHostPort(const std::string& text);
    // A positive decimal number that fits in 32 bits.
    static std::optional<int> parsePositive(const std::string& text);
};

} // namespace stowra
