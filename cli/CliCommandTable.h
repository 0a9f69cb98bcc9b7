// The commands of stowra-cli: name, argument counts, whether the run signs in first, the line of
// the usage text and the handler. The parser checks invocations against this table, the usage
// text is made from it and CliCommands::run dispatches through it: a new command is one entry.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace stowra {

class CliCommands;
struct CliReport;

// Runs one command of a run that has signed in (or, for the commands that do not sign in, has its
// configuration ready).
using CliCommandHandler = CliReport (*)(CliCommands&);

struct CliCommandSpec {
    std::string_view name;
    int minArguments;
    int maxArguments;          // -1: no upper bound
    bool signsIn;              // false for the commands that only touch the local configuration
    std::string_view synopsis; // arguments as the usage shows them
    std::string_view description;
    CliCommandHandler run; // none for help, which the application answers before any run
};

class CliCommandTable {
public:
    static std::span<const CliCommandSpec> all();
    static const CliCommandSpec* find(std::string_view name);
    // The whole usage text, options and commands.
    static std::string usage();
    // One command's usage line, description and own options; none for an unknown command.
    static std::optional<std::string> usageOf(std::string_view name);
};

} // namespace stowra
