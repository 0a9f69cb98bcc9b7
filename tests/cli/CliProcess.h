// Runs the built stowra-cli as a child process (see ChildProcess).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace stowra::test {

using CliRun = ProcessRun;

class CliProcess {
public:
    static std::string binaryPath();
    // environment: added to (or replacing entries of) the test's own environment; an empty value
    // removes the variable.
    // interruptAfterMs: when not negative, SIGINT is sent to the child that long after the start
    // (as a Ctrl-C would).
    // launcher: a program (absolute path) and its arguments that run stowra-cli, which follows them.
    static CliRun run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                      const std::string& input = {}, int interruptAfterMs = -1,
                      const std::vector<std::string>& launcher = {});
};

} // namespace stowra::test
