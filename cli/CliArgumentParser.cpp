/*
 * Turns the argument list into options and a command, or into one error text. parse() walks the
 * arguments once, looks each option up in a static table and lets the entry's function check the
 * value and write it to the options. Options tied to certain commands are set aside during the
 * walk, because the command may come after them, and are applied once it is known. The first
 * problem found ends the parse, so a result with options has passed every check here.
 */
#include "cli/CliArgumentParser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <functional>
#include <string_view>

#include "cli/CliCommandTable.h"
#include "operations/NetPrintRules.h"

namespace stowra {

namespace {

// Applies the option's value; returns an error text or nothing.
using Apply = std::function<std::optional<std::string>(CliOptions&, const std::string& value)>;

// One accepted spelling with its dashes; a second spelling needs its own entry, as "--help" and
// "-h" have. takesValue decides whether parse() consumes the following argument, so a wrong flag
// would shift the meaning of the rest of the line.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
    std::string_view onlyFor; // commands that own the option, separated by spaces; empty for a global option
    Apply apply;
};

// The field is written only after the value has parsed. A repeated option therefore overwrites the
// earlier value: the last one counts.
std::optional<std::string> setHostPort(std::optional<HostPort>& field, const std::string& option,
                                       const std::string& value)
{
    auto parsed = CliArgumentParser::parseHostPort(value);
    if (!parsed)
        return option + " wants HOST:PORT with a port from 1 to 65535, not \"" + value + "\"";
    field = *parsed;
    return std::nullopt;
}

std::optional<std::string> setPositive(std::optional<int>& field, const std::string& option, const std::string& value)
{
    auto parsed = CliArgumentParser::parsePositive(value);
    if (!parsed)
        return option + " wants a positive number, not \"" + value + "\"";
    field = *parsed;
    return std::nullopt;
}

// Refuses the empty text that "--name=" or an unset shell variable in quotes would give.
std::optional<std::string> setText(std::optional<std::string>& field, const std::string& option,
                                   const std::string& value)
{
    if (value.empty())
        return option + " wants a value that is not empty";
    field = value;
    return std::nullopt;
}

// Built on the first call and not changed afterwards. findOption() returns pointers into it and
// parse() keeps them, so entries must not be added or moved at run time.
const std::vector<OptionSpec>& optionTable()
{
    static const std::vector<OptionSpec> table = {
        {"--home", true, "", [](CliOptions& o, const std::string& v) { return setText(o.home, "--home", v); }},
        {"--server", true, "",
         [](CliOptions& o, const std::string& v) { return setHostPort(o.server, "--server", v); }},
        {"--login-server", true, "",
         [](CliOptions& o, const std::string& v) { return setHostPort(o.loginServer, "--login-server", v); }},
        {"--http", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             // Only the opposite choice clashes: "--http --http" passes, "--https --http" does
             // not. An unset choice equals neither true nor false, so the first flag is accepted.
             if (o.useHttps == true)
                 return "--http and --https exclude each other";
             o.useHttps = false;
             return std::nullopt;
         }},
        {"--https", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             if (o.useHttps == false)
                 return "--http and --https exclude each other";
             o.useHttps = true;
             return std::nullopt;
         }},
        {"--insecure", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             o.insecure = true;
             return std::nullopt;
         }},
        {"--password-stdin", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             o.passwordFromStandardInput = true;
             return std::nullopt;
         }},
        {"--ca-file", true, "",
         [](CliOptions& o, const std::string& v) -> std::optional<std::string> {
             // The empty check comes first, because an empty text names no file to make absolute.
             if (auto problem = setText(o.caFile, "--ca-file", v))
                 return problem;
             // Stored by config, so it must not depend on the folder the command ran in.
             std::error_code ec;
             // Works on the text alone, so the file need not exist: "../ca.pem" given in /home/a/b
             // becomes /home/a/ca.pem. If the current folder cannot be determined, ec is set and
             // the path stays as typed.
             const auto absolute = std::filesystem::absolute(v, ec);
             if (!ec)
                 o.caFile = absolute.lexically_normal().string();
             return std::nullopt;
         }},
        {"--proxy", true, "", [](CliOptions& o, const std::string& v) { return setHostPort(o.proxy, "--proxy", v); }},
        {"--proxy-user", true, "",
         [](CliOptions& o, const std::string& v) { return setText(o.proxyUser, "--proxy-user", v); }},
        {"--company", true, "", [](CliOptions& o, const std::string& v) { return setText(o.company, "--company", v); }},
        {"--user", true, "", [](CliOptions& o, const std::string& v) { return setText(o.user, "--user", v); }},
        {"--device-id", true, "",
         [](CliOptions& o, const std::string& v) { return setText(o.deviceId, "--device-id", v); }},
        {"--json", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             o.json = true;
             return std::nullopt;
         }},
        {"--transfers", true, "",
         [](CliOptions& o, const std::string& v) { return setPositive(o.transfers, "--transfers", v); }},
        {"--yes", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             // Same pattern as "--http": repeating the flag is harmless, the opposite one is an
             // error whichever comes first.
             if (o.answer == false)
                 return "--yes and --no exclude each other";
             o.answer = true;
             return std::nullopt;
         }},
        {"--no", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             if (o.answer == true)
                 return "--yes and --no exclude each other";
             o.answer = false;
             return std::nullopt;
         }},
        {"--help", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             o.help = true;
             return std::nullopt;
         }},
        {"-h", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             o.help = true;
             return std::nullopt;
         }},
        {"-q", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             // Tested here and again under "-v", since either flag may come first and each entry
             // sees only what was set before it.
             if (o.verbose)
                 return "-q and -v exclude each other";
             o.quiet = true;
             return std::nullopt;
         }},
        {"-v", false, "",
         [](CliOptions& o, const std::string&) -> std::optional<std::string> {
             if (o.quiet)
                 return "-q and -v exclude each other";
             o.verbose = true;
             return std::nullopt;
         }},
        {"--version", false, "",
         [](CliOptions& o, const std::string&) -> std::
                                                   optional<std::string> {
                                                       o.version = true;
                                                       return std::nullopt;
                                                   }},
        {"-V", false, "",
         [](CliOptions& o, const std::string&) -> std::
                                                   optional<std::string> {
                                                       o.version = true;
                                                       return std::nullopt;
                                                   }},
        {"--author", false, "search",
         [](CliOptions& o, const std::string&) -> std::
                                                   optional<std::string> {
                                                       o.byAuthor = true;
                                                       return std::nullopt;
                                                   }},
        {"--keep-both", false, "put",
         [](CliOptions& o, const std::string&) -> std::
                                                   optional<std::string> {
                                                       o.keepBoth = true;
                                                       return std::nullopt;
                                                   }},
        {"--days", true, "share print",
         [](CliOptions& o, const std::string& v) { return setPositive(o.days, "--days", v); }},
        {"--pin", true, "print",
         [](CliOptions& o, const std::string& v) -> std::
                                                     optional<std::string> {
                                                         if (!NetPrintRules::isValidPin(v))
                                                             return "--pin wants four digits (0000 to 9999)";
                                                         // Passed on as text and not as a number, so that the
                                                         // leading zeros of a PIN such as 0042 are kept.
                                                         o.pin = v;
                                                         return std::nullopt;
                                                     }},
        {"--count", true, "share",
         [](CliOptions& o, const std::string& v) { return setPositive(o.count, "--count", v); }},
        {"-p", false, "mkdir",
         [](CliOptions& o, const std::string&) -> std::
                                                   optional<std::string> {
                                                       o.parents = true;
                                                       return std::nullopt;
                                                   }},
        {"--parents", false, "mkdir",
         [](CliOptions& o, const std::string&) -> std::
                                                   optional<std::string> {
                                                       o.parents = true;
                                                       return std::nullopt;
                                                   }},
        {"--name", true, "put", [](CliOptions& o, const std::string& v) { return setText(o.name, "--name", v); }},
        {"--new", false, "device-id",
         [](CliOptions& o, const std::string&) -> std::
                                                   optional<std::string> {
                                                       o.newDeviceId = true;
                                                       return std::nullopt;
                                                   }},
    };
    return table;
}

// Walks the owner list word by word and compares whole words. For "share print" and the command
// print, the space is at 5, "share" does not match, the rest is "print", and that matches; "prin"
// would not.
bool ownedBy(const OptionSpec& spec, std::string_view command)
{
    std::string_view owners = spec.onlyFor;
    while (!owners.empty()) {
        const std::size_t space = owners.find(' ');
        if (owners.substr(0, space) == command)
            return true;
        // The last word has no space after it; the empty view then ends the loop.
        owners = space == std::string_view::npos ? std::string_view() : owners.substr(space + 1);
    }
    return false;
}

// Matches the full name only: there are no abbreviations, and short flags cannot be joined, so
// "-qp" is unknown. Returns null when nothing matches.
const OptionSpec* findOption(std::string_view name)
{
    for (const auto& spec : optionTable())
        if (spec.name == name)
            return &spec;
    return nullptr;
}

CliParseResult failure(std::string text) { return CliParseResult{std::nullopt, std::move(text)}; }

} // namespace

// Accepts "host:port" and "[IPv6]:port"; the brackets are taken off the returned host. Nothing is
// looked up, so the host is checked only for being present and, without brackets, for having no
// colon.
std::optional<HostPort> CliArgumentParser::parseHostPort(const std::string& text)
{
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        // The bracket must be followed at once by a colon; "[::1]" alone has no port and is
        // refused.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        // For "[::1]:8080" close is 4, so the host is the 3 characters from 1, "::1", and the port
        // starts at 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // Splitting at the last colon leaves extra ones in the host: "::1:80" gives the host
        // "::1", which the check below refuses instead of guessing where the address ends.
        auto colon = text.rfind(':');
        if (colon == std::string::npos)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string::npos)
            return std::nullopt; // an IPv6 literal needs its brackets
    }
    // Catches ":80", "[]:80" and "host:".
    if (host.empty() || port.empty())
        return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is no digit and still reports success, so the
    // end must be compared too: "80x" fails there, "99999999999" fails by overflow, and "0" and
    // "-1" fail the range.
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
        return std::nullopt;
    return HostPort{host, value};
}

// Takes whole numbers from 1 up to the largest int. Leading spaces and a plus sign are refused,
// because from_chars does not skip them.
std::optional<int> CliArgumentParser::parsePositive(const std::string& text)
{
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

// Drops the program name and hands over to the overload that does the work.
CliParseResult CliArgumentParser::parse(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return parse(arguments);
}

CliParseResult CliArgumentParser::parse(const std::vector<std::string>& arguments)
{
    CliOptions options;
    // Entry and value of the options that wait for the command, kept in the order given so that a
    // repeated one still ends with its last value.
    std::vector<std::pair<const OptionSpec*, std::string>> commandOptions;
    bool optionsEnded = false;
    std::vector<std::string> words;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument count as words, not options. Options may stand between
        // words, so "put a --name b" leaves "put" and "a" here.
        if (optionsEnded || argument.size() < 2 || argument.rfind("-", 0) != 0) {
            words.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Only "--" options take a value after "="; "-p=1" keeps its full text and ends as an
        // unknown option. The split is at the first "=", so "--name=a=b" gives the value "a=b".
        if (auto equals = argument.find('='); equals != std::string::npos && argument.rfind("--", 0) == 0) {
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        // Tested on the split name, so "--password=x" is caught as well, and the message repeats
        // the name but not the value.
        if (name == "--password" || name == "--proxy-password")
            return failure(name +
                           " is not taken on the command line (it would show in the process list); "
                           "use " +
                           (name == "--password" ? "--password-stdin, STOWRA_PASSWORD_FILE, STOWRA_PASSWORD"
                                                 : "STOWRA_PROXY_PASSWORD") +
                           " or the terminal prompt");
        const OptionSpec* spec = findOption(name);
        if (!spec)
            return failure("unknown option " + name);
        std::string value;
        if (spec->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else {
                if (i + 1 >= arguments.size())
                    return failure(name + " wants a value");
                // The next argument is taken whatever it looks like: "--name -x" gives the name
                // "-x". Advancing i keeps it from being read again as an option or a word.
                value = arguments[++i];
            }
        } else if (inlineValue) {
            return failure(name + " takes no value");
        }
        if (!spec->onlyFor.empty()) {
            commandOptions.emplace_back(spec, value); // checked once the command is known
            continue;
        }
        // Global options take effect during the walk, so a bad value is reported before a missing
        // or unknown command.
        if (auto error = spec->apply(options, value))
            return failure(*error);
    }

    // Help and version need no command, and the options set aside are not applied: "--help --pin
    // abc" shows the help. An unknown option still fails, since the walk has to finish first.
    if (options.help || options.version)
        return CliParseResult{options, {}};
    if (words.empty())
        return failure("no command given");
    options.command = words.front();
    options.arguments.assign(words.begin() + 1, words.end());

    const CliCommandSpec* command = CliCommandTable::find(options.command);
    if (!command)
        return failure("unknown command \"" + options.command + "\"");
    for (const auto& [spec, value] : commandOptions) {
        if (!ownedBy(*spec, command->name)) {
            std::string owners(spec->onlyFor);
            // Turns "share print" into "share or print". Each replacement is 4 characters long and
            // begins with a space, so at moves past all of it; otherwise find() would hit the
            // inserted space again and the loop would not end.
            for (std::size_t at = 0; (at = owners.find(' ', at)) != std::string::npos; at += 4)
                owners.replace(at, 1, " or ");
            return failure(std::string(spec->name) + " belongs to the " + owners + " command");
        }
        // Values are checked only after ownership, so a misplaced option is reported as such even
        // when its value is bad too.
        if (auto error = spec->apply(options, value))
            return failure(*error);
    }
    const int count = static_cast<int>(options.arguments.size());
    // A negative maxArguments means there is no upper limit.
    if (count < command->minArguments || (command->maxArguments >= 0 && count > command->maxArguments)) {
        std::string synopsis = std::string(command->name);
        if (!command->synopsis.empty())
            synopsis += " " + std::string(command->synopsis);
        return failure("wrong number of arguments; usage: stowra-cli [options] " + synopsis);
    }
    // An empty argument, as from an unset shell variable in quotes, passes the count above, so it
    // needs a check of its own.
    for (const auto& word : options.arguments)
        if (word.empty())
            return failure("an argument of " + options.command + " is empty");
    // Checked here so that a wrong topic gives a usage error and CliApplication::run() can print
    // the help text directly.
    if (command->name == "help" && !options.arguments.empty() && !CliCommandTable::find(options.arguments[0]))
        return failure("unknown command \"" + options.arguments[0] + "\"");
    return CliParseResult{options, {}};
}

} // namespace stowra
