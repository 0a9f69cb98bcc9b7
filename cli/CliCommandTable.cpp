#include "cli/CliCommandTable.h"

#include <array>

namespace stowra {

namespace {

constexpr std::array<CliCommandSpec, 20> kCommands{{
    {"login", 0, 0, true, "", "sign in; print the user's name, storage used and quota"},
    {"ls", 0, 1, true, "[FOLDER]", "list a folder (default /FOLDER): kind, size, modified, owner, lock, name"},
    {"get", 1, 2, true, "REMOTE [LOCAL]", "download a file or a folder tree; LOCAL defaults to the current folder"},
    {"put", 2, -1, true, "LOCAL... FOLDER [--keep-both]",
     "upload files and folder trees into FOLDER; --keep-both gives a new copy a free name where one exists"},
    {"mkdir", 1, 1, true, "FOLDER/NAME", "make a folder"},
    {"rm", 1, 1, true, "REMOTE", "delete a file or a folder tree"},
    {"mv", 2, 2, true, "REMOTE FOLDER", "move into FOLDER (asks before replacing an item)"},
    {"cp", 2, 2, true, "REMOTE FOLDER", "copy into FOLDER (asks before replacing an item)"},
    {"rename", 2, 2, true, "REMOTE NEWNAME", "rename; a file keeps its extension"},
    {"search", 2, 2, true, "FOLDER TEXT [--author]", "search below FOLDER by file name, or by author"},
    {"lock", 1, 1, true, "REMOTE", "lock a file against editing by others"},
    {"unlock", 1, 1, true, "REMOTE", "unlock a file"},
    {"share", 1, 1, true, "REMOTE [--days N] [--count N]",
     "publish a web link; print the link, its password and the end of validity"},
    {"print", 1, 1, true, "REMOTE [--pin N] [--days N]",
     "register a file for printing (a four-digit PIN, kept 1 to 7 days, default 7); print its print number"},
    {"print-list", 0, 0, true, "", "list the print registrations: key, print number, end of keep period, file"},
    {"print-info", 1, 1, true, "KEY", "show one print registration"},
    {"print-rm", 1, 1, true, "KEY", "delete a print registration"},
    {"passwd", 0, 0, true, "", "change the password (current and new are asked without echo)"},
    {"device-id", 0, 0, false, "[--new]", "show the stored device identifier, or make and store a new one"},
    {"config", 0, 0, false, "", "store the given connection and sign-in options; print the configuration"},
}};

} // namespace

std::span<const CliCommandSpec> CliCommandTable::all()
{
    return kCommands;
}

const CliCommandSpec* CliCommandTable::find(std::string_view name)
{
    for (const auto& spec : kCommands)
        if (spec.name == name)
            return &spec;
    return nullptr;
}

std::string CliCommandTable::usage()
{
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
        "  --json                  machine-readable output (one JSON document on standard output)\n"
        "  --transfers N           run up to N file transfers of a set at once (default 1)\n"
        "  --yes | --no            answer every question of the run\n"
        "  --help                  show this text\n"
        "  --version, -V           show the version\n"
        "commands:\n";
    for (const auto& spec : kCommands) {
        std::string head = "  " + std::string(spec.name);
        if (!spec.synopsis.empty())
            head += " " + std::string(spec.synopsis);
        if (head.size() < 40)
            head.resize(40, ' ');
        else
            head += "\n" + std::string(40, ' ');
        text += head + std::string(spec.description) + "\n";
    }
    text +=
        "environment: STOWRA_HOME, STOWRA_PASSWORD, STOWRA_PASSWORD_FILE, STOWRA_NEW_PASSWORD (passwd), STOWRA_PROXY_PASSWORD,\n"
        "STOWRA_LOG (show the log lines)\n";
    text +=
        "exit status: 0 success, 2..29 the result code of the failed request, 100 a request the client\n"
        "did not run, 64 a usage error.\n";
    return text;
}

} // namespace stowra
