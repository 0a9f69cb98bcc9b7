/*
 * Looks at other processes through Linux's /proc: find goes through the command lines to get a
 * process id, and holdsASocket checks that process's open descriptors.
 */
#include "tests/cli/RunningCli.h"
#include "tests/support/FileText.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace stowra::test {
namespace {

namespace fs = std::filesystem;

} // namespace

pid_t RunningCli::find(const std::string& marker)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the entries whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmdline = test::fileText(entry.path() / "cmdline");
        // The arguments are separated by NUL bytes, which become spaces so that the text reads as
        // one line.
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find("stowra-cli") != std::string::npos && cmdline.find(marker) != std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

bool RunningCli::holdsASocket(pid_t pid)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const auto target = fs::read_symlink(entry.path(), ec);
        // A socket's link reads like "socket:[12345]". A descriptor closed in the meantime sets ec
        // and is skipped.
        if (!ec && target.string().rfind("socket:", 0) == 0)
            return true;
    }
    return false;
}

} // namespace stowra::test
