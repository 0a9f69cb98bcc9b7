/*
 * Holds the fixed list of commands and makes both usage texts from it. Dispatch, the whole usage
 * and the usage of one command read the same kCommands array, so a command's name, synopsis and
 * handler cannot drift apart between them. find() is the single lookup: a caller gets a pointer
 * into the array or nullptr, and usageOf() builds on it. The global options, the environment
 * variables and the exit statuses are literal text in usage(), and the options of single commands
 * sit in kCommandOptions, so both need changing by hand when an option changes.
 */
#include "cli/CliCommandTable.h"

#include <array>

#include "cli/CliCommands.h"

namespace stowra {

namespace {

// The entries are positional: name, least and greatest argument count, signs in, synopsis,
// description, handler. Raise the array size with each new entry; a size larger than the list
// would leave entries with an empty name, which find("") would then match. The order here is the
// order of the usage text. The lambdas capture nothing, which is what lets them convert to the
// plain function pointer, and a fixed argument such as true or false lets two commands share one
// method, as mv and cp do.
constexpr std::array<CliCommandSpec, 22> kCommands{{
    {"login", 0, 0, true, "", "sign in; print the user's name, storage used and quota",
     [](CliCommands& c) { return c.login(); }},
    {"ls", 0, 1, true, "[FOLDER]", "list a folder (default /FOLDER): kind, size, modified, owner, lock, name",
     [](CliCommands& c) { return c.ls(); }},
    {"get", 1, 2, true, "REMOTE [LOCAL|-]",
     "download a file or a folder tree; LOCAL defaults to the current folder, - is standard output",
     [](CliCommands& c) { return c.get(); }},
    {"cat", 1, 1, true, "REMOTE", "write a file's content to standard output", [](CliCommands& c) { return c.get(); }},
    {"put", 2, -1, true, "LOCAL...|- FOLDER [--keep-both] [--name NAME]",
     "upload files and folder trees into FOLDER; - uploads standard input as the file NAME",
     [](CliCommands& c) { return c.put(); }},
    {"mkdir", 1, 1, true, "[-p] FOLDER/NAME", "make a folder; -p makes missing parents too",
     [](CliCommands& c) { return c.mkdir(); }},
    {"rm", 1, 1, true, "REMOTE", "delete a file, or a folder tree after asking (--yes without a terminal)",
     [](CliCommands& c) { return c.rm(); }},
    {"mv", 2, 2, true, "REMOTE FOLDER", "move into FOLDER (asks before replacing an item)",
     [](CliCommands& c) { return c.moveOrCopy(true); }},
    {"cp", 2, 2, true, "REMOTE FOLDER", "copy into FOLDER (asks before replacing an item)",
     [](CliCommands& c) { return c.moveOrCopy(false); }},
    {"rename", 2, 2, true, "REMOTE NEWNAME", "rename; a file keeps its extension",
     [](CliCommands& c) { return c.rename(); }},
    {"search", 2, 2, true, "FOLDER TEXT [--author]", "search below FOLDER by file name, or by author",
     [](CliCommands& c) { return c.search(); }},
    {"lock", 1, 1, true, "REMOTE", "lock a file against editing by others",
     [](CliCommands& c) { return c.lock(true); }},
    {"unlock", 1, 1, true, "REMOTE", "unlock a file", [](CliCommands& c) { return c.lock(false); }},
    {"share", 1, 1, true, "REMOTE [--days N] [--count N]",
     "publish a web link; print the link, its password and the end of validity",
     [](CliCommands& c) { return c.share(); }},
    {"print", 1, 1, true, "REMOTE [--pin N] [--days N]",
     "register a file for printing (a four-digit PIN, kept 1 to 7 days, default 7); print its print number",
     [](CliCommands& c) { return c.print(); }},
    {"print-list", 0, 0, true, "", "list the print registrations: key, print number, end of keep period, file",
     [](CliCommands& c) { return c.printList(); }},
    {"print-info", 1, 1, true, "KEY", "show one print registration", [](CliCommands& c) { return c.printInfo(); }},
    {"print-rm", 1, 1, true, "KEY", "delete a print registration", [](CliCommands& c) { return c.printRemove(); }},
    {"passwd", 0, 0, true, "", "change the password (current and new are asked without echo)",
     [](CliCommands& c) { return c.passwd(); }},
    {"device-id", 0, 0, false, "[--new]", "show the stored device identifier, or make and store a new one",
     [](CliCommands& c) { return c.deviceId(); }},
    {"config", 0, 0, false, "", "store the given connection and sign-in options; print the configuration",
     [](CliCommands& c) { return c.config(); }},
    {"help", 0, 1, false, "[COMMAND]", "show the usage, or one command's usage and options", nullptr},
}};

// Ties option lines to a command by name only. A name that matches no entry of kCommands is not
// noticed by the compiler; its text would simply not be shown.
struct CommandOptions {
    std::string_view command;
    std::string_view text; // option lines as the usage shows them
};

// The options that only some commands take; the global ones are in the whole usage.
constexpr std::array<CommandOptions, 8> kCommandOptions{{
    {"get", "  -                       write the file to standard output instead of a local file\n"},
    {"put", "  --keep-both             give a new copy a free name where the name exists already\n"
            "  - --name NAME           upload standard input as the file NAME\n"},
    {"mkdir", "  -p, --parents           make the missing parent folders; an existing folder is no failure\n"},
    {"rm", "  --yes                   delete a folder tree without asking (needed without a terminal)\n"},
    {"search", "  --author                search by author instead of by file name\n"},
    {"share", "  --days N                days the link is valid (default: the server's)\n"
              "  --count N               downloads allowed (default: the server's)\n"},
    {"print", "  --pin N                 four-digit PIN asked at the printer\n"
              "  --days N                days the registration is kept, 1 to 7 (default 7)\n"},
    {"device-id", "  --new                   make and store a new device identifier\n"},
}};

// Gives the part of a usage line that both usage texts share, for example "ls [FOLDER]".
std::string headOf(const CliCommandSpec& spec)
{
    std::string head = std::string(spec.name);
    // Without this test a command that takes no arguments, such as login, would end in a stray
    // space.
    if (!spec.synopsis.empty())
        head += " " + std::string(spec.synopsis);
    return head;
}

} // namespace

// The span refers to the constant array itself, so it stays valid for the whole run, as do the
// pointers that find() returns.
std::span<const CliCommandSpec> CliCommandTable::all() { return kCommands; }

// Compares the whole name exactly, case included, so "LS" or a shortened name finds nothing.
// Callers have to test for nullptr before they use the entry.
const CliCommandSpec* CliCommandTable::find(std::string_view name)
{
    for (const auto& spec : kCommands)
        if (spec.name == name)
            return &spec;
    return nullptr;
}

std::string CliCommandTable::usage()
{
    // Descriptions start in column 26 here, and a name too long for that, such as --login-server,
    // puts its description on the next line.
    std::string text =
        "usage: stowra-cli [options] COMMAND [ARGS]\n"
        "options:\n"
        "  --home DIR              application folder (default: the per-user one; STOWRA_HOME also sets it)\n"
        "  --server HOST:PORT      storage server for this run (default: the configuration)\n"
        "  --login-server HOST:PORT\n"
        "                          login server for this run (default: the configuration)\n"
        "  --http | --https        scheme of both servers for this run\n"
        "  --insecure              do not validate TLS certificates for this run (never stored)\n"
        "  --ca-file FILE          trust the certificates in FILE (PEM), e.g. the company's own\n"
        "  --proxy HOST:PORT       proxy for this run; its user with --proxy-user, its password from\n"
        "                          STOWRA_PROXY_PASSWORD\n"
        "  --proxy-user NAME\n"
        "  --company CODE          company code (default: the configuration)\n"
        "  --user NAME             user name (default: the configuration); the password comes from\n"
        "                          --password-stdin, STOWRA_PASSWORD_FILE (a file only its owner may read)\n"
        "                          or STOWRA_PASSWORD, else it is asked on the terminal without echo\n"
        "  --password-stdin        read the password from the first line of standard input\n"
        "  --device-id ID          device identifier for this run\n"
        "  --json                  machine-readable output (one JSON document on standard output,\n"
        "                          \"version\": 1; see the manual page)\n"
        "  --transfers N           run up to N file transfers of a set at once (default 1)\n"
        "  --yes | --no            answer every question of the run\n"
        "  -q                      quiet: only results and errors (no progress, no confirmations)\n"
        "  -v                      verbose: the log lines of the layers too (as STOWRA_LOG does)\n"
        "  -h, --help              show this text (help COMMAND: one command's usage)\n"
        "  --version, -V           show the version\n"
        "commands:\n";
    for (const auto& spec : kCommands) {
        std::string head = "  " + headOf(spec);
        // Descriptions of commands start in column 40. A shorter head is filled up with spaces: "
        // login" has 7 characters and gets 33. A head of 40 or more, such as the 51 characters of
        // put, keeps its own line, and the description follows below it after 40 spaces. A head of
        // exactly 40 counts as too long because no space would be left between the two.
        if (head.size() < 40)
            head.resize(40, ' ');
        else
            head += "\n" + std::string(40, ' ');
        text += head + std::string(spec.description) + "\n";
    }
    text +=
        "environment: STOWRA_HOME, STOWRA_PASSWORD, STOWRA_PASSWORD_FILE, STOWRA_NEW_PASSWORD (passwd), STOWRA_PROXY_PASSWORD,\n"
        "STOWRA_LOG (show the log lines), https_proxy, http_proxy, no_proxy (unless a proxy is configured)\n";
    text += "exit status: 0 success, 2..29 the result code of the failed request, 100 a request the client\n"
            "did not run, 64 a usage error.\n";
    return text;
}

// The empty result for an unknown name lets the caller tell a mistyped command from one that
// merely has no options of its own.
std::optional<std::string> CliCommandTable::usageOf(std::string_view name)
{
    const CliCommandSpec* spec = find(name);
    if (!spec)
        return std::nullopt;
    std::string text = "usage: stowra-cli [options] " + headOf(*spec) + "\n" + std::string(spec->description) + "\n";
    // Each matching entry writes its own "options:" heading, so a command needs all its option
    // lines in one entry. A command without an entry gets no heading.
    for (const auto& entry : kCommandOptions)
        if (entry.command == name)
            text += "options:\n" + std::string(entry.text);
    return text + "(stowra-cli --help shows the options of every command)\n";
}

} // namespace stowra
