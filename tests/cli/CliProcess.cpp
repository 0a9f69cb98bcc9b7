#include "tests/cli/CliProcess.h"

#include "tests/support/ChildProcess.h"

namespace stowra::test {

std::string CliProcess::binaryPath()
{
    return std::string(STOWRA_BINARY_DIR) + "/cli/stowra-cli";
}

CliRun CliProcess::run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                       const std::string& input, int interruptAfterMs)
{
    return ChildProcess::run(binaryPath(), arguments, environment, input, interruptAfterMs);
}

} // namespace stowra::test
