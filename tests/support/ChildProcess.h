// Runs a program as a child process: arguments, extra environment, text on standard input;
// collects standard output, standard error and the exit status. Standard input is a pipe and the
// child has a session of its own, never a terminal, so a run that would prompt fails instead of
// hanging.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace stowra::test {

struct ProcessRun {
    int exitStatus = -1; // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // environment: added to (or replacing entries of) the test's own environment; an empty value
    // removes the variable.
    // interruptAfterMs: when not negative, SIGINT is sent to the child that long after the start
    // (as a Ctrl-C would).
    static ProcessRun run(const std::string& binary, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment, const std::string& input = {},
                          int interruptAfterMs = -1);
};

} // namespace stowra::test
