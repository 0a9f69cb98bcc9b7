// Runs the built stowra-cli as a child process: arguments, extra environment, text on standard
// input; collects standard output, standard error and the exit status. Standard input is a pipe,
// never a terminal, so a run that would prompt fails instead of hanging.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace stowra::test {

struct CliRun {
    int exitStatus = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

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
