/*
 * Finds the built stowra-cli below the build folder and hands each run to ChildProcess, either
 * directly or through a launcher program.
 */
#include "tests/cli/CliProcess.h"

#include "tests/support/ChildProcess.h"

namespace stowra::test {

std::string CliProcess::binaryPath() { return std::string(STOWRA_BINARY_DIR) + "/cli/stowra-cli"; }

CliRun CliProcess::run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                       const std::string& input, int interruptAfterMs, const std::vector<std::string>& launcher)
{
    if (launcher.empty())
        return ChildProcess::run(binaryPath(), arguments, environment, input, interruptAfterMs);
    // The launcher runs stowra-cli, which follows its own arguments.
    std::vector<std::string> all(launcher.begin() + 1, launcher.end());
    // For a launcher {"/usr/bin/env", "-i"} and the arguments {"ls"}, env is started with "-i",
    // the path of stowra-cli and "ls", in that order.
    all.push_back(binaryPath());
    all.insert(all.end(), arguments.begin(), arguments.end());
    return ChildProcess::run(launcher.front(), all, environment, input, interruptAfterMs);
}

} // namespace stowra::test
